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

long long nowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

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
                          const std::string& input, int deadlineMs,
                          const char* argument = nullptr, bool inputThroughPipe = false,
                          int keptOutput = -1) {
  ProgramRun run;
  std::string inputDirectory = makeTempDirectory();
  std::string inputPath = inputDirectory + "/input";
  writeFileBytes(inputPath, input);
  int outputPipe[2];
  if (pipe(outputPipe) != 0) return run;
  int inputPipe[2] = {-1, -1};
  if (inputThroughPipe) {
    if (pipe(inputPipe) != 0) return run;
    signal(SIGPIPE, SIG_IGN);  // a program that stops reading fails a write instead
  }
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
  // The input is fed as the program takes it, so that neither side waits for
  // the other with a full pipe.
  int feed = inputPipe[1];
  std::string::size_type fed = 0;
  if (inputThroughPipe) {
    close(inputPipe[0]);
    fcntl(feed, F_SETFL, O_NONBLOCK);
  }
  auto endFeed = [&]() {
    if (feed >= 0) close(feed);
    feed = -1;
  };
  if (fed == input.size()) endFeed();
  int output = outputPipe[0];
  auto closeOutputWhenKept = [&]() {
    if (output < 0 || keptOutput < 0 || run.output.size() < static_cast<size_t>(keptOutput)) return;
    run.output.resize(keptOutput);
    close(output);
    output = -1;
  };
  closeOutputWhenKept();
  long long deadline = nowMs() + deadlineMs;
  char buffer[4096];
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) {
      run.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    if (output < 0 && feed < 0) break;
    bool feeding = feed >= 0 && (keptOutput < 0 || output < 0);
    struct pollfd streams[2] = {{output, POLLIN, 0}, {feeding ? feed : -1, POLLOUT, 0}};
    if (poll(streams, 2, static_cast<int>(left)) <= 0) continue;
    if (streams[1].revents != 0) {
      ssize_t n = write(feed, input.data() + fed, input.size() - fed);
      if (n > 0) fed += n;
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) endFeed();
    }
    if (streams[0].revents == 0) continue;
    ssize_t got = read(output, buffer, sizeof buffer);
    if (got <= 0) break;
    run.output.append(buffer, got);
    closeOutputWhenKept();
  }
  endFeed();
  if (output >= 0) close(output);
  // Standard output closed is not yet the end of the program: wait for it,
  // with the same deadline.
  int status = 0;
  while (!run.timedOut && waitpid(child, &status, WNOHANG) == 0) {
    if (nowMs() >= deadline) {
      run.timedOut = true;
      kill(child, SIGKILL);
    } else {
      struct timespec pause = {0, 2000000};
      nanosleep(&pause, nullptr);
    }
  }
  if (run.timedOut) waitpid(child, &status, 0);
  if (!run.timedOut && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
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
  ProgramRun run;
  int inputPipe[2], outputPipe[2];
  if (pipe(inputPipe) != 0) return run;
  if (pipe(outputPipe) != 0) return run;
  signal(SIGPIPE, SIG_IGN);  // a program that ended early fails the feed instead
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
  int feed = inputPipe[1];
  // Both inputs are a few bytes, far less than a pipe holds.
  auto send = [&](const std::string& text) {
    if (feed >= 0 && !text.empty() && write(feed, text.data(), text.size()) < 0) {
      close(feed);
      feed = -1;
    }
  };
  send(staged.input);
  bool waiting = !staged.waitFor.empty();
  if (!waiting) {
    close(feed);
    feed = -1;
  }
  long long deadline = nowMs() + staged.deadlineMs;
  char buffer[4096];
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) {
      run.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    struct pollfd output = {outputPipe[0], POLLIN, 0};
    if (poll(&output, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t got = read(outputPipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.output.append(buffer, got);
    if (waiting && run.output.find(staged.waitFor) != std::string::npos) {
      waiting = false;
      if (staged.meanwhile) staged.meanwhile();
      send(staged.inputAfter);
      if (feed >= 0) close(feed);
      feed = -1;
    }
  }
  if (feed >= 0) close(feed);
  close(outputPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!run.timedOut && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}
