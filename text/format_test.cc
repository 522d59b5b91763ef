#include "text/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The records of the settings file and every line on the screen depend on
// these giving exactly what the C library's printf gives.
TEST(FormatText, GivesWhatSnprintfGives) {
  struct Case {
    const char* format;
    int number;
  };
  const Case cases[] = {
      {"%04xx=base addr", 0x300},  {"%04xx=int vect", 0xd},     {"%04xx=bitpolar ", 0xffff},
      {"%04x", 0},                 {"%04x", 0x12345},           {"%04x", -1},
      {"%x", 0},                   {"%x", 0xfff0},              {"%d", INT_MIN},
      {"%d", INT_MAX},             {"%d", -8},                  {"%05d", -42},
      {"%5d|", -3},                {"", 0},                     {"%22x|", 0xabc},
      {"%022d|", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char expected[64];
    int expectedLength = snprintf(expected, sizeof expected, c.format, c.number);
    char got[64];
    EXPECT_EQ(expectedLength, formatText(got, sizeof got, c.format, c.number));
    EXPECT_EQ(std::string(expected), std::string(got));
  }
}

TEST(FormatText, TakesTextsAsTheyStand) {
  char got[128];
  EXPECT_EQ(12, formatText(got, sizeof got, "%s", "C:\\MOVES\\*.*"));
  EXPECT_STREQ("C:\\MOVES\\*.*", got);
  EXPECT_EQ(8, formatText(got, sizeof got, "<%s>=%x;%d", "", 0x1fu, -7));
  EXPECT_STREQ("<>=1f;-7", got);
  EXPECT_EQ(std::string("\xe9\x7f%"), (formatText(got, sizeof got, "%s", "\xe9\x7f%"), got));
}

// A record is exactly 16 bytes: a text that does not fit is cut, always
// ended by a NUL, and the length of the whole text is still given.
TEST(FormatText, CutsAtTheSizeAsSnprintfDoes) {
  for (int size : {0, 1, 4, 15, 16, 17}) {
    SCOPED_TRACE(size);
    char expected[32];
    char got[32];
    memset(expected, '#', sizeof expected);
    memset(got, '#', sizeof got);
    int expectedLength = snprintf(expected, size, "%04xx=jogout ad", 0x378u);
    EXPECT_EQ(expectedLength, formatText(got, size, "%04xx=jogout ad", 0x378u));
    EXPECT_EQ(std::string(expected, sizeof expected), std::string(got, sizeof got));
  }
}

// Only what the program's texts use is converted; anything else is shown as
// written rather than taking an argument it does not have.
int formatUnchecked(char* out, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = formatTextList(out, size, format, args);
  va_end(args);
  return length;
}

TEST(FormatText, ShowsOtherDirectivesAsWritten) {
  char got[64];
  formatUnchecked(got, sizeof got, "%ld|%q|%c|%-5d|100%%|%", 5);
  EXPECT_STREQ("%ld|%q|%c|%-5d|100%%|%", got);
}

}  // namespace
