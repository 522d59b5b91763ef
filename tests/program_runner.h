// Runs the zelk-setup under test as a separate process, its standard input
// from a file and its standard output collected, in a directory of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/processes.h"
#include "tests/test_files.h"

using ProgramRun = ChildRun;

// Runs the program in directory with input as its standard input; the
// deadline is generous, a hang fails the test instead of stalling it.
ProgramRun runProgram(const std::string& directory, const std::string& input,
                      int deadlineMs = 10000);

// As runProgram, but runs the program file given under the user and group
// ids given (a test running as root passes those of an ordinary user, who
// must be able to reach and run that file).
ProgramRun runProgramAs(const std::string& program, int uid, int gid,
                        const std::string& directory, const std::string& input,
                        int deadlineMs = 10000);

// As runProgram, with standard input a pipe that is fed as the program reads.
ProgramRun runProgramThroughPipe(const std::string& directory, const std::string& input,
                                 int deadlineMs = 10000);

// The native build, for a reader that leaves early (| head -c 10): standard
// output is read until keptBytes have come, then closed, and only then is
// input fed through a pipe, so that every later write finds no reader. The
// output holds the bytes kept.
ProgramRun runProgramClosingOutput(const std::string& directory, const std::string& input,
                                   int keptBytes, int deadlineMs = 10000);

// A native run with more to it than a script: standard input is a pipe fed
// with input; once waitFor shows in the output, meanwhile runs (what others
// do to the folder while the operator thinks) and inputAfter is fed.
struct StagedRun {
  std::string program = SETUP_BINARY;
  std::vector<std::string> arguments;  // after the program's name
  int uid = -1;  // with gid, the ids to run under, as for runProgramAs
  int gid = -1;
  std::string directory;
  std::string input;
  std::string waitFor;
  std::function<void()> meanwhile;
  std::string inputAfter;
  long fileSizeLimit = -1;  // when not -1, the program's ulimit -f, in bytes
  int deadlineMs = 10000;
};
ProgramRun runProgramStaged(const StagedRun& staged);

// The Windows build: a runner built with WINDOWS_SETUP_BINARY, and with
// SETUP_EMULATOR naming the program that runs it (Wine), makes runProgram and
// runProgramThroughPipe run that build in place of the native one, and gives
// its output with each CR LF turned back into LF. The files it leaves are
// never touched.
bool runsWindowsBuild();

// The native build, whichever build runProgram runs.
ProgramRun runNativeProgram(const std::string& directory, const std::string& input,
                            int deadlineMs = 10000);

// Windows text as the native build writes it: CR LF becomes LF, and a line
// feed without its CR shows as kBareLineFeed in front of it, so that a line
// end left out of the conversion fails any comparison.
// Whether text ends in end, for the last lines of a dialogue.
inline bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

constexpr const char* kBareLineFeed = "<LF without CR>";
std::string unixLineEnds(const std::string& windowsText);
