// Turns one event of the Windows console's input queue into what the dialogue
// expects of a key. Pure, so that a table can pin every kind of event down;
// the console decides when to read, peek or drop.
#pragma once

#include <windows.h>

struct ConsoleKey {
  bool isKey;    // false for an event that no key wait takes
  int code;      // what readKey gives first
  int scanCode;  // what it gives at the next call; -1 for a key of one code
};

// Key-downs only: key-ups, mouse, focus, menu and buffer-size events, and
// keys that are only Shift, Ctrl, Alt, a Windows key or a lock, are no key.
// A key with a character gives its byte in codePage (the console's input
// code page); a key without one gives 0 and the PC scan code, as the
// terminal build gives it for the same key.
ConsoleKey decodeConsoleEvent(const INPUT_RECORD& event, UINT codePage);

// UTF-16 from the console as bytes of codePage, with '?' for what the code
// page lacks; the byte count, 0 on failure.
int consoleCharacters(const WCHAR* units, int count, UINT codePage, char* out, int size);
