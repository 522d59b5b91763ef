// The console's seam: every service that a system's console supplies to the
// shared console (console/input_buffer.cc, console/output_buffer.cc) and to
// the dialogue. Each executable links exactly one console, picked in
// CMakeLists.txt:
//   console/console_posix.cc    a terminal, a pipe or a file (Linux)
//   console/console_windows.cc  the Windows console, a pipe or a file
//   console/console_dos.cc      the DOS console, a file or a device
//   tests/console_script.cc     queued input and recorded output, for tests
// Everything else the dialogue uses of a console (console.h) is written once
// over these: the line and key reads over readInput, readSystemKey and
// systemKeyWaiting, the output over writeOutput.
#pragma once

// What readInput gives where the operator ended the lines at the keyboard
// but the keyboard is still there for key reads.
constexpr int kLinesEnded = -2;

// Ctrl-Z: first in a line typed at the DOS or the Windows console, then
// Enter, it ends the lines; DOS's text files end with it too.
constexpr int kCtrlZ = 26;

// The PC timer's input clock, which a tone's frequency divides: the DOS
// console sets the speaker's timer with it, the Linux console's tone call
// takes the same divisor.
constexpr int kPcTimerClockHz = 1193182;

// How long a beep sounds; a system whose tone call takes a duration gives it
// this one.
constexpr int kBeepMs = 200;

// Sets the console up for the run, before anything else, and sees to it that it is left as it
// was found however the program ends.
void startConsole();

// One read from standard input into buf, a line's bytes (forLine) or a key's: the bytes read,
// 0 at end of input, -1 on an error, kLinesEnded where only the lines ended.
int readInput(char* buf, int size, bool forLine);

// One key of the keyboard, as readKey gives it (a key of two codes gives 0 and holds its scan
// code with holdScanCode), taking what the input buffer holds first; -1 once keys have ended.
int readSystemKey();

// Whether a key is waiting, the buffered input's included; never waits.
bool systemKeyWaiting();

// Writes all of data to standard output, ignoring errors (there is nobody to tell when standard
// output itself fails).
void writeOutput(const char* data, int size);

// Standard output is a terminal or console, which acts on control characters rather than showing
// them.
bool outputIsTerminal();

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
