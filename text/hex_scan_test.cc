/*
 * Runs the hexadecimal reader over a table of texts and widths, then checks that the size given
 * bounds the reading even where more digits follow.
 */
#include "text/hex_scan.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Scan {
  const char* text;
  int width;
  bool found;
  uint16_t value;
};

// The operator's entries take any number of characters, the file's records
// four; everything else is read alike.
const Scan kScans[] = {
    {"300", 0, true, 0x300},          {"  \t300", 4, true, 0x300},
    {"0300x=base addr", 4, true, 0x300}, {"0x3ff", 4, true, 0x3F},
    {"0x3ff", 0, true, 0x3FF},        {"-1", 4, true, 0xFFFF},
    {"+1f", 4, true, 0x1F},           {"12345", 4, true, 0x1234},
    {"12345", 0, true, 0x2345},       {"0x", 4, true, 0},
    {"-", 0, false, 0x77},            {"x300", 0, false, 0x77},
    {"", 0, false, 0x77},             {"   ", 4, false, 0x77},
    {"123456789", 0, true, 0xFFFF},   {"-123456789", 0, true, 0},
    {"000000000000300", 0, true, 0x300},
};

TEST(HexScanTest, ReadsAsScanfReadsHex) {
  for (const Scan& scan : kScans) {
    // Rows without a number expect this 0x77 back, which shows that a failed scan left it alone.
    int16_t value = 0x77;
    EXPECT_EQ(scanHex(scan.text, static_cast<int>(strlen(scan.text)), scan.width, &value),
              scan.found)
        << '"' << scan.text << "\" width " << scan.width;
    // Without the cast, a stored -1 would not equal the table's 0xFFFF.
    EXPECT_EQ(static_cast<uint16_t>(value), scan.value) << '"' << scan.text << '"';
  }
}

TEST(HexScanTest, NeverReadsPastSize) {
  int16_t value = 0;
  EXPECT_TRUE(scanHex("12ff", 2, 0, &value));
  EXPECT_EQ(value, 0x12);
  // Both bytes within the size are blanks, and the width of 4 does not extend the reading to the
  // digits.
  EXPECT_FALSE(scanHex("  12", 2, 4, &value));
}

}  // namespace
