// The console's seam: what the dialogue needs from the text console, the
// keyboard and the speaker. Each executable links exactly one console, picked
// in CMakeLists.txt:
//   console/console_posix.cc    a terminal, a pipe or a file (Linux)
//   console/console_windows.cc  the Windows console, a pipe or a file
//   console/console_dos.cc      the DOS console, a file or a device
//   tests/console_script.cc     queued input and recorded output, for tests
// A console supplies every function declared here except the output's
// (printText, writeChar, flushOutput, reserveOutput and printFixedText, in
// console/output_buffer.cc) and readKey and keyWaiting (console/input_buffer.cc),
// and besides them what those shared buffers call: readInput, readSystemKey
// and systemKeyWaiting (console/input_buffer.h) and writeOutput
// (console/output_buffer.h).
#pragma once

#include <cstring>

// Sets the console up for the run; main calls it before anything else. It
// also sees to it that the console is left as it was found, however the
// program ends.
void startConsole();

// Checked like printf. Buffered; readLine and readKey flush it first.
// Values are 16-bit: pass %x as (unsigned)(uint16_t)v and %d as (int)(int16_t)v,
// or a base of FFF0 prints as fffffff0.
void printText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writeChar(char c);
void flushOutput();

// One menu pass with its editor prints well under this, so a pass is one write.
constexpr int kOutputBufferSize = 4096;

// Room for length bytes at the end of the output, at most kOutputBufferSize;
// what was buffered is written first when they do not fit. For printFixedText.
char* reserveOutput(int length);

// A string literal printed as it stands, directives and all. Its length is
// known where it is written, so it costs one copy and no scan: a menu pass is
// mostly such text. (An array is printed whole, so only one filled to its
// end may be passed.)
template <int size>
void printFixedText(const char (&text)[size]) {
  static_assert(size - 1 <= kOutputBufferSize, "more than the output buffer holds");
  memcpy(reserveOutput(size - 1), text, size - 1);
}

// What a typed line may hold: 99 characters and the NUL behind them.
constexpr int kLineSize = 100;

// One line without its line end, at most size - 1 bytes, NUL-terminated.
// False at end of input, and at once on every later call.
bool readLine(char* buf, int size);

// One key, no echo, no Enter. A cursor or function key gives 0, then its
// scan code on the next call. -1 at end of input.
int readKey();
bool keyWaiting();  // never waits

// True once line input has ended; every later line read meets it too. Key
// reads end with it, except where the operator ended the lines at the
// keyboard: Ctrl-D at a terminal, Ctrl-Z then Enter at the Windows and the
// DOS console end only the lines, and the save question still waits for a
// key.
bool inputEnded();

// Standard output is a terminal or console, which acts on control characters
// rather than showing them.
bool outputIsTerminal();

// While the settings file is being replaced, Ctrl-C and the other signals that
// end the program wait, and act once releaseInterrupts is called.
void holdInterrupts();
void releaseInterrupts();

// The PC timer's input clock, which a tone's frequency divides: the DOS
// console sets the speaker's timer with it, the Linux console's tone call
// takes the same divisor.
constexpr int kPcTimerClockHz = 1193182;

void startTone(int hertz);
void waitMilliseconds(int ms);
void stopTone();
