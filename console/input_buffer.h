// Standard input as one buffer that line reads and key reads share, so no byte
// is lost or read twice between them. Every console reads its lines through
// it (readLine, console.h): a pipe or a file as they stand, and the keyboard's
// lines as the console's own line input gives them; key reads take what a
// line read left first. The buffer fills itself through the console's
// readInput (console_io.h).
#pragma once

// The next byte, 0 to 255, or -1 at end of input.
int takeByte();

// A cursor or function key reads as 0 and then its scan code: the console
// holds the scan code here for the read after the 0 (-1 holds none).
void holdScanCode(int scanCode);

int bufferedInputCount();  // bytes read from the system and not yet taken
void dropBufferedInput();
bool inputEndReached();  // no more bytes come, for lines or keys
// Lets input come again after its end, for a console that starts its input
// anew (the tests' script console): its first bytes are taken as the start
// of input again.
void resetInputEnd();
