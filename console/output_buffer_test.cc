#include "console/output_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "tests/console_script.h"

namespace {

// Every directive the formatter knows gives the bytes that the C library's
// printf gives.
TEST(PrintText, PrintsWhatSnprintfPrints) {
  struct Case {
    const char* format;
    int number;
    const char* text;
  };
  const Case cases[] = {
      {"plain text\n", 0, ""},
      {"%d", 0, ""},
      {"%d", -1, ""},
      {"%d", 32767, ""},
      {"%d", -32768, ""},
      {"%d", INT_MIN, ""},
      {"%d", INT_MAX, ""},
      {"%x", 0, ""},
      {"%x", 0xFFFF, ""},
      {"%x", 0xFFF0, ""},
      {"%x", -1, ""},  // as unsigned: ffffffff
      {"%s", 0, "C:\\*.*"},
      {"%s", 0, ""},
      {"= %x hexadecimal\n", 0x316, ""},
      {"<%x> : ", 0, ""},
      {"%04x", 0x2a, ""},
      {"%5d|", -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char expected[64];
    // The directives of a case take either the number or the text.
    bool takesText = std::string(c.format).find("%s") != std::string::npos;
    if (takesText) snprintf(expected, sizeof expected, c.format, c.text);
    else snprintf(expected, sizeof expected, c.format, c.number);
    scriptReset();
    if (takesText) printText(c.format, c.text);
    else printText(c.format, c.number);
    EXPECT_EQ(expected, scriptOutput());
  }
}

TEST(PrintText, MixesDirectivesAndKeepsTheOrder) {
  scriptReset();
  printText("%s=%x:%d%s", "a", 0x1fu, -7, "end");
  writeChar('!');
  printText("%s", "b");
  // A padded directive between plain ones takes its own argument only.
  printText("|%d:%04x|%s|%x", 7, 0x2au, "z", 0xbu);
  EXPECT_EQ("a=1f:-7end!b|7:002a|z|b", scriptOutput());
}

// Texts longer than the buffer's room are written whole, in order, across
// as many flushes as they need.
TEST(PrintText, KeepsEveryByteAcrossFullBuffers) {
  const std::string longText(5000, 'x');
  std::string expected;
  scriptReset();
  for (int i = 0; i < 3; ++i) {
    printText("%s", longText.c_str());
    printText("[%d]", i);
    expected += longText + "[" + std::to_string(i) + "]";
  }
  EXPECT_EQ(expected, scriptOutput());
}

// Fixed texts share the buffer with the rest: in order when the buffer
// fills in the middle of one, and with a % printed as it stands.
TEST(PrintFixedText, KeepsTheOrderAcrossFullBuffers) {
  std::string expected;
  scriptReset();
  for (int i = 0; i < 2000; ++i) {
    printFixedText("OFF ");
    printText("%d", i);
    printFixedText("100%d\n");
    writeChar('|');
    expected += "OFF " + std::to_string(i) + "100%d\n|";
  }
  EXPECT_EQ(expected, scriptOutput());
}

}  // namespace

namespace {

// A CR never stands in a chunk without its LF, however the text is cut.
TEST(ExpandLineEnds, GivesCrLfAndNeverSplitsOne) {
  struct Case {
    const char* text;
    int chunkSize;
    const char* firstChunk;
  };
  const Case cases[] = {
      {"ab", 8, "ab"},
      {"a\nb\n", 8, "a\r\nb\r\n"},
      {"\n\n\n", 4, "\r\n\r\n"},
      {"ab\n", 3, "ab"},  // the LF goes whole into the next chunk
      {"abc\n", 4, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string all;
    const char* rest = c.text;
    int size = static_cast<int>(strlen(c.text));
    bool first = true;
    while (size > 0) {
      char chunk[16];
      int length;
      int taken = expandLineEnds(rest, size, chunk, c.chunkSize, &length);
      ASSERT_GT(taken, 0);
      if (first) {
        EXPECT_EQ(c.firstChunk, std::string(chunk, length));
      }
      first = false;
      all.append(chunk, length);
      rest += taken;
      size -= taken;
    }
    std::string expected;
    for (const char* p = c.text; *p; ++p) expected += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    EXPECT_EQ(expected, all);
  }
}

}  // namespace
