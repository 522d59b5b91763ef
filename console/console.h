// What the dialogue needs from the text console, the keyboard and the
// speaker. What each system supplies is declared in its two seams,
// console/console_io.h (which also lists the consoles) and
// console/process_io.h; the rest is written once, for every console: the
// output's functions in console/output_buffer.cc, the line and key reads in
// console/input_buffer.cc.
#pragma once

#include <cstring>

#include "console/console_io.h"
#include "console/process_io.h"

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

// One line without its line end (LF or CR LF), at most size - 1 bytes,
// NUL-terminated: a NUL ends the text, and the rest of a longer line is
// dropped up to its end, so that it never becomes the next entry. False at
// end of input, and at once on every later call.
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
