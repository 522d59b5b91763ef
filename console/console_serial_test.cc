// The serial line's console through its key probe (tests/key_probe.cc), with
// a pseudo-terminal standing in for the line: the lines edited and echoed by
// the program, a cursor key's sequence decoded, a hangup at a line, and the
// line's mode as found after every end.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/processes.h"

namespace {

constexpr int kDeadlineMs = 5000;

struct SerialRun {
  std::string output;   // what came down the line, or through the pipe
  int status = -1;      // as waitpid gives it
  bool ended = false;   // the probe ended in time
  struct termios before = {};
  struct termios after = {};
};

// Runs the probe's calls on the line; typed is sent once the probe has put
// the line in its mode, and the line is hung up behind it where hangUp.
// Output goes down the line, or where hangUp (the line is gone then) to a
// pipe, and the probe runs with SIGHUP ignored, as under nohup.
SerialRun runOnLine(const char* calls, const std::string& typed, bool hangUp = false) {
  SerialRun run;
  int master, line;
  if (openpty(&master, &line, nullptr, nullptr, nullptr) != 0) return run;
  int pipeEnds[2] = {-1, -1};
  if (hangUp && pipe(pipeEnds) != 0) return run;
  tcgetattr(line, &run.before);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(line, TIOCSCTTY, 0);
    dup2(line, 0);
    dup2(hangUp ? pipeEnds[1] : line, 1);
    close(master);  // the line hangs up when the parent closes it
    if (hangUp) signal(SIGHUP, SIG_IGN);  // as under nohup: the reads meet the hangup
    execl(SERIAL_KEY_PROBE, SERIAL_KEY_PROBE, calls, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (hangUp) close(pipeEnds[1]);
  int outputFd = hangUp ? pipeEnds[0] : master;
  long long deadline = nowMs() + kDeadlineMs;
  struct termios now = run.before;
  while ((now.c_lflag & ECHO) && nowMs() < deadline) {
    usleep(1000);
    tcgetattr(line, &now);
  }
  if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return run;
  if (hangUp) close(master);
  for (;;) {
    if (waitpid(child, &run.status, WNOHANG) == child) {
      run.ended = true;
    }
    struct pollfd output = {outputFd, POLLIN, 0};
    char buf[256];
    ssize_t got = 0;
    if (poll(&output, 1, 10) > 0 && (got = read(outputFd, buf, sizeof buf)) > 0) {
      run.output.append(buf, got);
      continue;
    }
    if (run.ended || nowMs() > deadline) break;
  }
  if (!run.ended) {
    kill(child, SIGKILL);
    waitpid(child, &run.status, 0);
  }
  tcgetattr(line, &run.after);
  close(outputFd);
  close(line);
  return run;
}

bool sameMode(const struct termios& one, const struct termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_lflag == other.c_lflag && one.c_cc[VMIN] == other.c_cc[VMIN] &&
         one.c_cc[VTIME] == other.c_cc[VTIME];
}

TEST(SerialConsoleTest, LinesAreEditedAndEchoedByTheProgramAlone) {
  // Either Backspace erases; a cursor key in a line does nothing.
  SerialRun run = runOnLine("ll", "ab\x7f" "c\x1b[Ad\r" "x\by\r");
  ASSERT_TRUE(run.ended);
  // Each typed byte once: the line's own echo is off.
  EXPECT_NE(std::string::npos, run.output.find("ab\b \bcd\r")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("line [acd]")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("line [y]")) << run.output;
}

TEST(SerialConsoleTest, ACursorKeyGivesZeroThenItsScanCode) {
  SerialRun run = runOnLine("kkk", "\x1b[A" "\x1b" "q");
  ASSERT_TRUE(run.ended);
  // Up, then Alt+q as one Escape.
  EXPECT_NE(std::string::npos, run.output.find("key 0\r\nkey 72\r\nkey 27\r\n")) << run.output;
}

TEST(SerialConsoleTest, TheLineIsLeftAsFoundAtTheEndAndOnCtrlC) {
  struct Case {
    const char* calls;
    const char* typed;
    int signal;  // that ended the probe, or 0
  } cases[] = {{"k", "y", 0}, {"l", "ab\r", 0}, {"k", "\x03", SIGINT}, {"l", "a\x1c", SIGQUIT}};
  for (const Case& c : cases) {
    SerialRun run = runOnLine(c.calls, c.typed);
    ASSERT_TRUE(run.ended) << c.calls;
    if (c.signal == 0) EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    else EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.signal) << c.calls;
    EXPECT_TRUE(sameMode(run.before, run.after)) << c.calls << " " << c.typed;
  }
}

TEST(SerialConsoleTest, UnderNohupAHangupEndsTheLinesAndTheKeysAndDropsTheUnfinishedLine) {
  SerialRun run = runOnLine("lk", "ab", true);
  ASSERT_TRUE(run.ended);
  EXPECT_NE(std::string::npos, run.output.find("line end\nkey -1\n")) << run.output;
}

}  // namespace
