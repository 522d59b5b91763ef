/*
 * Puts values straight into EnvSettings, calls one jumper display and compares all it printed with
 * the heading plus the expected row, so a stray space or line end fails too.
 */
#include "menu/jumpers.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/env_settings.h"
#include "tests/console_script.h"
#include "tests/screens.h"

namespace {

class JumperTest : public testing::Test {
 protected:
  void SetUp() override {
    EnvSettings = EnvSettingsRecord{};
    settingsChanged = 0;
    scriptReset();
  }
};

TEST_F(JumperTest, JP10ShowsBitsFiveToNineOfTheBase) {
  struct Case {
    // Unsigned because 0xFFF0 in a braced list would be a narrowing error for int16_t.
    uint16_t base;
    const char* row;
  };
  // A set bit shows OFF, lowest bit first: 0x280 has bits 7 and 9 set, so the third and fifth
  // switches read OFF.
  const Case cases[] = {
      {0x300, "ON ON ON OFF OFF "},   {0x280, "ON ON OFF ON OFF "},
      {0x320, "OFF ON ON OFF OFF "},  {0x3E0, "OFF OFF OFF OFF OFF "},
      {0x000, "ON ON ON ON ON "},     {0x31F, "ON ON ON OFF OFF "},  // bits 0 to 4 never show
      {0x700, "ON ON ON OFF OFF "},   // nor bits 10 to 15
      {0xFFF0, "OFF OFF OFF OFF OFF "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base);
    scriptReset();
    EnvSettings.baseAddr = static_cast<int16_t>(c.base);
    showJumperJP10();
    EXPECT_EQ(kJP10Head + c.row, scriptOutput());
  }
}

TEST_F(JumperTest, JP12ShowsARowForVectorsTenToFifteenOnly) {
  struct Case {
    int16_t vector;
    const char* row;
  };
  // The row index is the vector minus 10 as uint16_t, so lower vectors wrap past the six rows: 9
  // gives 65535, -32768 gives 32758.
  const Case cases[] = {
      {10, kJP12Rows[0]}, {11, kJP12Rows[1]}, {12, kJP12Rows[2]},
      {13, kJP12Rows[3]}, {14, kJP12Rows[4]}, {15, kJP12Rows[5]},
      {9, ""},  // line 1: the heading alone, not even a line end
      {16, ""},
      {0, ""},
      {-1, ""},
      {-32768, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vector);
    scriptReset();
    EnvSettings.intVect = c.vector;
    showJumperJP12();
    EXPECT_EQ(kJP12Head + c.row, scriptOutput());
  }
}

}  // namespace
