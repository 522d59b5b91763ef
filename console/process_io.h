// The process's seam: what the system supplies to the dialogue around its
// console, apart from the console's transport (console/console_io.h): the
// signals that end the program held through a save, the speaker's tone and
// a wait. On Linux console/process_linux.cc supplies it, under every Linux
// console; on Windows and DOS the console's own file, since there Ctrl-C
// comes through the console (console_windows.cc, console_dos.cc); for the
// unit tests the script console (tests/console_script.cc).
#pragma once

// The PC timer's input clock, which a tone's frequency divides: the DOS
// console sets the speaker's timer with it, the Linux console's tone call
// takes the same divisor.
constexpr int kPcTimerClockHz = 1193182;

// How long a beep sounds; a system whose tone call takes a duration gives it
// this one.
constexpr int kBeepMs = 200;

// While the settings file is being replaced, Ctrl-C and the other signals that end the program
// wait from holdInterrupts on, and act once releaseInterrupts is called.
void holdInterrupts();
void releaseInterrupts();

// Starts the speaker's tone at hertz, which sounds until stopTone.
void startTone(int hertz);

// Waits ms milliseconds; keys typed meanwhile stay waiting.
void waitMilliseconds(int ms);

// Silences the tone.
void stopTone();
