#include "console/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/console_script.h"

namespace {

TEST(ReadHexValue, TakesTheNumberAtTheStartOfTheLine) {
  struct Case {
    std::string typed;
    int result;
    int16_t value;
    int beeps;
  };
  const Case cases[] = {  // the target starts as 0x77
      {"300\n", 1, 0x300, 0},
      {"  3\n", 1, 3, 0},
      {"+3\n", 1, 3, 0},
      {"-1\n", 1, -1, 0},  // stored as ffff
      {"0x1f\n", 1, 0x1F, 0},
      {"0X\n", 1, 0, 0},          // a prefix alone is the number 0
      {"12345\n", 1, 0x2345, 0},  // only the low 16 bits stay
      {"3 4\n", 1, 3, 0},
      {"3z\n", 1, 3, 0},
      {"FFFF\n", 1, -1, 0},
      {"123456789\n", 1, -1, 0},  // too large for 32 bits
      {"-123456789\n", 1, 0, 0},
      {"000000001\n", 1, 1, 0},  // leading zeros are not significant
      {"z3\n", 1, 0x77, 0},      // no number: untouched, no beep
      {"x3\n", 1, 0x77, 0},
      {"g\n", 1, 0x77, 0},
      {"+\n", 1, 0x77, 0},
      {"   \n", 1, 0x77, 0},
      {"\n", 0, 0x77, 1},  // an empty entry beeps
      {"\r\n", 0, 0x77, 1},
      {std::string("\0" "5\n", 3), 0, 0x77, 1},  // NUL ends the text
      {"", 0, 0x77, 1},  // so does end of input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    scriptReset();
    scriptInput(c.typed);
    int16_t value = 0x77;
    EXPECT_EQ(c.result, readHexValue(&value));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.beeps, scriptBeepCount());
  }
}

TEST(ReadHexValue, EveryReadAfterTheEndOfInputIsEmpty) {
  scriptReset();
  scriptInput("5");
  int16_t value = 0;
  EXPECT_EQ(1, readHexValue(&value));
  EXPECT_EQ(5, value);
  EXPECT_EQ(0, readHexValue(&value));
  EXPECT_EQ(0, readHexValue(&value));
  EXPECT_EQ(2, scriptBeepCount());
}

TEST(FlushKeyboard, DropsTypedAheadKeysOnly) {
  scriptReset();
  scriptTypeAhead(std::string("ab\0H\n", 5));  // two letters, a cursor key, Enter
  scriptInput("z");
  flushKeyboard();
  EXPECT_FALSE(keyWaiting());
  EXPECT_EQ('z', readKey());
  EXPECT_EQ(std::string(kKeyWaitMark), scriptOutput());  // the z was waited for
}

TEST(Beep, IsMarkedAfterTheTextBeforeIt) {
  scriptReset();
  scriptInput("\n");
  int16_t value = 0;
  readHexValue(&value);
  EXPECT_EQ(std::string(kBeepMark), scriptOutput());
}

}  // namespace
