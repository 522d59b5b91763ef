#include "tests/program_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

namespace {

// In the child, once its standard input and output are in place: the
// program run in directory, under uid and gid where they are not -1, with a
// file-size limit (ulimit -f, in bytes) where fileSizeLimit is not -1.
[[noreturn]] void execProgram(char* const argv[], const std::string& directory, int uid, int gid,
                              long fileSizeLimit) {
  signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this runner ignores
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (fileSizeLimit >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  if (uid != -1 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
    _exit(125);
  }
  execv(argv[0], argv);
  _exit(127);
}

// Runs program in directory; with uid and gid not -1, under those ids. An
// emulator gets the program to run as its argument. With keptOutput not -1,
// standard output is closed once that many bytes have come, and input through
// a pipe is fed only then.
ProgramRun runProgramFile(const char* program, int uid, int gid, const std::string& directory,
                          const std::string& input, int deadlineMs, const char* argument = nullptr,
                          bool inputThroughPipe = false, int keptOutput = -1) {
  std::string inputDirectory = makeTempDirectory();
  std::string inputPath = inputDirectory + "/input";
  writeFileBytes(inputPath, input);
  int outputPipe[2];
  if (pipe(outputPipe) != 0) return ProgramRun();
  int inputPipe[2] = {-1, -1};
  if (inputThroughPipe && pipe(inputPipe) != 0) return ProgramRun();
  pid_t child = fork();
  if (child == 0) {
    int in = inputThroughPipe ? inputPipe[0] : open(inputPath.c_str(), O_RDONLY);
    dup2(in, STDIN_FILENO);
    if (inputThroughPipe) close(inputPipe[1]);
    dup2(outputPipe[1], STDOUT_FILENO);
    close(outputPipe[0]);
    // Without an argument, the list ends one place earlier.
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    execProgram(argv, directory, uid, gid, -1);
  }
  close(outputPipe[1]);
  ChildPipes pipes;
  pipes.output = outputPipe[0];
  if (inputThroughPipe) {
    close(inputPipe[0]);
    pipes.input = inputPipe[1];
    pipes.feed = input;
  }
  if (keptOutput >= 0) {
    // Nothing is fed before the output is closed.
    pipes.feed.clear();
    pipes.holdInput = true;
    pipes.onOutput = [&](std::string& output, ChildPipes& later) {
      if (output.size() < static_cast<size_t>(keptOutput)) return true;
      output.resize(keptOutput);
      later.feed = input;
      later.holdInput = false;
      return false;
    };
    if (keptOutput == 0) {
      close(pipes.output);
      pipes.output = -1;
      pipes.feed = input;
      pipes.holdInput = false;
    }
  }
  ProgramRun run = awaitChild(child, pipes, deadlineMs);
  removeDirectory(inputDirectory);
  return run;
}

// The build under test: the Windows build under its emulator when there is
// one, its output turned back into native text.
ProgramRun runBuildUnderTest(const std::string& directory, const std::string& input,
                             int deadlineMs, bool inputThroughPipe) {
#ifdef WINDOWS_SETUP_BINARY
  ProgramRun run = runProgramFile(SETUP_EMULATOR, -1, -1, directory, input, deadlineMs,
                                  WINDOWS_SETUP_BINARY, inputThroughPipe);
  run.output = unixLineEnds(run.output);
  return run;
#else
  return runProgramFile(SETUP_BINARY, -1, -1, directory, input, deadlineMs, nullptr,
                        inputThroughPipe);
#endif
}

}  // namespace

ProgramRun runProgram(const std::string& directory, const std::string& input, int deadlineMs) {
  return runBuildUnderTest(directory, input, deadlineMs, false);
}

ProgramRun runProgramThroughPipe(const std::string& directory, const std::string& input,
                                 int deadlineMs) {
  return runBuildUnderTest(directory, input, deadlineMs, true);
}

ProgramRun runProgramClosingOutput(const std::string& directory, const std::string& input,
                                   int keptBytes, int deadlineMs) {
  return runProgramFile(SETUP_BINARY, -1, -1, directory, input, deadlineMs, nullptr, true,
                        keptBytes);
}

ProgramRun runNativeProgram(const std::string& directory, const std::string& input,
                            int deadlineMs) {
  return runProgramFile(SETUP_BINARY, -1, -1, directory, input, deadlineMs);
}

bool runsWindowsBuild() {
#ifdef WINDOWS_SETUP_BINARY
  return true;
#else
  return false;
#endif
}

std::string unixLineEnds(const std::string& windowsText) {
  std::string text;
  for (std::string::size_type i = 0; i < windowsText.size(); ++i) {
    char c = windowsText[i];
    if (c == '\r' && i + 1 < windowsText.size() && windowsText[i + 1] == '\n') continue;
    if (c == '\n' && (i == 0 || windowsText[i - 1] != '\r')) text += kBareLineFeed;
    text += c;
  }
  return text;
}

ProgramRun runProgramAs(const std::string& program, int uid, int gid,
                        const std::string& directory, const std::string& input, int deadlineMs) {
  return runProgramFile(program.c_str(), uid, gid, directory, input, deadlineMs);
}

ProgramRun runProgramStaged(const StagedRun& staged) {
  int inputPipe[2], outputPipe[2];
  if (pipe(inputPipe) != 0) return ProgramRun();
  if (pipe(outputPipe) != 0) return ProgramRun();
  pid_t child = fork();
  if (child == 0) {
    dup2(inputPipe[0], STDIN_FILENO);
    dup2(outputPipe[1], STDOUT_FILENO);
    for (int fd : {inputPipe[0], inputPipe[1], outputPipe[0], outputPipe[1]}) close(fd);
    std::vector<char*> argv = {const_cast<char*>(staged.program.c_str())};
    for (const std::string& argument : staged.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execProgram(argv.data(), staged.directory, staged.uid, staged.gid, staged.fileSizeLimit);
  }
  close(inputPipe[0]);
  close(outputPipe[1]);
  ChildPipes pipes;
  pipes.input = inputPipe[1];
  pipes.output = outputPipe[0];
  pipes.feed = staged.input;
  pipes.holdInput = !staged.waitFor.empty();
  pipes.onOutput = [&](std::string& output, ChildPipes& later) {
    if (later.holdInput && output.find(staged.waitFor) != std::string::npos) {
      if (staged.meanwhile) staged.meanwhile();
      later.feed += staged.inputAfter;
      later.holdInput = false;
    }
    return true;
  };
  return awaitChild(child, pipes, staged.deadlineMs);
}
