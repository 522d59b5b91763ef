#include "menu/setup_menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "settings/env_settings.h"
#include "tests/console_script.h"
#include "tests/screens.h"
#include "tests/test_files.h"

namespace {

const std::string kBeep = kBeepMark;
const std::string kKey = kKeyWaitMark;

const std::string kMenuWithDefaults = menu();
const std::string kPass = menuPass();

// In an empty folder no settings file is found, and a save lands where it
// can be looked at.
class SetupMenuTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    reset();
  }
  // Start state for each case of a table: no settings, no change, no file.
  void reset() {
    EnvSettings = EnvSettingsRecord{};
    settingsChanged = 0;
    scriptReset();
    emptyFolder();
  }
  bool fileSaved() { return std::filesystem::exists("ZELK.ENV"); }
};

TEST_F(SetupMenuTest, ShowsTheDefaultsWhenNoFileIsFound) {
  scriptInput("6\n");
  EXPECT_EQ(0, runSetupMenu());
  EXPECT_EQ(kFirstScreen + kNoChanges, scriptOutput());
  EXPECT_EQ(0, EnvSettings.bitPortAddr);
  EXPECT_EQ(0, EnvSettings.bitPolarity);
  EXPECT_EQ(0, settingsChanged);  // putting in the defaults is no change
  EXPECT_FALSE(fileSaved());
}

TEST_F(SetupMenuTest, ShowsEveryValueInSixteenBits) {
  struct Case {
    const char* note;
    int16_t base, vector, jog, bitPort;
    const char* path;
    std::string shown;
  };
  const Case cases[] = {
      {"large values", static_cast<int16_t>(0xFFF0), 0, -1, 0, "*.*",
       // no row, so no blank line
       menu({"OFF OFF OFF OFF OFF ", -8, "fff0", "*.*", "ffff", nullptr, ""})},
      {"an EditBits port, a path with a percent sign", 0x300, 0x0D, 0x316, 0x3BC,
       "C:\\%x%s\\*.*", menu({"ON ON ON OFF OFF ", 5, "300", "C:\\%x%s\\*.*", "316", "3bc"})},
      {"the line is the vector minus 8 in 16 bits", 0, static_cast<int16_t>(0x8000), 0, 0, "",
       menu({"ON ON ON ON ON ", 32760, "0", "", "0", nullptr, ""})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    scriptReset();
    EnvSettings.baseAddr = c.base;
    EnvSettings.intVect = c.vector;
    EnvSettings.jogOutAddr = c.jog;
    EnvSettings.bitPortAddr = c.bitPort;
    strcpy(EnvSettings.dataPath, c.path);
    showMenu();
    EXPECT_EQ(c.shown, scriptOutput());
  }
}

TEST_F(SetupMenuTest, ThePathShowsNoControlCharacterAtATerminal) {
  // A window title, a bell, DEL, a control-A, then Latin-1 and UTF-8 text.
  const char* path = "C:\\\x1b]0;owned\x07\x7f\x01\xe9\xc3\xa9\\*.*";
  for (bool outputTerminal : {false, true}) {
    SCOPED_TRACE(outputTerminal ? "at a terminal" : "to a pipe");
    reset();
    scriptSetOutputTerminal(outputTerminal);
    strcpy(EnvSettings.dataPath, path);
    showMenu();
    std::string shown = outputTerminal ? "C:\\?]0;owned???\xe9\xc3\xa9\\*.*" : path;
    std::string line = "\n3: Default path for move files = " + shown + "\n4:";
    std::string shownMenu = scriptOutput();
    EXPECT_NE(std::string::npos, shownMenu.find(line)) << testing::PrintToString(shownMenu);
  }
}

TEST_F(SetupMenuTest, ItemsOneToFiveEditAndEveryOtherNumberQuits) {
  struct Case {
    std::string typed, typedAhead;
    std::string shown;  // after the first screen
  };
  const Case cases[] = {
      {"6\n", "", kNoChanges},
      {"0\n", "", kNoChanges},
      {"7\n", "", kNoChanges},
      {"a\n", "", kNoChanges},
      {"10\n", "", kNoChanges},
      {"-1\n", "", kNoChanges},
      {"ffff\n", "", kNoChanges},
      {"6", "", kNoChanges},  // a last line without its line end
      // Each editor, given an empty entry, returns to the next pass.
      {"1\n\n6\n", "",
       kBasePrompt + kBeep + kPass + kNoChanges},
      {"01\n\n6\n", "",
       kBasePrompt + kBeep + kPass + kNoChanges},
      {"2\n\n6\n", "",
       kLinePrompt + kBeep +
           kPass + kNoChanges},
      {"3\n\n6\n", "", kPathPrompt + kPass + kNoChanges},
      {"4\n\n6\n", "",
       kPrinterPorts + kJogboxPrompt + kBeep + kPass +
           kNoChanges},
      {"5\n\n6\n", "",
       kPrinterPorts + kBitPortIntro +
           bitPortPrompt("0") + kBeep + kPass +
           kNoChanges},
      // No number: the menu comes again, whatever item ran before.
      {"zz\n6\n", "", kPass + kNoChanges},
      {"\n6\n", "", kBeep + kPass + kNoChanges},
      {"4\n\nzz\n6\n", "",
       kPrinterPorts + kJogboxPrompt + kBeep + kPass +
           kPass + kNoChanges},
      // End of input quits.
      {"", "", kBeep + kNoChanges},
      {"zz", "", kPass + kBeep + kNoChanges},
      // Keys typed ahead of the item prompt are dropped.
      {"6\n", "5\n", kNoChanges},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typedAhead + c.typed));
    reset();
    scriptTypeAhead(c.typedAhead);
    scriptInput(c.typed);
    EXPECT_EQ(0, runSetupMenu());
    EXPECT_EQ(kFirstScreen + c.shown, scriptOutput());
    EXPECT_FALSE(fileSaved());
  }
}

TEST_F(SetupMenuTest, SaveQuestionEchoesTheAnswer) {
  const std::string changedPass = menuPass({"ON ON ON OFF OFF ", 5, "300", "*.*", "378", nullptr});
  struct Case {
    std::string answer, shown;
    bool saved;
    bool outputTerminal = false;
  };
  const std::string notSaved = "\n" + kNotSaved;
  const Case cases[] = {
      {"y", kKey + "y\n" + kSaving, true},
      {"Y", kKey + "Y\n" + kSaving, true},
      {"n", kKey + "n" + notSaved, false},
      {"\n", kKey + "\n" + notSaved, false},  // Enter through a pipe
      {"\r", kKey + "\r" + notSaved, false},  // Enter at a terminal
      {"", kKey + notSaved, false},           // end of input: nothing to echo
      {"\x1b", kKey + "\x1b" + notSaved, false},
      {std::string("\0H", 2), kKey + std::string("\0", 1) + notSaved, false},
      // A terminal is shown only what it shows as text.
      {"y", kKey + "y\n" + kSaving, true, true},
      {"~", kKey + "~" + notSaved, false, true},
      {" ", kKey + " " + notSaved, false, true},
      {"\x1b", kKey + notSaved, false, true},
      {"\r", kKey + notSaved, false, true},
      {"\x7f", kKey + notSaved, false, true},
      {"\xe9", kKey + notSaved, false, true},
      {std::string("\0H", 2), kKey + notSaved, false, true},  // a cursor key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer) + (c.outputTerminal ? " at a terminal" : ""));
    reset();
    scriptSetOutputTerminal(c.outputTerminal);
    scriptInput("4\n378\n6\n" + c.answer);
    EXPECT_EQ(0, runSetupMenu());
    EXPECT_EQ(kFirstScreen + kPrinterPorts +
                  kJogboxPrompt + changedPass +
                  kSaveQuestion + c.shown,
              scriptOutput());
    EXPECT_EQ(c.saved, fileSaved());
  }
}

TEST_F(SetupMenuTest, ASettingChangedAndSetBackStillAsksToSave) {
  scriptInput("4\n378\n4\n316\n6\nn");
  runSetupMenu();
  std::string output = scriptOutput();
  std::string tail = kSaveQuestion + kKey + "n\n" + kNotSaved;
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(tail, output.substr(output.size() - tail.size()));
  EXPECT_EQ(0x316, EnvSettings.jogOutAddr);
}

TEST_F(SetupMenuTest, ACursorKeyAtAKeyWaitIsOneKeystroke) {
  // Up at the base editor's key wait: its scan code must not become the next entry.
  scriptInput(std::string("1\n280\n\0H6\n", 10));
  EXPECT_EQ(0, runSetupMenu());
  std::string output = scriptOutput();
  std::string tail = "\n" + kHitAnyKey + kKey + kJP10Head;
  EXPECT_NE(std::string::npos, output.find(tail));
  EXPECT_NE(std::string::npos, output.find("= 280" + kHexadecimal));
  // Two item prompts: the 6 behind the key quits at the second.
  std::string::size_type second = output.find(kItemPrompt, output.find(kItemPrompt) + 1);
  ASSERT_NE(std::string::npos, second);
  EXPECT_EQ(std::string::npos, output.find(kItemPrompt, second + 1));
  std::string end = kSaveQuestion + kKey + "\n" + kNotSaved;  // input has ended
  ASSERT_GE(output.size(), end.size());
  EXPECT_EQ(end, output.substr(output.size() - end.size()));
}

TEST_F(SetupMenuTest, AKeyTypedAheadAnswersTheSaveQuestion) {
  scriptTypeAhead("y");
  EXPECT_EQ(0, confirmAndSave());
  EXPECT_EQ("y\n" + kSaving, scriptOutput());  // taken without a wait
  EXPECT_TRUE(fileSaved());
}

}  // namespace
