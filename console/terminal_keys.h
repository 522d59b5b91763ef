// The terminal's key decoder, for console_posix.cc: turns the bytes that a
// terminal sends for a cursor or function key into the PC scan code that the
// dialogue expects. Pure functions over bytes already read; the console
// decides how long to wait for the rest of a sequence.
#pragma once

constexpr int kEscapeKey = 27;

// How many of the bytes, which start with ESC, form one key; 0 while the
// sequence is not complete and more bytes may belong to it.
int escapeSequenceLength(const unsigned char* bytes, int count);

// The scan code of a complete sequence, or 0 when it is no key of the PC
// keyboard (the caller then gives the Escape key for the whole sequence).
int scanCodeOfSequence(const unsigned char* bytes, int length);
