#include "console/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kEsc = '\x1b';

// Every sequence as the terminal sends it, with the number of its bytes that
// form one key (0: not complete yet) and the scan code they give (0: a key of
// no scan code, which the console gives as Escape).
TEST(EscapeSequence, GivesTheLengthAndScanCodeOfEachKey) {
  struct Case {
    std::string bytes;
    int length;
    int scanCode;
  };
  const std::string csi = std::string(1, kEsc) + "[";
  const std::string ss3 = std::string(1, kEsc) + "O";
  const Case cases[] = {
      // Cursor keys, in both forms.
      {csi + "A", 3, 72}, {csi + "B", 3, 80}, {csi + "C", 3, 77}, {csi + "D", 3, 75},
      {ss3 + "A", 3, 72}, {ss3 + "B", 3, 80}, {ss3 + "C", 3, 77}, {ss3 + "D", 3, 75},
      // Home and End: xterm's letters and the Linux console's numbers.
      {csi + "H", 3, 71}, {ss3 + "H", 3, 71}, {csi + "1~", 4, 71}, {csi + "7~", 4, 71},
      {csi + "F", 3, 79}, {ss3 + "F", 3, 79}, {csi + "4~", 4, 79}, {csi + "8~", 4, 79},
      {csi + "2~", 4, 82}, {csi + "3~", 4, 83}, {csi + "5~", 4, 73}, {csi + "6~", 4, 81},
      // F1 to F5: xterm's SS3, the Linux console's CSI [ letter, and numbers.
      {ss3 + "P", 3, 59}, {ss3 + "Q", 3, 60}, {ss3 + "R", 3, 61}, {ss3 + "S", 3, 62},
      {csi + "[A", 4, 59}, {csi + "[B", 4, 60}, {csi + "[C", 4, 61}, {csi + "[D", 4, 62},
      {csi + "[E", 4, 63},
      {csi + "11~", 5, 59}, {csi + "14~", 5, 62}, {csi + "15~", 5, 63},
      // F6 to F12: 16 and 22 are gaps in the numbering.
      {csi + "17~", 5, 64}, {csi + "18~", 5, 65}, {csi + "19~", 5, 66}, {csi + "20~", 5, 67},
      {csi + "21~", 5, 68}, {csi + "23~", 5, 133}, {csi + "24~", 5, 134},
      // A modifier changes nothing: Ctrl-Up, Shift-F1, Ctrl-PgUp, Shift-F12.
      {csi + "1;5A", 6, 72}, {csi + "1;2P", 6, 59}, {csi + "5;5~", 6, 73},
      {csi + "24;2~", 7, 134},
      // Complete, but no key of the PC keyboard: one key, Escape.
      {csi + "16~", 5, 0}, {csi + "22~", 5, 0}, {csi + "25~", 5, 0}, {csi + "Z", 3, 0},
      {csi + "2A", 4, 0}, {csi + "999~", 6, 0}, {ss3 + "M", 3, 0}, {ss3 + "2~", 4, 0},
      {csi + "[F", 4, 0}, {csi + "[1", 4, 0},
      // Alt with a key sends ESC before it; with a cursor key, before its sequence.
      {std::string(1, kEsc) + "x", 2, 0}, {std::string(1, kEsc) + "\r", 2, 0},
      {std::string(2, kEsc), 0, 0}, {std::string(2, kEsc) + "[A", 4, 0},
      {std::string(2, kEsc) + "x", 3, 0},
      // A byte that cannot belong to a sequence ends it.
      {csi + "\r", 3, 0}, {csi + "1\x7f", 4, 0},
      // Bytes after the sequence are not part of it.
      {csi + "Axyz", 3, 72}, {ss3 + "P" + csi + "A", 3, 59},
      // Not complete yet: more bytes may follow.
      {std::string(1, kEsc), 0, 0}, {csi, 0, 0}, {ss3, 0, 0}, {csi + "[", 0, 0},
      {csi + "1", 0, 0}, {csi + "1;5", 0, 0}, {csi + "24", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    int count = static_cast<int>(c.bytes.size());
    ASSERT_EQ(c.length, escapeSequenceLength(bytes, count));
    if (c.length == 0) continue;
    EXPECT_EQ(c.scanCode, scanCodeOfSequence(bytes, c.length));
    // The console reads byte by byte: no shorter start may pass for a key.
    for (int shorter = 1; shorter < c.length; ++shorter) {
      EXPECT_EQ(0, escapeSequenceLength(bytes, shorter)) << shorter << " bytes";
    }
  }
}

// The bytes that come after an ESC, then none in time.
std::string trail;
std::string::size_type trailTaken = 0;

int nextTrailByte() {
  if (trailTaken == trail.size()) return -1;
  return static_cast<unsigned char>(trail[trailTaken++]);
}

// The bytes after an ESC are taken until they make one key, and no further.
TEST(EscapeTrail, TakesTheBytesOfOneKey) {
  struct Case {
    std::string trail;
    int scanCode;
    int taken;
  };
  const Case cases[] = {
      {"", 0, 0},                 // Escape alone
      {"[A", 72, 2},              {"OP", 59, 2},    {"[1;5C", 77, 5},
      {"[Axy", 72, 2},            // what follows is the next key's
      {"x", 0, 1},                // Alt with a key
      {"[", 0, 1},                {"[24", 0, 3},    // cut short: none came in time
      {"[25~", 0, 4},             // no key of the PC keyboard
      {std::string(1, kEsc) + "[B", 0, 3},  // Alt with a cursor key
      {"[" + std::string(40, '1'), 0, 31},  // longer than any key's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.trail));
    trail = c.trail;
    trailTaken = 0;
    EXPECT_EQ(c.scanCode, scanCodeAfterEscape(nextTrailByte));
    EXPECT_EQ(static_cast<std::string::size_type>(c.taken), trailTaken);
  }
}

}  // namespace
