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
bool inputEndReached();  // no more bytes come, for lines or keys

// The readSystemKey and systemKeyWaiting of a console that reads its
// keyboard apart from its lines (DOS, Windows): what a line read left is a
// key first, as it stands, and so is every byte where standard input is no
// keyboard; only then does a key come from the keyboard, through
// readKeyboardKey, or wait there, as keyboardKeyWaiting tells.
int keyBufferedFirst(bool fromKeyboard, int (*readKeyboardKey)());
bool keyWaitingBufferedFirst(bool fromKeyboard, bool (*keyboardKeyWaiting)());
