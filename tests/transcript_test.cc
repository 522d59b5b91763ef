// The program run through a pipe, as scripts run it: its whole output, its
// exit status and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/program_runner.h"

namespace {

const std::string kFirstScreenWithDefaults =
    "Can't find ZELK.ENV\n"
    "\n"
    "Settings for JP10 {base address} = ON ON ON OFF OFF \n"
    "Setting for JP12 {interrupt line} = OFF OFF OFF ON OFF OFF\n"
    "\n"
    "1: Base address for the ZELK48 Card = 300 hexadecimal\n"
    "2: Interrupt line = 5\n"
    "3: Default path for move files = *.*\n"
    "4: Output port for jogbox = 316 hexadecimal\n"
    "5: Output port for 'EditBits' data = <not assigned>\n"
    "6: Quit\n"
    "\n"
    "Number of item to change : ";

const std::string kMenuWithDefaults = kFirstScreenWithDefaults.substr(20);

class TranscriptTest : public testing::Test {
 protected:
  void SetUp() override { directory = makeTempDirectory(); }
  void TearDown() override { removeDirectory(directory); }
  bool directoryIsEmpty() { return std::filesystem::is_empty(directory); }
  std::string directory;
};

TEST_F(TranscriptTest, EveryNumberOutsideOneToFiveQuitsWithoutChanges) {
  for (const char* entry : {"6\n", "0\n", "7\n", "a\n", "10\n", "-1\n", "6"}) {
    SCOPED_TRACE(testing::PrintToString(entry));
    ProgramRun run = runProgram(directory, entry);
    EXPECT_EQ(kFirstScreenWithDefaults + "NO CHANGES\n", run.output);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_TRUE(directoryIsEmpty());
  }
}

TEST_F(TranscriptTest, EndOfInputAtTheItemPromptQuits) {
  for (const char* input : {"", "\n", "zz\n"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    ProgramRun run = runProgram(directory, input);
    std::string expected = kFirstScreenWithDefaults;
    // An entry without a number shows the menu again before input ends.
    if (*input) expected += kMenuWithDefaults;
    EXPECT_EQ(expected + "NO CHANGES\n", run.output);
    EXPECT_EQ(0, run.exitStatus);
  }
}

TEST_F(TranscriptTest, LeadingZeroSelectsAnItem) {
  ProgramRun run = runProgram(directory, "01\n\n6\n");
  EXPECT_EQ(kFirstScreenWithDefaults + "New base address for ZELK48 Card in hexadecimal : " +
                kMenuWithDefaults + "NO CHANGES\n",
            run.output);
}

}  // namespace
