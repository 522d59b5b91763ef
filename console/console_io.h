// The console's seam: the transport that a system's console supplies to the
// shared console (console/input_buffer.cc, console/output_buffer.cc) and to
// the dialogue: standard input read, standard output written, a key waited
// for. What the system supplies around it (Ctrl-C held through a save, the
// tone, a wait) is the other seam, console/process_io.h. Each executable
// links exactly one console, picked in CMakeLists.txt:
//   console/console_posix.cc    a terminal, a pipe or a file (Linux)
//   console/console_serial.cc   a terminal on a serial line, read a key at a
//                               time (Linux; the ZELK_SERIAL_CONSOLE option)
//     both over console/process_linux.cc (console/linux_io.h) and the
//     terminal's key decoder, console/terminal_keys.cc
//   console/console_windows.cc  the Windows console, a pipe or a file, with
//                               the key events' decoder, windows_keys.cc
//   console/console_dos.cc      the DOS console, a file or a device, over
//                               dos/dos_calls.h
//   tests/console_script.cc     queued input and recorded output, for tests
// A console read a key at a time edits its lines with console/line_editor.h.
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
