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
#include "tests/dos/dos_fake.h"

namespace {

class DosConsoleTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  static void reset() {
    flushOutput();
    dropBufferedInput();
    resetInputEnd();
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

TEST_F(DosConsoleTest, ConsoleLinesEndWithCtrlZThenEnterButKeysStillCome) {
  fakeDos.inputIsConsole = true;
  fakeDos.typedLines = {"1", "", std::string(120, 'p'), "\x1a", "never read"};
  fakeDos.keys = {'y'};
  const std::vector<std::string> expected = {"1", "", std::string(99, 'p')};
  EXPECT_EQ(expected, allLines());
  EXPECT_EQ(4u, fakeDosCallsStartingWith("read line 99").size());  // the Ctrl-Z line too
  // DOS echoes only the CR of Enter, to standard output even when that is a
  // file, so the line end is made whole there.
  EXPECT_EQ("\n\n\n\n", fakeDos.output);
  EXPECT_TRUE(inputEnded());
  EXPECT_EQ('y', readKey());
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
}

TEST_F(DosConsoleTest, ACtrlCOrCtrlBreakThatDosHandsOverEndsTheProgram) {
  struct Case {
    const char* what;
    std::deque<int> keys;
    std::deque<std::string> lines;
  };
  const Case cases[] = {
      {"Ctrl-C at a key wait", {3}, {}},
      {"Ctrl-Break at a key wait", {0, 0}, {}},
      {"Ctrl-C in a line", {}, {"12\x03"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fakeDos.inputIsConsole = true;
    fakeDos.keys = c.keys;
    fakeDos.typedLines = c.lines;
    fakeDos.port61 = 0x4F;
    printText("hit any key-");
    try {
      char line[100];
      if (c.lines.empty()) readKey();
      else readLine(line, sizeof line);
      ADD_FAILURE() << "the program went on";
    } catch (const FakeDosExit& exit) {
      EXPECT_EQ(1, exit.status);
    }
    EXPECT_EQ(0x4C, fakeDos.port61);
    EXPECT_EQ(std::string("hit any key-") + (c.lines.empty() ? "" : "\n") + "^C\r\n",
              fakeDos.output);
  }
}

TEST_F(DosConsoleTest, ACtrlCDuringTheSaveEndsTheProgramAfterItWithTheSpeakerOff) {
  holdInterrupts();
  releaseInterrupts();  // nothing came: the program goes on
  EXPECT_EQ((std::vector<std::string>{"hold break", "release break"}), fakeDos.calls);

  reset();
  fakeDos.port61 = 0x4F;
  holdInterrupts();
  fakeDos.breakWhileHeld = true;
  printText("Saving\n");
  try {
    releaseInterrupts();
    ADD_FAILURE() << "the program went on";
  } catch (const FakeDosExit& exit) {
    EXPECT_EQ(1, exit.status);
  }
  EXPECT_EQ(0x4C, fakeDos.port61);
  EXPECT_EQ("Saving\r\n", fakeDos.output);
}

}  // namespace
