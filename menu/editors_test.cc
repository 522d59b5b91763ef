/*
 * Drives the five menu editors with scripted keystrokes and checks the exact screen text and what
 * each entry does to the global settings. A table case resets the settings, plants the old value
 * if it matters, runs the editor, then compares the output, the setting and settingsChanged, and
 * in most tests the unread keys. Those keys show whether a key wait took place and whether
 * typed-ahead input was dropped. The settings and the console script are shared by all cases, so
 * the reset has to come before each run.
 */
#include "menu/editors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "settings/env_settings.h"
#include "tests/console_script.h"
#include "tests/screens.h"

namespace {

// Held as std::string so that + can join the marks to literals on either side.
const std::string kBeep = kBeepMark;
const std::string kKey = kKeyWaitMark;

// What the editor left unread, taken after its output has been looked at.
std::string inputLeft() {
  // A negative readKey means the input has ended. Reading on to that point uses up the script, so
  // this is the last check of a case.
  std::string left;
  for (int c; (c = readKey()) >= 0;) left += static_cast<char>(c);
  return left;
}

// Every case starts from the built-in defaults with nothing changed yet.
class EditorTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }

  // Called again for each table row, because the editors change the global record in place and one
  // row's result would otherwise become the next row's starting value.
  void reset() {
    EnvSettings = EnvSettingsRecord{};
    EnvSettings.baseAddr = 0x300;
    EnvSettings.intVect = 0x0D;
    strcpy(EnvSettings.dataPath, "*.*");
    EnvSettings.jogOutAddr = 0x316;
    settingsChanged = 0;
    scriptReset();
  }

  // Queues what is typed (typedAhead before the prompt appears), runs the
  // editor and gives everything it printed.
  std::string run(void (*editor)(), const std::string& typed, const std::string& typedAhead) {
    // Drops output and unread keys of an earlier run, and also anything a test scripted before
    // calling run, so input has to come in through the parameters.
    scriptReset();
    scriptTypeAhead(typedAhead);
    scriptInput(typed);
    editor();
    return scriptOutput();
  }
};

TEST_F(EditorTest, BaseAddressTakesAnyValueAndDragsTheJogboxPort) {
  struct Case {
    const char* note;
    // Set apart from base + 0x16 in some rows, to show that the jogbox port alone can make an
    // entry count as a change.
    int16_t jogBefore;
    std::string typed, typedAhead;
    int16_t base, jog;
    int changed;
    std::string shown, left;  // after the prompt
  };
  // The jogbox port follows at base + 0x16, with the 16 in hex: 0x280 gives 0x296, and 0xFFF0
  // gives 0x10006, which is cut to 0x0006. An empty entry stops before the key wait, so its k
  // stays unread, while "zz" goes through the whole update with the old base.
  const Case cases[] = {
      {"new base", 0x316, "280\nk", "", 0x280, 0x296, 1,
       kJP10Head + "ON ON OFF ON OFF \n" + kHitAnyKey + kKey, ""},
      {"same base resets a jogbox port set by hand: a change", 0x378, "300\nk", "", 0x300, 0x316, 1,
       kJP10Head + "ON ON ON OFF OFF \n" + kHitAnyKey + kKey, ""},
      {"same base, jogbox port already base + 16: no change", 0x316, "300\nk", "", 0x300, 0x316, 0,
       kJP10Head + "ON ON ON OFF OFF \n" + kHitAnyKey + kKey, ""},
      {"no range check; the jogbox port wraps in 16 bits", 0x316, "FFF0\nk", "",
       static_cast<int16_t>(0xFFF0), 0x0006, 1,
       kJP10Head + "OFF OFF OFF OFF OFF \n" + kHitAnyKey + kKey, ""},
      {"no number keeps the base, the rest runs on", 0x378, "zz\nk", "", 0x300, 0x316, 1,
       kJP10Head + "ON ON ON OFF OFF \n" + kHitAnyKey + kKey, ""},
      {"empty entry: beep, nothing else", 0x378, "\nk", "", 0x300, 0x378, 0, kBeep, "k"},
      {"end of input", 0x378, "", "", 0x300, 0x378, 0, kBeep, ""},
      {"keys typed ahead are dropped before the key wait", 0x316, "k", "280\nxy", 0x280, 0x296, 1,
       kJP10Head + "ON ON OFF ON OFF \n" + kHitAnyKey + kKey, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    reset();
    // Has to follow reset, which puts 0x316 back.
    EnvSettings.jogOutAddr = c.jogBefore;
    EXPECT_EQ(kBasePrompt + c.shown, run(editBaseAddr, c.typed, c.typedAhead));
    EXPECT_EQ(c.base, EnvSettings.baseAddr);
    EXPECT_EQ(c.jog, EnvSettings.jogOutAddr);
    EXPECT_EQ(c.changed, settingsChanged);
    EXPECT_EQ(c.left, inputLeft());
  }
}

TEST_F(EditorTest, InterruptLineTakesTwoToSevenAndCautionsOnTwoAndSix) {
  // Two key waits, one after the caution and one after the jumper row, so these rows type two
  // keys, "ab". The row brings its own line end; the one added here leaves a blank line below it.
  auto cautioned = [](const char* row) {
    return kBeep + kCaution + kHitAnyKey + kKey + kJP12Head + row + "\n" + kHitAnyKey + kKey;
  };
  auto shown = [](const char* row) { return kJP12Head + row + "\n" + kHitAnyKey + kKey; };
  auto refused = [](const char* line) { return lineOutOfRange(line) + kBeep + kHitAnyKey + kKey; };
  struct Case {
    int16_t before;
    std::string typed, typedAhead;
    int16_t after;
    int changed;
    std::string shown, left;
  };
  const Case cases[] = {
      {0x0D, "6\nab", "", 0x0E, 1, cautioned("OFF OFF OFF OFF ON OFF\n"), ""},
      {0x0D, "2\nab", "", 0x0A, 1, cautioned("ON OFF OFF OFF OFF OFF\n"), ""},
      {0x0E, "6\nab", "", 0x0E, 0, cautioned("OFF OFF OFF OFF ON OFF\n"), ""},
      {0x0D, "3\nk", "", 0x0B, 1, shown("OFF ON OFF OFF OFF OFF\n"), ""},
      {0x0D, "4\nk", "", 0x0C, 1, shown("OFF OFF ON OFF OFF OFF\n"), ""},
      {0x0D, "5\nk", "", 0x0D, 0, shown("OFF OFF OFF ON OFF OFF\n"), ""},
      {0x0D, "7\nk", "", 0x0F, 1, shown("OFF OFF OFF OFF OFF ON\n"), ""},
      {0x0B, "zz\nk", "", 0x0D, 1, shown("OFF OFF OFF ON OFF OFF\n"), ""},  // no number: line 5
      {0x0D, "8\nk", "", 0x0D, 0, refused("8"), ""},
      {0x0D, "1\nk", "", 0x0D, 0, refused("1"), ""},
      {0x0D, "a\nk", "", 0x0D, 0, refused("10"), ""},
      {0x0D, "ffff\nk", "", 0x0D, 0, refused("-1"), ""},
      {0x0D, "\nk", "", 0x0D, 0, kBeep, "k"},  // empty: no message, no wait
      {0x0D, "", "", 0x0D, 0, kBeep, ""},
      // Keys typed ahead are dropped before every key wait.
      {0x0D, "ab", "6\nxy", 0x0E, 1, cautioned("OFF OFF OFF OFF ON OFF\n"), ""},
      {0x0D, "k", "3\nxy", 0x0B, 1, shown("OFF ON OFF OFF OFF OFF\n"), ""},
      {0x0D, "k", "8\nxy", 0x0D, 0, refused("8"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typedAhead + c.typed));
    reset();
    EnvSettings.intVect = c.before;
    EXPECT_EQ(kLinePrompt + c.shown, run(editInterruptLine, c.typed, c.typedAhead));
    EXPECT_EQ(c.after, EnvSettings.intVect);
    EXPECT_EQ(c.changed, settingsChanged);
    EXPECT_EQ(c.left, inputLeft());
  }
}

TEST_F(EditorTest, PathIsStoredWithABackslashAfterDriveColon) {
  // 3 + 96 = 99 characters, the most the path keeps. The inserted backslash makes 100, so one x is
  // lost; a98 grows to exactly 99 and loses none. Both therefore end as the same path.
  const std::string a99 = "a:*" + std::string(96, 'x');
  const std::string a98 = "a:*" + std::string(95, 'x');
  const std::string long130 = "C:\\" + std::string(127, 'y');
  struct Case {
    std::string typed, typedAhead, path;
    int changed;
    std::string left;
  };
  // The backslash goes in only between a drive colon and further text: "C:" has nothing behind it
  // and ":*" has no drive letter, so both stay as typed. A carriage return ends the path, which
  // makes "\rX" an empty entry.
  const Case cases[] = {
      {"C:\\MOVES\\*.*\n", "", "C:\\MOVES\\*.*", 1, ""},
      {"a:*\n", "", "a:\\*", 1, ""},
      {"C:*.*\n", "", "C:\\*.*", 1, ""},
      {"C:\\*.*\n", "", "C:\\*.*", 1, ""},
      {"C:\n", "", "C:", 1, ""},
      {":*\n", "", ":*", 1, ""},
      {"*.*\n", "", "*.*", 1, ""},  // the same path again still counts
      {"\n", "", "*.*", 0, ""},     // empty: silently nothing
      {"\r\n", "", "*.*", 0, ""},
      {"\rX\n", "", "*.*", 0, ""},
      {"", "", "*.*", 0, ""},
      // 99 characters: the backslash pushes out the last one.
      {a99 + "\n", "", "a:\\*" + std::string(95, 'x'), 1, ""},
      {a98 + "\n", "", "a:\\*" + std::string(95, 'x'), 1, ""},
      // Too long for the buffer: the first 99 stay, the rest of the line goes.
      {long130 + "\nrest\n", "", long130.substr(0, 99), 1, "rest\n"},
      // Keys typed ahead before the prompt are not part of the path.
      {"d:\\moves\\*.*\n", "junk\n", "d:\\moves\\*.*", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typedAhead + c.typed));
    reset();
    // No shown text is added, since this editor prints nothing after its prompt, not even a beep
    // for an empty entry.
    EXPECT_EQ(kPathPrompt, run(editDataPath, c.typed, c.typedAhead));
    // The std::string on the left makes this a comparison of text, not of addresses.
    EXPECT_EQ(c.path, EnvSettings.dataPath);
    EXPECT_EQ(c.changed, settingsChanged);
    EXPECT_EQ(c.left, inputLeft());
  }
}

TEST_F(EditorTest, JogboxPortTakesAnyValue) {
  struct Case {
    std::string typed, typedAhead;
    int16_t jog;
    int changed;
    std::string shown;
  };
  // Unlike the path, an entry equal to the old port, 316 here, is no change. The -1 is ffff held
  // in a signed 16-bit field.
  const Case cases[] = {
      {"5\n", "", 0x5, 1, ""},
      {"378\n", "", 0x378, 1, ""},
      {"ffff\n", "", -1, 1, ""},
      {"316\n", "", 0x316, 0, ""},
      {"zz\n", "", 0x316, 0, ""},  // no number keeps the port
      {"\n", "", 0x316, 0, kBeep},
      {"", "", 0x316, 0, kBeep},
      {"", "378\n", 0x378, 1, ""},  // no flush: a line typed ahead is the entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typedAhead + c.typed));
    reset();
    EXPECT_EQ(kPrinterPorts + kJogboxPrompt + c.shown, run(editJogOutAddr, c.typed, c.typedAhead));
    EXPECT_EQ(c.jog, EnvSettings.jogOutAddr);
    EXPECT_EQ(c.changed, settingsChanged);
    // The link runs one way: a new base moves the jogbox port, but a new jogbox port must leave
    // the base alone.
    EXPECT_EQ(0x300, EnvSettings.baseAddr);
  }
}

TEST_F(EditorTest, EditBitsPortTakesZeroOrOneHundredToThreeFF) {
  // Ends with the key-wait mark, which appears when no key is ready. The last row spells the text
  // out without the mark, because its typed-ahead x is taken at once and the k stays unread.
  const std::string refused = kBitPortRange + kPressAnyKey + kKey;
  struct Case {
    int16_t before;
    std::string typed, typedAhead;
    int16_t after;
    int changed;
    std::string prompt, shown, left;
  };
  // Both ends of the range are tried from inside and outside: 100 and 3ff are taken, ff and 400
  // refused. The prompt shows the old port in lower-case hex, so it differs from row to row.
  const Case cases[] = {
      {0, "100\n", "", 0x100, 1, bitPortPrompt("0"), "", ""},
      {0, "3ff\n", "", 0x3FF, 1, bitPortPrompt("0"), "", ""},
      {0x378, "0\n", "", 0, 1, bitPortPrompt("378"), "", ""},  // 0: no port
      {0x3BC, "3bc\n", "", 0x3BC, 0, bitPortPrompt("3bc"), "", ""},
      {0x3BC, "zz\n", "", 0x3BC, 0, bitPortPrompt("3bc"), "", ""},
      {0, "ff\nk", "", 0, 0, bitPortPrompt("0"), refused, ""},  // no beep
      {0, "400\nk", "", 0, 0, bitPortPrompt("0"), refused, ""},
      {0x378, "ffff\nk", "", 0x378, 0, bitPortPrompt("378"), refused, ""},
      {0x378, "\nk", "", 0x378, 0, bitPortPrompt("378"), kBeep, "k"},
      {0x378, "", "", 0x378, 0, bitPortPrompt("378"), kBeep, ""},
      // No flush before the refusal's key wait: a key typed ahead answers it.
      {0, "k", "ff\nx", 0, 0, bitPortPrompt("0"), kBitPortRange + kPressAnyKey, "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typedAhead + c.typed));
    reset();
    EnvSettings.bitPortAddr = c.before;
    EXPECT_EQ(kPrinterPorts + kBitPortIntro + c.prompt + c.shown,
              run(editBitPortAddr, c.typed, c.typedAhead));
    EXPECT_EQ(c.after, EnvSettings.bitPortAddr);
    EXPECT_EQ(c.changed, settingsChanged);
    EXPECT_EQ(c.left, inputLeft());
  }
}

}  // namespace
