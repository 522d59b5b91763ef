#include "console/windows_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleKeyTest, DecodesTheConsoleCodes) {
  struct Case {
    const char* key;
    int first;
    int follower;
    int code;
    int scanCode;
  } cases[] = {
      {"letter", 'y', -1, 'y', -1},
      {"Enter", 13, -1, 13, -1},
      {"Escape", 27, -1, 27, -1},
      {"Ctrl-A", 1, -1, 1, -1},
      {"code page letter 0xE0 alone", 0xE0, -1, 0xE0, -1},
      {"code page letter 0xFF", 0xFF, -1, 0xFF, -1},
      {"F1", 0, 59, 0, 59},
      {"F10", 0, 68, 0, 68},
      {"Up on the number pad", 0, 72, 0, 72},
      {"Up in the cursor block", 0xE0, 72, 0, 72},
      {"Delete in the cursor block", 0xE0, 83, 0, 83},
      {"F11", 0xE0, 133, 0, 133},
      {"F12", 0xE0, 134, 0, 134},
      {"Ctrl-2, a 0 with its scan code", 0, 3, 0, 3},
      {"a bare 0", 0, -1, 0, -1},
      {"a character with another key behind it", 'a', 'b', 'a', -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ConsoleKey key = decodeConsoleKey(c.first, c.follower);
    EXPECT_EQ(c.code, key.code);
    EXPECT_EQ(c.scanCode, key.scanCode);
  }
}

}  // namespace
