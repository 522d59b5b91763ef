// The terminal's key decoder, for the consoles of terminals on Linux: turns
// the bytes that a terminal sends for a cursor or function key into the PC
// scan code that the dialogue expects. Functions over bytes, and the key read
// over them that those consoles share; the console reads the bytes, and
// waits for the rest of a sequence as long as kEscapeTrailMs says.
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

// One key from the input buffer (console/input_buffer.h), as readSystemKey
// gives it: a cursor or function key's bytes give 0, its scan code held with
// holdScanCode. The bytes that trail an ESC and are not read yet are waited
// for through arrivesWithin(ms), which tells whether a byte comes in time.
int takeTerminalKey(bool (*arrivesWithin)(int ms));

// Whether a key is waiting, the buffered input's included, through
// arrivesWithin(0); never waits. Never once input has reached its end: a
// terminal that hung up polls as readable for ever, and flushKeyboard would
// spin.
bool terminalKeyWaiting(bool (*arrivesWithin)(int ms));
