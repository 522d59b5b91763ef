/*
 * Drives editLine with a table of typed keys and compares the returned line, the echo and the
 * number of keys consumed. The keyboard and screen are plain functions over globals, since
 * editLine takes bare function pointers, so each case must reset that state before it runs.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The keys typed, in turn, and what the editor showed of them.
std::vector<int> keys;
std::vector<int>::size_type keysTaken = 0;
std::string echoed;

// Once the keys run out it gives Enter without advancing keysTaken, so a case whose keys lack an
// Enter still ends rather than looping forever.
int nextKey() { return keysTaken < keys.size() ? keys[keysTaken++] : '\r'; }
void echo(const char* text) { echoed += text; }

std::vector<int> typed(const std::string& text) {
  std::vector<int> codes;
  // Through unsigned char, so that 0x81 becomes 129; a negative code would fail the editor's key
  // >= ' ' test and be dropped.
  for (unsigned char c : text) codes.push_back(c);
  return codes;
}

TEST(EditLine, EditsTheLineOverSingleKeysAndEchoesWhatItTakes) {
  constexpr int kExtendedKey = 0;  // its scan code read with it
  struct Case {
    const char* what;
    std::vector<int> keys;
    int size;
    std::string line;  // with the LF behind it; empty where the lines end
    std::string echo;
  };
  const std::string p120(120, 'p');
  const Case cases[] = {
      {"a plain line", typed("1\r"), 100, "1\n", "1\r\n"},
      {"an empty line", typed("\r"), 100, "\n", "\r\n"},
      {"no more than 99 characters", typed(p120 + "\r"), 16384, std::string(99, 'p') + "\n",
       std::string(99, 'p') + "\r\n"},
      {"no more than the room", typed("12345\r"), 4, "123\n", "123\r\n"},
      {"Backspace, and Backspace on an empty line", typed("\b31\b20\r"), 100, "320\n",
       "31\b \b20\r\n"},
      {"Escape clears the line", typed("ab\x1b" "6\r"), 100, "6\n", "ab\b \b\b \b6\r\n"},
      {"a key without a character, another control key and DEL are ignored",
       {kExtendedKey, '4', '\t', 0x7f, '\r'}, 100, "4\n", "4\r\n"},
      {"a Ctrl-Z counts only first in the line", typed("7\x1a\r"), 100, "7\n", "7\r\n"},
      {"a Ctrl-Z shows as ^Z and is erased whole", typed("\x1a\b8\r"), 100, "8\n",
       "^Z\b \b\b \b8\r\n"},
      {"a Ctrl-Z, then Enter, ends the lines", typed("\x1a\r"), 100, "", "^Z\r\n"},
      {"characters of the code page", typed("\x81\xe1\r"), 100, "\x81\xe1\n", "\x81\xe1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keys = c.keys;
    keysTaken = 0;
    echoed.clear();
    std::vector<char> buf(c.size);
    int length = editLine(buf.data(), c.size, nextKey, echo);
    // A length of 0 makes an empty string whatever buf still holds, which is how the Ctrl-Z case
    // matches its empty line.
    EXPECT_EQ(c.line, std::string(buf.data(), length));
    EXPECT_EQ(c.echo, echoed);
    EXPECT_EQ(c.keys.size(), keysTaken);  // nothing read past the Enter
  }
}

}  // namespace
