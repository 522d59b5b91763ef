// The terminal's key decoder, for console_posix.cc: turns the bytes that a
// terminal sends for a cursor or function key into the PC scan code that the
// dialogue expects. Functions over bytes; the console reads them, and waits
// for the rest of a sequence as long as kEscapeTrailMs says.
#pragma once

constexpr int kEscapeKey = 27;

// How long the bytes of one cursor or function key may trail its ESC. Keys
// arrive within a few milliseconds; a person cannot type ESC and [ that fast.
constexpr int kEscapeTrailMs = 25;

// The key that an ESC just read begins: takes the bytes that trail it
// through nextByte, which gives -1 where none comes within kEscapeTrailMs,
// until they make one key. The scan code of a cursor or function key, or 0
// where the key is Escape (ESC alone, Alt with a key, or a sequence of no PC
// key), whose bytes are taken all the same.
int scanCodeAfterEscape(int (*nextByte)());

// How many of the bytes, which start with ESC, form one key; 0 while the
// sequence is not complete and more bytes may belong to it.
int escapeSequenceLength(const unsigned char* bytes, int count);

// The scan code of a complete sequence, or 0 when it is no key of the PC
// keyboard (the caller then gives the Escape key for the whole sequence).
int scanCodeOfSequence(const unsigned char* bytes, int length);
