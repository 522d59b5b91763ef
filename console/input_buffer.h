// Standard input as one buffer that line reads and key reads share, so no byte
// is lost or read twice between them. Every console reads its lines through
// it: a pipe or a file as they stand, and the keyboard's lines as the
// console's own line input gives them; key reads take what a line read left
// first.
#pragma once

// A line ends at LF or CR LF; neither is kept. NUL ends the text, and whatever
// does not fit in size - 1 bytes is dropped up to the line end, so the rest of
// a long line never becomes the next entry. False at end of input, and at once
// on every later call.
bool takeLine(char* buf, int size);

// The next byte, 0 to 255, or -1 at end of input.
int takeByte();

// A cursor or function key reads as 0 and then its scan code: the console
// holds the scan code here for the read after the 0 (-1 holds none).
void holdScanCode(int scanCode);
bool scanCodeHeld();
int takeScanCode();

int bufferedInputCount();  // bytes read from the system and not yet taken
void dropBufferedInput();
bool inputEndReached();
void resetInputEnd();  // for the scripted console, which starts a new script

// Supplied by the console of each system: one read from standard input into
// buf. Returns the bytes read, 0 at end of input, -1 on an error.
int readInput(char* buf, int size);

// Supplied by the console of each system, for readKey and keyWaiting
// (console.h), which hand out a held scan code first: one key, as readKey
// gives it (a key of two codes gives 0 and holds its scan code), and whether
// one is waiting, without waiting.
int readSystemKey();
bool systemKeyWaiting();
