// Turns the codes that the Windows console's _getch delivers for one key into
// what the dialogue expects. Pure, so that the console decides how it learns
// whether a second code follows.
#pragma once

// _getch gives a cursor or function key as a prefix, 0 or 0xE0 (the keys of
// the separate cursor block), and then its scan code. 0xE0 alone is also a
// character of the console's code page.
constexpr int kConsoleKeyPrefix = 0;
constexpr int kConsoleGrayKeyPrefix = 0xE0;

struct ConsoleKey {
  int code;      // what readKey gives first
  int scanCode;  // what it gives at the next call; -1 for a key of one code
};

// first is the code that _getch gave; follower the code that was already
// waiting behind a prefix, or -1 when none was.
ConsoleKey decodeConsoleKey(int first, int follower);

// Whether first may be followed by a scan code that belongs to it.
bool isConsoleKeyPrefix(int first);
