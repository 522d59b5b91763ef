#include "tests/program_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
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

}  // namespace

namespace {

// Runs program in directory; with uid and gid not -1, under those ids. An
// emulator gets the program to run as its argument.
ProgramRun runProgramFile(const char* program, int uid, int gid, const std::string& directory,
                          const std::string& input, int deadlineMs,
                          const char* argument = nullptr, bool inputThroughPipe = false) {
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
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (uid != -1 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(125);
    }
    // Without an argument, the list ends one place earlier.
    execl(program, program, argument, static_cast<char*>(nullptr));
    _exit(127);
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
  long long deadline = nowMs() + deadlineMs;
  char buffer[4096];
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) {
      run.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    struct pollfd streams[2] = {{outputPipe[0], POLLIN, 0}, {feed, POLLOUT, 0}};
    if (poll(streams, feed >= 0 ? 2 : 1, static_cast<int>(left)) <= 0) continue;
    if (feed >= 0 && streams[1].revents != 0) {
      ssize_t n = write(feed, input.data() + fed, input.size() - fed);
      if (n > 0) fed += n;
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) endFeed();
    }
    if (streams[0].revents == 0) continue;
    ssize_t got = read(outputPipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.output.append(buffer, got);
  }
  endFeed();
  close(outputPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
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
