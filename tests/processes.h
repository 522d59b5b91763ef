// The processes that tests start: tools, shells and the program under test,
// each watched through one loop that feeds its input, collects its output
// and kills it at a deadline, so that a hang fails a test instead of
// stalling it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Milliseconds of the monotonic clock, for deadlines.
long long nowMs();

// text as one word of a shell command, whatever it holds.
std::string shellQuoted(const std::string& text);

// Runs command through sh, its standard error with its output; its exit
// status (-1 when it did not exit), and what it printed where output is given.
int shellCommand(const std::string& command, std::string* output = nullptr);

// What a watched child did.
struct ChildRun {
  std::string output;
  int exitStatus = -1;  // -1 when it did not exit by itself in time
  bool timedOut = false;
};

// The pipes to a watched child, from the parent's side.
struct ChildPipes {
  int input = -1;   // the write end of its standard input, or -1
  int output = -1;  // the read end of its standard output, or -1
  // Written to input as the child takes it; once it is all written, input is
  // closed unless holdInput.
  std::string feed;
  bool holdInput = false;
  // Called after each piece of output, with all the output so far; it may add
  // to feed, let go of holdInput, or return false to close the output.
  std::function<bool(std::string& output, ChildPipes& pipes)> onOutput;
};

// Watches child until it has ended and its output has come (or, where a
// process of its own keeps the output open, until it has ended), killing it
// once deadlineMs have passed. Closes both pipes.
ChildRun awaitChild(pid_t child, ChildPipes pipes, int deadlineMs);

// A tool of this machine: argv[0] is looked up in PATH; standard input is
// /dev/null.
struct Command {
  std::vector<std::string> argv;
  std::string directory;                 // where it runs; empty: here
  std::vector<std::string> environment;  // NAME=value, added to this one's
  bool keepErrors = true;                // standard error with the output; else dropped
  int deadlineMs = 20000;
};
ChildRun runCommand(const Command& command);
