// The DOS console against the fake of its DOS calls: the beep's ports and
// wait, redirected input up to a Ctrl-Z, the console's lines and keys, and a
// Ctrl-C held through the save.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/input_buffer.h"
#include "console/prompts.h"
#include "dos/dos_calls.h"
#include "menu/setup_menu.h"
#include "settings/env_settings.h"
#include "tests/dos/dos_fake.h"
#include "tests/input_restart.h"
#include "tests/sample_files.h"
#include "tests/screens.h"

namespace {

class DosConsoleTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  static void reset() {
    flushOutput();
    restartInput();
    resetFakeDos();
  }
  // Every line that readLine gives, up to the end of input.
  static std::vector<std::string> allLines() {
    std::vector<std::string> lines;
    char line[100];
    while (readLine(line, sizeof line)) lines.push_back(line);
    return lines;
  }
};

TEST_F(DosConsoleTest, BeepSoundsFiveHundredHertzForTwoHundredMilliseconds) {
  beep();
  // 1193182 / 500 Hz = 2386 = 0x952; the gate bits of port 61h go on and off,
  // the other bits stay as they were.
  const std::vector<std::string> expected = {"out 43 b6", "out 42 52", "out 42 09", "in 61",
                                             "out 61 4f", "wait 200000", "in 61", "out 61 4c"};
  EXPECT_EQ(expected, fakeDos.calls);
}

TEST_F(DosConsoleTest, WithoutTheBiosWaitTheClockTicksTimeTheBeep) {
  fakeDos.biosWaitWorks = false;
  beep();
  EXPECT_EQ("out 61 4c", fakeDos.calls.back());
  // 200 ms is 3.64 ticks of 55 ms; a wait that ends sooner is no wait.
  EXPECT_GE(fakeDos.ticks, 5u);
  EXPECT_LE(fakeDos.ticks, 8u);
}

TEST_F(DosConsoleTest, OutputEndsEveryLineWithCrLf) {
  printText("a\nb %d\n\n", 5);
  writeChar('y');
  flushOutput();
  EXPECT_EQ("a\r\nb 5\r\n\r\ny", fakeDos.output);
  EXPECT_FALSE(outputIsTerminal());
  fakeDos.outputIsConsole = true;
  EXPECT_TRUE(outputIsTerminal());
}

TEST_F(DosConsoleTest, RedirectedInputEndsAtACtrlZ) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"1\r\n310\r\n\x1a", {"1", "310"}},
      {"1\r\n310\r\n\x1a" "6\r\n", {"1", "310"}},  // what follows is no input
      {"1\r\n31\x1a" "0\r\n", {"1", "31"}},
      {"\x1a" "6\n", {}},
      {"6\n", {"6"}},
  };
  for (int readLimit : {0, 1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.input) + " read limit " + std::to_string(readLimit));
      reset();
      fakeDos.input = c.input;
      fakeDos.readLimit = readLimit;
      EXPECT_EQ(c.lines, allLines());
      EXPECT_TRUE(inputEnded());
      EXPECT_EQ(-1, readKey());
      EXPECT_FALSE(keyWaiting());
    }
  }
}

TEST_F(DosConsoleTest, ConsoleLinesAreEditedOverItsKeysAndEchoedToTheScreenOnly) {
  constexpr int kF1[] = {0, 0x3B};
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<std::string> lines;  // then the end of input, by Ctrl-Z and Enter
    std::string screen;
  };
  auto typed = [](const std::string& text) {
    std::vector<int> keys;
    for (unsigned char c : text) keys.push_back(c);
    return keys;
  };
  auto join = [](std::vector<std::vector<int>> parts) {
    std::vector<int> keys;
    for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
    return keys;
  };
  // The editing itself is the line editor's (console/line_editor_test.cc).
  const Case cases[] = {
      {"plain lines and an empty one", typed("1\r\r"), {"1", ""}, "1\r\n\r\n^Z\r\n"},
      {"an extended key's two codes are taken and ignored, and Backspace erases on the screen",
       join({{kF1[0], kF1[1]}, typed("4\b5\r")}), {"5"}, "4\b \b5\r\n^Z\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fakeDos.inputIsConsole = true;
    fakeDos.keys.assign(c.keys.begin(), c.keys.end());
    // The end of input, then a key.
    for (int key : {0x1a, 13, static_cast<int>('y')}) fakeDos.keys.push_back(key);
    EXPECT_EQ(c.lines, allLines());
    EXPECT_EQ(c.screen, fakeDos.screen);
    EXPECT_EQ("", fakeDos.output);  // a file given for standard output gets nothing typed
    EXPECT_TRUE(inputEnded());
    EXPECT_EQ('y', readKey());  // the save question still waits for a key
  }
}

TEST_F(DosConsoleTest, ConsoleKeysComeAsDosGivesThemAndFlushingDropsThemAll) {
  fakeDos.inputIsConsole = true;
  fakeDos.keys = {0, 0x48, 'a', 13};
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(0, readKey());
  EXPECT_EQ(0x48, readKey());
  EXPECT_EQ('a', readKey());
  flushKeyboard();
  EXPECT_FALSE(keyWaiting());
  EXPECT_TRUE(fakeDos.keys.empty());
  EXPECT_EQ("", fakeDos.screen);
}

TEST_F(DosConsoleTest, ACtrlCOrCtrlBreakEndsTheProgramAtOnceAtAKeyWaitOrInALine) {
  struct Case {
    const char* what;
    std::deque<int> keys;
    bool inALine;
    bool breakFlag;  // the BIOS's, for a Ctrl-Break given as a lone 0
  };
  const Case cases[] = {
      {"Ctrl-C at a key wait", {3}, false, false},
      {"Ctrl-Break at a key wait", {0, 0}, false, false},
      {"Ctrl-Break as a lone 0 at a key wait", {0, 'x'}, false, true},
      {"Ctrl-C in a line", {'1', '2', 3, '\r'}, true, false},
      {"Ctrl-Break in a line", {'1', 0, 0, '\r'}, true, false},
      {"Ctrl-Break as a lone 0 in a line", {'1', 0, '\r'}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fakeDos.inputIsConsole = true;
    fakeDos.keys = c.keys;
    fakeDos.biosBreakFlag = c.breakFlag;
    fakeDos.port61 = 0x4F;
    printText(kHitAnyKey.c_str());
    try {
      char line[100];
      if (c.inALine) readLine(line, sizeof line);
      else readKey();
      ADD_FAILURE() << "the program went on";
    } catch (const FakeDosExit& exit) {
      EXPECT_EQ(1, exit.status);
    }
    EXPECT_EQ(0x4C, fakeDos.port61);
    EXPECT_EQ(kHitAnyKey, fakeDos.output);  // no 0x03, no ^C in a file
    EXPECT_EQ(std::string(c.inALine ? (c.keys[1] == 0 ? "1" : "12") : "") + "^C\r\n",
              fakeDos.screen);
    if (c.inALine || c.breakFlag) {
      // Ended at once, not at Enter, and no key taken for a scan code.
      EXPECT_EQ(1u, fakeDos.keys.size());
    }
  }
}

TEST_F(DosConsoleTest, ACtrlCDuringTheSaveEndsTheProgramAfterItWithTheSpeakerOff) {
  holdInterrupts();
  releaseInterrupts();  // nothing came: the program goes on
  EXPECT_EQ((std::vector<std::string>{"hold break", "release break"}), fakeDos.calls);

  struct Case {
    const char* what;
    bool dosMetIt;        // in a call of the save, and DOS showed its ^C
    std::deque<int> keys;  // in the BIOS's buffer when the save is over
    std::string screen;
  };
  const Case cases[] = {
      {"met by DOS", true, {}, ""},
      {"left in the keyboard's buffer", false, {'a', 3, 'b'}, "^C\r\n"},
      {"Ctrl-Break left in the keyboard's buffer", false, {0, 0}, "^C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fakeDos.port61 = 0x4F;
    fakeDos.keys = c.keys;
    holdInterrupts();
    fakeDos.breakWhileHeld = c.dosMetIt;
    printText("Saving\n");
    try {
      releaseInterrupts();
      ADD_FAILURE() << "the program went on";
    } catch (const FakeDosExit& exit) {
      EXPECT_EQ(1, exit.status);
    }
    EXPECT_EQ(0x4C, fakeDos.port61);
    EXPECT_EQ("Saving\r\n", fakeDos.output);
    EXPECT_EQ(c.screen, fakeDos.screen);
    EXPECT_TRUE(fakeDos.keys.empty());  // nothing for the shell
  }

  reset();
  fakeDos.keys = {'a', 0, 0x3B};
  holdInterrupts();
  releaseInterrupts();  // keys typed during the save are dropped, and the program goes on
  EXPECT_TRUE(fakeDos.keys.empty());
}

// A write-protected floppy: the program's critical-error handler fails the
// call that meets it, and DOS gives error 83 (the call failed at int 24h).
// The save reports it and the run ends with errorlevel 1.
TEST_F(DosConsoleTest, ASaveOnAWriteProtectedDiskIsReportedAsFailed) {
  constexpr int kFailedAtInt24h = 83;
  const std::string input = "4\n3bc\n6\ny";
  auto run = [&](int failAt) {
    reset();
    settingsChanged = 0;
    fakeDos.files["ZELK.ENV"].bytes = workedExampleFile();
    fakeDos.input = input;
    fakeDos.failAt = failAt;
    fakeDos.failCode = kFailedAtInt24h;
    startConsole();
    return runSetupMenu();
  };
  ASSERT_EQ(0, run(-1));
  const std::string saving = withCrLf(kSaving);
  ASSERT_EQ(saving, fakeDos.output.substr(fakeDos.output.size() - saving.size()));
  int firstWrite = -1;
  for (size_t i = 0; i < fakeDos.calls.size() && firstWrite < 0; ++i) {
    if (fakeDos.calls[i].rfind("create ", 0) == 0) firstWrite = static_cast<int>(i);
  }
  ASSERT_GE(firstWrite, 0);
  EXPECT_EQ(1, run(firstWrite));
  const std::string result = withCrLf(kSaving + kSaveFailed);
  EXPECT_EQ(result, fakeDos.output.substr(fakeDos.output.size() - result.size()));
  EXPECT_EQ(workedExampleFile(), fakeDos.files["ZELK.ENV"].bytes);
  EXPECT_EQ(1u, fakeDos.files.size());
}

}  // namespace
