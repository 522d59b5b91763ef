#include "console/windows_keys.h"

bool isConsoleKeyPrefix(int first) {
  return first == kConsoleKeyPrefix || first == kConsoleGrayKeyPrefix;
}

ConsoleKey decodeConsoleKey(int first, int follower) {
  // The console puts the scan code behind its prefix at once, so a prefix
  // with nothing behind it was a character of its own; for 0xE0 that is a
  // letter of the code page, which stays what it is.
  if (!isConsoleKeyPrefix(first) || follower < 0) return {first, -1};
  // Both prefixes give 0: the dialogue knows one kind of cursor key, as the
  // terminal delivers it.
  return {0, follower};
}
