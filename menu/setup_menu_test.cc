#include "menu/setup_menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "console/console_script.h"
#include "settings/env_settings.h"
#include "tests/test_files.h"

namespace {

const std::string kBeep = kBeepMark;
const std::string kKey = kKeyWaitMark;

const std::string kMenuWithDefaults =
    "\n"
    "Settings for JP10 {base address} = ON ON ON OFF OFF \n"
    "Setting for JP12 {interrupt line} = OFF OFF OFF ON OFF OFF\n"
    "\n"
    "1: Base address for the ZELK48 Card = 300 hexadecimal\n"
    "2: Interrupt line = 5\n"
    "3: Default path for move files = *.*\n"
    "4: Output port for jogbox = 316 hexadecimal\n"
    "5: Output port for 'EditBits' data = <not assigned>\n"
    "6: Quit\n";
const std::string kItemPrompt = "\nNumber of item to change : ";
const std::string kPass = kMenuWithDefaults + kItemPrompt;
const std::string kFirstScreen = "Can't find ZELK.ENV\n" + kPass;
const std::string kSaveQuestion = "Save these changes on the ZELK.ENV file <y = yes, n = no> : ";
const std::string kPrinterPorts =
    "\nLPT1 hexadecimal address = 378\nLPT2 hexadecimal address = 278\n\n";

// Each test runs in an empty directory of its own, so no settings file is
// found and a save lands where it can be looked at.
class SetupMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    reset();
    previous = std::filesystem::current_path();
    directory = makeTempDirectory();
    ASSERT_FALSE(directory.empty());
    std::filesystem::current_path(directory);
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
  }
  // Start state for each case of a table: no settings, no change, no file.
  void reset() {
    EnvSettings = EnvSettingsRecord{};
    settingsChanged = 0;
    scriptReset();
    if (!directory.empty()) std::filesystem::remove(directory / "ZELK.ENV");
  }
  bool fileSaved() { return std::filesystem::exists(directory / "ZELK.ENV"); }
  std::filesystem::path previous, directory;
};

TEST_F(SetupMenuTest, ShowsTheDefaultsWhenNoFileIsFound) {
  scriptInput("6\n");
  EXPECT_EQ(0, runSetupMenu());
  EXPECT_EQ(kFirstScreen + "NO CHANGES\n", scriptOutput());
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
       "\nSettings for JP10 {base address} = OFF OFF OFF OFF OFF "
       "\nSetting for JP12 {interrupt line} = "  // no row, so no blank line
       "\n1: Base address for the ZELK48 Card = fff0 hexadecimal\n"
       "2: Interrupt line = -8\n"
       "3: Default path for move files = *.*\n"
       "4: Output port for jogbox = ffff hexadecimal\n"
       "5: Output port for 'EditBits' data = <not assigned>\n"
       "6: Quit\n"},
      {"an EditBits port, a path with a percent sign", 0x300, 0x0D, 0x316, 0x3BC,
       "C:\\%x%s\\*.*",
       "\nSettings for JP10 {base address} = ON ON ON OFF OFF "
       "\nSetting for JP12 {interrupt line} = OFF OFF OFF ON OFF OFF\n"
       "\n1: Base address for the ZELK48 Card = 300 hexadecimal\n"
       "2: Interrupt line = 5\n"
       "3: Default path for move files = C:\\%x%s\\*.*\n"
       "4: Output port for jogbox = 316 hexadecimal\n"
       "5: Output port for 'EditBits' data = 3bc hexadecimal\n"
       "6: Quit\n"},
      {"the line is the vector minus 8 in 16 bits", 0, static_cast<int16_t>(0x8000), 0, 0, "",
       "\nSettings for JP10 {base address} = ON ON ON ON ON "
       "\nSetting for JP12 {interrupt line} = "
       "\n1: Base address for the ZELK48 Card = 0 hexadecimal\n"
       "2: Interrupt line = 32760\n"
       "3: Default path for move files = \n"
       "4: Output port for jogbox = 0 hexadecimal\n"
       "5: Output port for 'EditBits' data = <not assigned>\n"
       "6: Quit\n"},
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
      {"6\n", "", "NO CHANGES\n"},
      {"0\n", "", "NO CHANGES\n"},
      {"7\n", "", "NO CHANGES\n"},
      {"a\n", "", "NO CHANGES\n"},
      {"10\n", "", "NO CHANGES\n"},
      {"-1\n", "", "NO CHANGES\n"},
      {"ffff\n", "", "NO CHANGES\n"},
      {"6", "", "NO CHANGES\n"},  // a last line without its line end
      // Each editor, given an empty entry, returns to the next pass.
      {"1\n\n6\n", "",
       "New base address for ZELK48 Card in hexadecimal : " + kBeep + kPass + "NO CHANGES\n"},
      {"01\n\n6\n", "",
       "New base address for ZELK48 Card in hexadecimal : " + kBeep + kPass + "NO CHANGES\n"},
      {"2\n\n6\n", "",
       "\nInterrupt line used by the ZELK16 Card in hexadecimal <range = 2 to 7> : " + kBeep +
           kPass + "NO CHANGES\n"},
      {"3\n\n6\n", "", "New path for move files : " + kPass + "NO CHANGES\n"},
      {"4\n\n6\n", "",
       kPrinterPorts + "New 'PAR. PORT' address for Jogbox in hexadecimal : " + kBeep + kPass +
           "NO CHANGES\n"},
      {"5\n\n6\n", "",
       kPrinterPorts + "<Select an address of '0' to disable 'EditBits' port>\n" +
           "New port address for 'EditBits' data in hexadecimal <0> : " + kBeep + kPass +
           "NO CHANGES\n"},
      // No number: the menu comes again, whatever item ran before.
      {"zz\n6\n", "", kPass + "NO CHANGES\n"},
      {"\n6\n", "", kBeep + kPass + "NO CHANGES\n"},
      {"4\n\nzz\n6\n", "",
       kPrinterPorts + "New 'PAR. PORT' address for Jogbox in hexadecimal : " + kBeep + kPass +
           kPass + "NO CHANGES\n"},
      // End of input quits.
      {"", "", kBeep + "NO CHANGES\n"},
      {"zz", "", kPass + kBeep + "NO CHANGES\n"},
      // Keys typed ahead of the item prompt are dropped.
      {"6\n", "5\n", "NO CHANGES\n"},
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
  const std::string changedPass =
      "\n"
      "Settings for JP10 {base address} = ON ON ON OFF OFF \n"
      "Setting for JP12 {interrupt line} = OFF OFF OFF ON OFF OFF\n"
      "\n"
      "1: Base address for the ZELK48 Card = 300 hexadecimal\n"
      "2: Interrupt line = 5\n"
      "3: Default path for move files = *.*\n"
      "4: Output port for jogbox = 378 hexadecimal\n"
      "5: Output port for 'EditBits' data = <not assigned>\n"
      "6: Quit\n" +
      kItemPrompt;
  struct Case {
    std::string answer, shown;
    bool saved;
    bool outputTerminal = false;
  };
  const std::string notSaved = "\nCHANGES NOT SAVED-\n";
  const Case cases[] = {
      {"y", kKey + "y\nSaving new ZELK.ENV file-\n", true},
      {"Y", kKey + "Y\nSaving new ZELK.ENV file-\n", true},
      {"n", kKey + "n" + notSaved, false},
      {"\n", kKey + "\n" + notSaved, false},  // Enter through a pipe
      {"\r", kKey + "\r" + notSaved, false},  // Enter at a terminal
      {"", kKey + notSaved, false},           // end of input: nothing to echo
      {"\x1b", kKey + "\x1b" + notSaved, false},
      {std::string("\0H", 2), kKey + std::string("\0", 1) + notSaved, false},
      // A terminal is shown only what it shows as text.
      {"y", kKey + "y\nSaving new ZELK.ENV file-\n", true, true},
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
                  "New 'PAR. PORT' address for Jogbox in hexadecimal : " + changedPass +
                  kSaveQuestion + c.shown,
              scriptOutput());
    EXPECT_EQ(c.saved, fileSaved());
  }
}

TEST_F(SetupMenuTest, ASettingChangedAndSetBackStillAsksToSave) {
  scriptInput("4\n378\n4\n316\n6\nn");
  runSetupMenu();
  std::string output = scriptOutput();
  std::string tail = kSaveQuestion + kKey + "n\nCHANGES NOT SAVED-\n";
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(tail, output.substr(output.size() - tail.size()));
  EXPECT_EQ(0x316, EnvSettings.jogOutAddr);
}

TEST_F(SetupMenuTest, ACursorKeyAtAKeyWaitIsOneKeystroke) {
  // Up at the base editor's key wait: its scan code must not become the next entry.
  scriptInput(std::string("1\n280\n\0H6\n", 10));
  EXPECT_EQ(0, runSetupMenu());
  std::string output = scriptOutput();
  std::string tail = "\nhit any key-" + kKey + "\nSettings for JP10";
  EXPECT_NE(std::string::npos, output.find(tail));
  EXPECT_NE(std::string::npos, output.find("= 280 hexadecimal"));
  // Two item prompts: the 6 behind the key quits at the second.
  std::string::size_type second = output.find(kItemPrompt, output.find(kItemPrompt) + 1);
  ASSERT_NE(std::string::npos, second);
  EXPECT_EQ(std::string::npos, output.find(kItemPrompt, second + 1));
  std::string end = kSaveQuestion + kKey + "\nCHANGES NOT SAVED-\n";  // input has ended
  ASSERT_GE(output.size(), end.size());
  EXPECT_EQ(end, output.substr(output.size() - end.size()));
}

TEST_F(SetupMenuTest, AKeyTypedAheadAnswersTheSaveQuestion) {
  scriptTypeAhead("y");
  EXPECT_EQ(1, confirmAndSave());
  EXPECT_EQ("y\nSaving new ZELK.ENV file-\n", scriptOutput());  // taken without a wait
  EXPECT_TRUE(fileSaved());
}

}  // namespace
