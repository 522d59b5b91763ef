#include "console/input_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "tests/console_script.h"

namespace {

constexpr int kLineSize = 100;  // the dialogue's line buffer

// Reads lines as the dialogue does until input ends; each line as read.
std::vector<std::string> readAllLines() {
  std::vector<std::string> lines;
  char line[kLineSize];
  while (readLine(line, kLineSize)) lines.push_back(line);
  return lines;
}

TEST(ReadLine, SplitsInputIntoTheEntriesTheDialogueSees) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::string long150(150, 'a');
  const std::string exact99(99, 'b');
  const Case cases[] = {
      {"300\n2\n", {"300", "2"}},
      {"300\r\n2\r\n", {"300", "2"}},
      {"\n\r\n", {"", ""}},
      {"3\r4\n", {"3\r4"}},          // a lone CR is text
      {"3\r\r\n", {"3\r"}},          // only the CR before the LF goes
      {"34\r", {"34\r"}},            // and at the very end nothing follows it
      {"6", {"6"}},                  // a last line without its line end
      {std::string("ab\0cd\n7\n", 8), {"ab", "7"}},  // NUL ends the text
      {std::string("\0" "5\n", 3), {""}},
      {long150 + "\n6\n", {long150.substr(0, 99), "6"}},  // the rest is dropped
      {long150, {long150.substr(0, 99)}},
      {exact99 + "\n" + exact99 + "c\r\n", {exact99, exact99}},
      {"", {}},
      // A UTF-8 byte-order mark before the first line only, and only whole.
      {"\xEF\xBB\xBF" "2\r\n3\r\n", {"2", "3"}},
      {"\xEF\xBB\xBF\n6\n", {"", "6"}},
      {"\xEF\xBB\xBF", {}},
      {"2\n\xEF\xBB\xBF" "3\n", {"2", "\xEF\xBB\xBF" "3"}},
      {"\xEF\xBB" "2\n", {"\xEF\xBB" "2"}},
      {"\xEF\xBB\n", {"\xEF\xBB"}},
      {"\xEF\xEF\xBB\xBF\n", {"\xEF\xEF\xBB\xBF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    scriptReset();
    scriptInput(c.input);
    EXPECT_EQ(c.lines, readAllLines());
    EXPECT_TRUE(inputEnded());
  }
}

TEST(ReadLine, EndOfInputStaysAndKeysMeetItToo) {
  scriptReset();
  scriptInput("1\n");
  char line[kLineSize] = "untouched";
  EXPECT_TRUE(readLine(line, kLineSize));
  EXPECT_FALSE(inputEnded());
  for (int again = 0; again < 3; ++again) {
    EXPECT_FALSE(readLine(line, kLineSize));
    EXPECT_TRUE(inputEnded());
    EXPECT_EQ(-1, readKey());
  }
}

TEST(TakeByte, KeyReadsAndLineReadsShareOneStream) {
  scriptReset();
  scriptInput(std::string("12\nyZ\r\n\xe9\0", 9) + "\n");
  char line[kLineSize];
  ASSERT_TRUE(readLine(line, kLineSize));
  EXPECT_STREQ("12", line);
  EXPECT_EQ('y', readKey());  // the byte right after the line end
  ASSERT_TRUE(readLine(line, kLineSize));
  EXPECT_STREQ("Z", line);
  EXPECT_EQ(0xe9, readKey());  // 0 to 255, never negative
  EXPECT_EQ(0, readKey());
  EXPECT_EQ('\n', readKey());
  EXPECT_EQ(-1, readKey());
  EXPECT_FALSE(readLine(line, kLineSize));
}

}  // namespace
