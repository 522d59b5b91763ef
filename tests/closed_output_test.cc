// A reader that leaves early (zelk-setup | head -c 10) takes nothing from a
// scripted session but its output: the session still saves and exits as it
// would with the reader there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace {

TEST(ClosedOutput, TheSessionGoesOnAndSaves) {
  const std::string script = "4\n378\n6\ny";
  std::string reference = makeTempDirectory();
  ProgramRun expected = runProgram(reference, script);
  ASSERT_EQ(0, expected.exitStatus);
  // Closed before the first write, and after part of the first screen.
  for (int kept : {0, 10}) {
    SCOPED_TRACE("closed after " + std::to_string(kept) + " bytes");
    std::string directory = makeTempDirectory();
    ProgramRun run = runProgramClosingOutput(directory, script, kept);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.exitStatus);  // -1 when a signal ended it
    EXPECT_EQ(expected.output.substr(0, kept), run.output);
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
    EXPECT_EQ(readFileBytes(reference + "/ZELK.ENV"), readFileBytes(directory + "/ZELK.ENV"));
    removeDirectory(directory);
  }
  removeDirectory(reference);
}

}  // namespace
