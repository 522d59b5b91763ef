// The program and its console in a pseudo-terminal, as an operator meets
// them: keys without Enter or echo, typeahead dropped, the bell on the
// terminal, and the terminal's mode after every way out. Every wait has a
// deadline, so a hang fails the test instead of stalling it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/key_names.h"
#include "tests/key_sessions.h"
#include "tests/program_runner.h"
#include "tests/screens.h"
#include "tests/session_steps.h"

namespace {

constexpr int kDeadlineMs = 10000;

std::string describeMode(const struct termios& mode) {
  std::ostringstream text;
  text << std::hex << "iflag " << mode.c_iflag << " oflag " << mode.c_oflag << " cflag "
       << mode.c_cflag << " lflag " << mode.c_lflag << " cc";
  for (cc_t c : mode.c_cc) text << ' ' << static_cast<unsigned>(c);
  text << " speed " << cfgetispeed(&mode) << '/' << cfgetospeed(&mode);
  return text.str();
}

// How the shell tells the test what became of its job.
struct ShellReport {
  char kind;  // 'p' started, value the pid; 's' stopped; 'x' exited, 'k' killed by signal value
  int value;
};

struct SessionOptions {
  bool outputToPipe = false;  // standard output a pipe, the terminal stays standard input
  bool ignoreHangup = false;  // started as under nohup
  bool orphaned = false;      // in the shell's own process group, which nothing above it joins
  bool background = false;    // a job of its own that the shell leaves in the background (&)
  bool outputClosed = false;  // standard output closed, as by >&-
  std::string inputPath;      // standard input from this file in place of the terminal
};

// A pseudo-terminal and, on its slave side, a small shell: the session leader
// that owns the terminal and runs the program as its foreground job, as a
// login shell does. That is what makes Ctrl-Z stop the program, and the shell
// takes the terminal back while the job is stopped.
class TerminalSession {
 public:
  TerminalSession() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      failure = std::string("no pseudo-terminal: ") + strerror(errno);
      return;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // A mode of its own, so that one put back from the program's own
    // settings instead of the saved one is seen.
    struct termios mode;
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~ECHOK;
    mode.c_cc[VTIME] = 3;
    tcsetattr(slave, TCSANOW, &mode);
    tcgetattr(slave, &foundMode);
  }

  ~TerminalSession() {
    if (shell > 0) {
      if (program > 0 && !ended) kill(program, SIGKILL);
      kill(shell, SIGKILL);
      waitpid(shell, nullptr, 0);
    }
    for (int fd : {master, slave, outputRead, reports, commands}) {
      if (fd >= 0) close(fd);
    }
  }

  bool usable() const { return failure.empty(); }
  const std::string& whyNot() const { return failure; }

  bool start(const std::vector<std::string>& args, const std::string& directory,
             SessionOptions options = {}) {
    piped = options.outputToPipe;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int reportPipe[2], commandPipe[2], outputPipe[2] = {-1, -1};
    if (pipe2(reportPipe, O_CLOEXEC) != 0 || pipe2(commandPipe, O_CLOEXEC) != 0) return false;
    if (piped && pipe2(outputPipe, O_CLOEXEC) != 0) return false;
    shell = fork();
    if (shell == 0) {
      close(master);
      close(reportPipe[0]);
      close(commandPipe[1]);
      if (outputPipe[0] >= 0) close(outputPipe[0]);
      runShell(argv.data(), directory.c_str(), options, reportPipe[1], commandPipe[0],
               outputPipe[1]);
    }
    close(reportPipe[1]);
    close(commandPipe[0]);
    reports = reportPipe[0];
    commands = commandPipe[1];
    if (piped) {
      close(outputPipe[1]);
      outputRead = outputPipe[0];
    }
    ShellReport started;
    if (!waitForReport(&started) || started.kind != 'p') return false;
    program = started.value;
    return true;
  }

  void type(const std::string& bytes) {
    if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "could not type " << testing::PrintToString(bytes);
    }
  }

  // Waits until text appears in standard output after whatever an earlier
  // wait found, and moves past it.
  bool waitForOutput(const std::string& text) {
    long long deadline = nowMs() + kDeadlineMs;
    for (;;) {
      const std::string& output = standardOutput();
      std::string::size_type found = output.find(text, outputSeen);
      if (found != std::string::npos) {
        outputSeen = found + text.size();
        return true;
      }
      long long left = deadline - nowMs();
      if (left <= 0) {
        ADD_FAILURE() << "no " << testing::PrintToString(text) << " after "
                      << testing::PrintToString(output.substr(outputSeen));
        return false;
      }
      pump(static_cast<int>(left));
    }
  }

  // Key reads switch canonical input off, line reads on: typed too early,
  // a key would be echoed and a line would arrive without its echo.
  bool waitForKeyMode(bool keyMode) {
    long long deadline = nowMs() + kDeadlineMs;
    while (nowMs() < deadline) {
      if (((mode().c_lflag & ICANON) == 0) == keyMode) return true;
      pump(2);
    }
    ADD_FAILURE() << "the terminal never went to " << (keyMode ? "key" : "line") << " mode";
    return false;
  }

  bool waitForReport(ShellReport* report) {
    long long deadline = nowMs() + kDeadlineMs;
    while (reportQueue.empty()) {
      long long left = deadline - nowMs();
      if (left <= 0 || reports < 0) {
        ADD_FAILURE() << "the shell reported nothing in time";
        return false;
      }
      pump(static_cast<int>(left));
    }
    *report = reportQueue.front();
    reportQueue.pop_front();
    if (report->kind == 'x' || report->kind == 'k') ended = true;
    return true;
  }

  // How the program ended: "exit N" or "signal N".
  std::string waitForEnd() {
    ShellReport report;
    if (!waitForReport(&report)) return "still running";
    if (report.kind == 'x') return "exit " + std::to_string(report.value);
    if (report.kind == 'k') return "signal " + std::to_string(report.value);
    return std::string("report ") + report.kind;
  }

  void pause(int ms) {
    for (long long until = nowMs() + ms; nowMs() < until;) pump(static_cast<int>(until - nowMs()));
  }

  void resume() {
    if (write(commands, "g", 1) != 1) ADD_FAILURE() << "the shell is gone";
  }

  void signalProgram(int signalNumber) { kill(program, signalNumber); }

  // The job is a tracer: the signal goes to the program it runs, its child.
  bool signalTracedProgram(int signalNumber) {
    std::string path = "/proc/" + std::to_string(program) + "/task/" + std::to_string(program) +
                       "/children";
    int child = atoi(readFileBytes(path).c_str());
    return child > 0 && kill(child, signalNumber) == 0;
  }

  // Waits until the program sits in a read of its standard input, for when
  // nothing on the screen tells.
  bool waitForRead() {
    std::string path = "/proc/" + std::to_string(program) + "/syscall";
    long long deadline = nowMs() + kDeadlineMs;
    while (nowMs() < deadline) {
      std::string call = readFileBytes(path);  // "0 0x0 ..." in read(0, ...)
      if (call.rfind("0 0x0 ", 0) == 0) return true;
      if (call.empty()) {
        pause(500);  // a kernel that does not show it: time enough
        return true;
      }
      pump(2);
    }
    ADD_FAILURE() << "the program never waited for input";
    return false;
  }

  void closeOutputPipe() {
    close(outputRead);
    outputRead = -1;
  }

  // The terminal goes away, as when the window is closed or the line drops.
  void hangUp() {
    close(master);
    close(slave);
    master = slave = -1;
  }

  void setMode(const struct termios& mode) { tcsetattr(slave, TCSANOW, &mode); }

  // The program's standard input shares this open file, and so its flags.
  void makeInputNonBlocking() { fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK); }

  struct termios mode() const {
    struct termios now = {};
    tcgetattr(slave, &now);
    return now;
  }

  // Standard output is the terminal, which shows each LF as CR LF.
  bool outputOnScreen() const { return !piped; }

  struct termios foundMode = {};
  std::string screen;  // everything the terminal showed, echo included
  std::string pipedOutput;

 private:
  const std::string& standardOutput() const { return piped ? pipedOutput : screen; }

  // Runs in the forked shell; only system calls from here on.
  [[noreturn]] void runShell(char** argv, const char* directory, const SessionOptions& options,
                             int reportFd, int commandFd, int outputFd) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    // As a shell does: it survives its jobs' signals and the hangup, to report.
    for (int ignored : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGHUP, SIGPIPE}) {
      signal(ignored, SIG_IGN);
    }
    pid_t job = fork();
    if (job == 0) {
      if (!options.orphaned) setpgid(0, 0);
      if (!options.orphaned && !options.background) {
        tcsetpgrp(slave, getpid());  // before exec, so its first read is in the foreground
      }
      for (int restored : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGHUP, SIGPIPE}) {
        signal(restored, SIG_DFL);
      }
      if (options.ignoreHangup) signal(SIGHUP, SIG_IGN);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);  // Ctrl-\ leaves no core file behind
      int input = options.inputPath.empty() ? slave : open(options.inputPath.c_str(), O_RDONLY);
      dup2(input, STDIN_FILENO);
      if (options.outputClosed) close(STDOUT_FILENO);
      else dup2(outputFd >= 0 ? outputFd : slave, STDOUT_FILENO);
      if (chdir(directory) != 0) _exit(126);
      execv(argv[0], argv);
      _exit(127);
    }
    if (!options.orphaned) setpgid(job, job);
    if (!options.orphaned && !options.background) tcsetpgrp(slave, job);
    ShellReport started = {'p', job};
    (void)!write(reportFd, &started, sizeof started);
    for (;;) {
      int status;
      if (waitpid(job, &status, WUNTRACED) < 0) {
        if (errno == EINTR) continue;
        _exit(1);
      }
      if (WIFSTOPPED(status)) {
        tcsetpgrp(slave, getpgrp());
        ShellReport stopped = {'s', WSTOPSIG(status)};
        (void)!write(reportFd, &stopped, sizeof stopped);
        char command;
        if (read(commandFd, &command, 1) != 1) {
          kill(job, SIGKILL);
          _exit(1);
        }
        tcsetpgrp(slave, job);  // fg
        kill(-job, SIGCONT);
        continue;
      }
      ShellReport ended = WIFEXITED(status) ? ShellReport{'x', WEXITSTATUS(status)}
                                            : ShellReport{'k', WTERMSIG(status)};
      (void)!write(reportFd, &ended, sizeof ended);
      _exit(0);
    }
  }

  // Takes in whatever the terminal, the output pipe and the shell have sent,
  // waiting at most timeoutMs for the first of it.
  void pump(int timeoutMs) {
    struct pollfd fds[3] = {{master, POLLIN, 0}, {outputRead, POLLIN, 0}, {reports, POLLIN, 0}};
    if (poll(fds, 3, timeoutMs) <= 0) return;
    char buffer[4096];
    if (fds[0].revents) {
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) screen.append(buffer, got);
    }
    if (fds[1].revents) {
      ssize_t got = read(outputRead, buffer, sizeof buffer);
      if (got > 0) pipedOutput.append(buffer, got);
    }
    if (fds[2].revents) {
      ShellReport report;
      if (read(reports, &report, sizeof report) == sizeof report) {
        reportQueue.push_back(report);
      } else {
        close(reports);
        reports = -1;
      }
    }
  }

  std::string failure;
  int master = -1, slave = -1, outputRead = -1, reports = -1, commands = -1;
  pid_t shell = -1, program = -1;
  bool piped = false;
  bool ended = false;
  std::string::size_type outputSeen = 0;
  std::deque<ShellReport> reportQueue;
};

// The bytes that a terminal sends for a key.
std::string terminalBytes(const std::string& name) {
  const char* bytes = terminalBytesOf(name);
  if (!bytes) ADD_FAILURE() << "no bytes for the key " << name;
  return bytes ? bytes : "";
}

// What a wait looks for: the text as the native build prints it, with CR LF
// where the terminal shows it.
std::string shownText(const TerminalSession& session, const std::string& text) {
  if (!session.outputOnScreen()) return text;
  std::string shown;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) shown += '\r';
    shown += text[at];
  }
  return shown;
}

// The rows a terminal shows for the bytes it was sent, as an emulator draws
// them: a printable byte fills the cell under the cursor and moves it on, CR
// goes back to the row's start, LF down a row, BS back a cell, and the bell
// shows nothing. Any other byte shows as \xNN, so that an escape sequence or
// a control byte never passes unseen. A row ends at its last mark: a screen
// tells no blank written from a cell left empty.
std::string screenRows(const std::string& bytes) {
  std::vector<std::string> rows(1);
  size_t row = 0, column = 0;
  auto put = [&](char c) {
    std::string& cells = rows[row];
    if (cells.size() <= column) cells.resize(column + 1, ' ');
    cells[column++] = c;
  };
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c != '\a' && (byte < 0x20 || byte == 0x7f)) {
      char shown[5];
      snprintf(shown, sizeof shown, "\\x%02x", byte);
      for (char mark : std::string(shown)) put(mark);
    } else if (c != '\a') {
      put(c);
    }
  }
  std::string screen;
  for (std::string& cells : rows) {
    cells.erase(cells.find_last_not_of(' ') + 1);
    screen += cells + "\n";
  }
  return screen;
}

// A session table's steps at the terminal: lines and keys are typed as
// their bytes; a key wait is the terminal out of canonical mode, a line read
// the terminal in it.
bool takeSteps(TerminalSession& session, const std::vector<SessionStep>& steps) {
  for (const SessionStep& step : steps) {
    bool done = true;
    switch (step.kind) {
      case SessionStep::kLine: session.type(step.text + "\n"); break;
      case SessionStep::kKey: session.type(terminalBytes(step.text)); break;
      case SessionStep::kWaitText:
      case SessionStep::kWaitKey:
      case SessionStep::kWaitLine:
        done = session.waitForOutput(shownText(session, step.text));
        if (done && step.kind != SessionStep::kWaitText) {
          done = session.waitForKeyMode(step.kind == SessionStep::kWaitKey);
        }
        break;
    }
    if (!done) return false;
  }
  return true;
}

// A new base address, which counts as a change; then the key wait after it.
const std::vector<SessionStep> kToKeyWait = {waitLine(kItemPromptText), line("1"),
                                             waitText(kBasePrompt), line("280"),
                                             waitKey(kHitAnyKey)};
const std::vector<SessionStep> kToItemPrompt =
    join({kToKeyWait, {key("k"), waitLine(kItemPromptText)}});
// The same session through a pipe: what it saves is what the terminal's must save.
const char* const kChangedScript = "1\n280\nk6\ny";
// Quit from the item prompt, with no change made, or saying no to the save.
const std::vector<SessionStep> kQuitUnchanged = {line("6"), waitText(kNoChanges)};
const std::vector<SessionStep> kQuitWithoutSaving = {line("6"), waitKey(kSaveQuestion), key("n"),
                                                     waitText(kNotSaved)};

bool sameMode(const struct termios& a, const struct termios& b) {
  return describeMode(a) == describeMode(b);
}

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override { directory = makeTempDirectory(); }
  void TearDown() override { removeDirectory(directory); }

  // Brings the program from its start to the key wait after a new base
  // address.
  void reachKeyWait(TerminalSession& session) { ASSERT_TRUE(takeSteps(session, kToKeyWait)); }

  // From the key wait to the end: one key, quit, and no to the save question.
  void finishFromKeyWait(TerminalSession& session) {
    ASSERT_TRUE(takeSteps(session, {key("k"), waitLine(kItemPromptText)}));
    ASSERT_NO_FATAL_FAILURE(finishFromItemPrompt(session, true));
  }

  void finishFromItemPrompt(TerminalSession& session, bool changed) {
    ASSERT_TRUE(takeSteps(session, changed ? kQuitWithoutSaving : kQuitUnchanged));
  }

  std::string directory;
};

#define START_OR_SKIP(session, ...)                                   \
  if (!(session).usable()) GTEST_SKIP() << (session).whyNot();        \
  ASSERT_TRUE((session).start(__VA_ARGS__))

TEST_F(TerminalTest, KeyWaitTakesOneKeyWithoutEnterOrEcho) {
  TerminalSession session;
  START_OR_SKIP(session, {SETUP_BINARY}, directory);
  ASSERT_TRUE(session.waitForOutput(kItemPromptText));
  ASSERT_TRUE(session.waitForKeyMode(false));
  // Lines typed ahead at a line read stay queued: the second is the
  // editor's entry.
  session.type("1\n280\n");
  ASSERT_TRUE(session.waitForOutput(kHitAnyKey));
  ASSERT_TRUE(session.waitForKeyMode(true));
  session.type("%");
  ASSERT_TRUE(session.waitForOutput(kItemPromptText));
  // Straight on to the next pass, with no echo of the key before it.
  std::string::size_type afterWait = session.screen.find(kHitAnyKey) + kHitAnyKey.size();
  EXPECT_EQ(shownText(session, kJP10Head), session.screen.substr(afterWait, kJP10Head.size() + 1));
  EXPECT_EQ(std::string::npos, session.screen.find('%'));
  ASSERT_TRUE(session.waitForKeyMode(false));
  ASSERT_NO_FATAL_FAILURE(finishFromItemPrompt(session, true));
  EXPECT_EQ("exit 0", session.waitForEnd());
}

TEST_F(TerminalTest, ItemPromptDropsTypedAheadLines) {
  struct Case {
    const char* typed;  // before the program reads anything
    const char* echo;   // seeing it means the terminal has them all
  };
  const Case cases[] = {
      {"1\n280\n\x1b[A2", "^[[A2"},  // whole lines, a cursor key, the start of a line
      {"2", "2"},                    // only the start of a line, which no read can see yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    TerminalSession session;
    if (!session.usable()) GTEST_SKIP() << session.whyNot();
    session.type(c.typed);
    ASSERT_TRUE(session.waitForOutput(c.echo));
    ASSERT_TRUE(session.start({SETUP_BINARY}, directory));
    ASSERT_TRUE(session.waitForOutput(kItemPromptText));
    EXPECT_EQ(std::string::npos, session.screen.find(kBasePrompt));
    ASSERT_TRUE(session.waitForKeyMode(false));
    // Had the 2 stayed, this would be item 21, which quits.
    session.type("1\n");
    ASSERT_TRUE(session.waitForOutput("1\r\n" + kBasePrompt));
    session.type("\n");
    ASSERT_TRUE(session.waitForOutput(kItemPromptText));
    ASSERT_TRUE(session.waitForKeyMode(false));
    ASSERT_NO_FATAL_FAILURE(finishFromItemPrompt(session, false));
    EXPECT_EQ("exit 0", session.waitForEnd());
  }
}

TEST_F(TerminalTest, BeepRingsTheTerminalOnceAndNeverStandardOutput) {
  for (bool outputToPipe : {false, true}) {
    SCOPED_TRACE(outputToPipe ? "standard output a pipe" : "standard output the terminal");
    TerminalSession session;
    SessionOptions options;
    options.outputToPipe = outputToPipe;
    START_OR_SKIP(session, {SETUP_BINARY}, directory, options);
    ASSERT_TRUE(session.waitForOutput(kItemPromptText));
    ASSERT_TRUE(session.waitForKeyMode(false));
    long long typed = nowMs();
    session.type("\n");  // an empty entry beeps
    ASSERT_TRUE(session.waitForOutput(kItemPromptText));
    EXPECT_GE(nowMs() - typed, 195);  // held for the tone, give or take the clock's rounding
    ASSERT_NO_FATAL_FAILURE(finishFromItemPrompt(session, false));
    EXPECT_EQ("exit 0", session.waitForEnd());
    EXPECT_EQ(1, std::count(session.screen.begin(), session.screen.end(), '\a'));
    EXPECT_EQ(0, std::count(session.pipedOutput.begin(), session.pipedOutput.end(), '\a'));
  }
}

TEST_F(TerminalTest, TerminalModeComesBackOnEveryWayOut) {
  enum class Where { kItemPrompt, kKeyWait };
  enum class How { kFinish, kType, kSignal, kClosePipeThenSave, kStopThenResume };
  struct Case {
    const char* name;
    Where where;
    How how;
    const char* typed;  // the key typed for kType, kClosePipeThenSave, kStopThenResume
    int signalNumber;   // sent for kSignal, and kStopThenResume when nothing is typed
    std::string end;
  };
  const Case cases[] = {
      {"normal end", Where::kKeyWait, How::kFinish, "", 0, "exit 0"},
      {"Ctrl-C at a key wait", Where::kKeyWait, How::kType, "Ctrl-C", 0, "signal 2"},
      {"Ctrl-C at a line prompt", Where::kItemPrompt, How::kType, "Ctrl-C", 0, "signal 2"},
      {"Ctrl-\\ at a key wait", Where::kKeyWait, How::kType, "Ctrl-\\", 0, "signal 3"},
      {"SIGTERM at a key wait", Where::kKeyWait, How::kSignal, "", SIGTERM, "signal 15"},
      {"SIGTERM at a line prompt", Where::kItemPrompt, How::kSignal, "", SIGTERM, "signal 15"},
      {"SIGHUP at a key wait", Where::kKeyWait, How::kSignal, "", SIGHUP, "signal 1"},
      {"SIGUSR1 at a key wait", Where::kKeyWait, How::kSignal, "", SIGUSR1, "signal 10"},
      {"SIGALRM at a line prompt", Where::kItemPrompt, How::kSignal, "", SIGALRM, "signal 14"},
      {"SIGSEGV at a key wait", Where::kKeyWait, How::kSignal, "", SIGSEGV, "signal 11"},
      // Every other signal that ends the program, the rarely sent ones too.
      {"SIGIO at a key wait", Where::kKeyWait, How::kSignal, "", SIGIO, "signal 29"},
      {"SIGSTKFLT at a key wait", Where::kKeyWait, How::kSignal, "", SIGSTKFLT, "signal 16"},
      {"SIGSYS at a key wait", Where::kKeyWait, How::kSignal, "", SIGSYS, "signal 31"},
      {"SIGTRAP at a key wait", Where::kKeyWait, How::kSignal, "", SIGTRAP, "signal 5"},
      {"SIGRTMIN at a key wait", Where::kKeyWait, How::kSignal, "", SIGRTMIN,
       "signal " + std::to_string(SIGRTMIN)},
      {"SIGRTMAX at a line prompt", Where::kItemPrompt, How::kSignal, "", SIGRTMAX,
       "signal " + std::to_string(SIGRTMAX)},
      // A reader that leaves ends nothing: the session goes on and saves.
      {"output closed at a key wait", Where::kKeyWait, How::kClosePipeThenSave, "k", 0, "exit 0"},
      {"Ctrl-Z at a key wait, then fg", Where::kKeyWait, How::kStopThenResume, "Ctrl-Z", 0,
       "exit 0"},
      {"Ctrl-Z at a line prompt, then fg", Where::kItemPrompt, How::kStopThenResume, "Ctrl-Z", 0,
       "exit 0"},
      // Nothing can catch this stop; the shell puts its own mode back, and
      // the key mode has to come back with fg.
      {"SIGSTOP at a key wait, then fg", Where::kKeyWait, How::kStopThenResume, "", SIGSTOP,
       "exit 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession session;
    SessionOptions options;
    options.outputToPipe = (c.how == How::kClosePipeThenSave);
    START_OR_SKIP(session, {SETUP_BINARY}, directory, options);
    if (c.where == Where::kKeyWait) {
      ASSERT_NO_FATAL_FAILURE(reachKeyWait(session));
    } else {
      ASSERT_TRUE(session.waitForOutput(kItemPromptText));
      ASSERT_TRUE(session.waitForKeyMode(false));
    }
    EXPECT_FALSE(c.where == Where::kKeyWait && sameMode(session.foundMode, session.mode()));
    switch (c.how) {
      case How::kFinish:
        ASSERT_NO_FATAL_FAILURE(finishFromKeyWait(session));
        break;
      case How::kType:
        session.type(terminalBytes(c.typed));
        break;
      case How::kSignal:
        session.signalProgram(c.signalNumber);
        break;
      case How::kClosePipeThenSave:
        session.closeOutputPipe();
        session.type(terminalBytes(c.typed));
        ASSERT_TRUE(session.waitForKeyMode(false));
        session.type("6\n");
        ASSERT_TRUE(session.waitForKeyMode(true));
        session.type("y");
        break;
      case How::kStopThenResume: {
        if (*c.typed) session.type(terminalBytes(c.typed));
        else session.signalProgram(c.signalNumber);
        ShellReport stopped;
        ASSERT_TRUE(session.waitForReport(&stopped));
        ASSERT_EQ('s', stopped.kind);
        if (c.signalNumber == SIGSTOP) session.setMode(session.foundMode);
        EXPECT_EQ(describeMode(session.foundMode), describeMode(session.mode())) << "while stopped";
        session.resume();
        // The wait under way goes on as before.
        if (c.where == Where::kKeyWait) {
          ASSERT_TRUE(session.waitForKeyMode(true));
          ASSERT_NO_FATAL_FAILURE(finishFromKeyWait(session));
        } else {
          ASSERT_TRUE(session.waitForKeyMode(false));
          ASSERT_NO_FATAL_FAILURE(finishFromItemPrompt(session, false));
        }
        break;
      }
    }
    EXPECT_EQ(c.end, session.waitForEnd());
    EXPECT_EQ(describeMode(session.foundMode), describeMode(session.mode()));
    EXPECT_EQ(c.how == How::kClosePipeThenSave, std::filesystem::remove(directory + "/ZELK.ENV"));
  }
}

TEST_F(TerminalTest, HangupEndsTheProgramInsteadOfSpinning) {
  for (bool atKeyWait : {true, false}) {
    SCOPED_TRACE(atKeyWait ? "at a key wait" : "at the item prompt, after a change");
    TerminalSession session;
    SessionOptions options;
    options.ignoreHangup = true;  // so it meets the end of input, not the signal
    START_OR_SKIP(session, {SETUP_BINARY}, directory, options);
    ASSERT_NO_FATAL_FAILURE(reachKeyWait(session));
    if (!atKeyWait) {
      session.type("k");
      ASSERT_TRUE(session.waitForOutput(kItemPromptText));
      ASSERT_TRUE(session.waitForKeyMode(false));
    }
    session.hangUp();
    session.signalProgram(SIGHUP);  // passed on by the shell, and ignored under nohup
    // Unlike Ctrl-D, a hangup ends the keys as well as the lines: the item
    // prompt meets the end of input, and the save question takes it as no.
    EXPECT_EQ("exit 0", session.waitForEnd());
    EXPECT_FALSE(std::filesystem::exists(directory + "/ZELK.ENV"));
  }
}

std::string savedBy(const std::string& script) {
  std::string directory = makeTempDirectory();
  runProgram(directory, script);
  std::string saved = readFileBytes(directory + "/ZELK.ENV");
  removeDirectory(directory);
  return saved;
}

// A settings file with the jogbox port away from base + 16, and the same
// with it back there, as scripted runs through a pipe leave them.
const char* const kJogboxAt378 = "4\n378\n6\ny";
const char* const kJogboxAt316 = "4\n378\n4\n316\n6\ny";

// Neither Ctrl-D, nor a byte from a key or a file, nor the shell's job
// control takes the session from the operator or the terminal; and what
// the screen shows of the file and its changes is what the file holds.
TEST_F(TerminalTest, SessionEndsAsTheOperatorDecides) {
  struct Case {
    const char* name;
    const char* savedFirst;  // a scripted run through a pipe leaves ZELK.ENV first
    mode_t mode;             // then given this mode, where not 0
    SessionOptions options;
    bool tostop;             // the terminal stops background jobs that write to it
    const char* input;       // standard input from a file with this, for options.inputPath
    std::vector<SessionStep> steps;
    std::string end;
    const char* savedLike;   // ZELK.ENV after is what this script saves; nullptr: none
    std::string neverOnScreen;
  };
  SessionOptions background;
  background.background = true;
  background.outputToPipe = true;
  const Case cases[] = {
      // The keyboard is still there: only the lines end.
      {"Ctrl-D at the path prompt, then y saves",
       nullptr,
       0,
       {},
       false,
       nullptr,
       join({kToItemPrompt,
             {line("3"), waitLine(kPathPrompt), key("Ctrl-D"), waitKey(kSaveQuestion), key("y"),
              waitText("y\n" + kSaving)}}),
       "exit 0",
       kChangedScript,
       ""},
      // Echoed, ESC would take the C of CHANGES into an escape sequence.
      {"ESC at the save question echoes nothing",
       nullptr,
       0,
       {},
       false,
       nullptr,
       join({kToItemPrompt,
             {line("6"), waitKey(""), key("Escape"), waitText(kSaveQuestion + "\n" + kNotSaved)}}),
       "exit 0",
       nullptr,
       "\x1b"},
      {"a path with ESC and BEL shows ? for each",
       "3\nC:\\\x1b]0;owned\x07\\*.*\n6\ny",
       0,
       {},
       false,
       nullptr,
       {waitText(kMenuPath + "C:\\?]0;owned?\\*.*\n"), waitLine(kItemPromptText), line("6"),
        waitText(kNoChanges)},
       "exit 0",
       "3\nC:\\\x1b]0;owned\x07\\*.*\n6\ny",
       "\x1b"},
      // printf '4\n5\n' | zelk-setup > out & : its beep must not stop it.
      {"a background run under tostop ends by itself",
       nullptr,
       0,
       background,
       true,
       "4\n5\n",
       {waitText(kNotSaved)},
       "exit 0",
       nullptr,
       "\a"},
      // A jogbox port set by hand, then the base address typed as it was,
      // which moves the port to base + 16: the change is asked about.
      {"a retyped base address that moves the jogbox port is a change",
       kJogboxAt378,
       0,
       {},
       false,
       nullptr,
       {waitLine(kItemPromptText), line("4"), waitLine(kJogboxPrompt), line("378"),
        waitLine(kItemPromptText), line("1"), waitLine(kBasePrompt), line("300"),
        waitKey(kHitAnyKey), key("k"), waitText(kMenuJog + "316" + kHexadecimal + "\n"),
        waitLine(kItemPromptText), line("6"), waitKey(kSaveQuestion), key("y"),
        waitText("y\n" + kSaving)},
       "exit 0",
       kJogboxAt316,
       ""},
      // Shown as it is (as root too, whom only the mode's write bits stop);
      // the save fails and says so.
      {"a read-only file is shown and kept",
       kJogboxAt378,
       0444,
       {},
       false,
       nullptr,
       {waitText(kReadOnly), waitText(kMenuJog + "378" + kHexadecimal + "\n"),
        waitLine(kItemPromptText), line("4"), waitLine(kJogboxPrompt), line("316"),
        waitLine(kItemPromptText), line("6"), waitKey(kSaveQuestion), key("y"),
        waitText("y\n" + kSaving + kSaveFailed)},
       "exit 1",
       kJogboxAt378,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rowDirectory = makeTempDirectory();
    std::string inputDirectory = makeTempDirectory();
    if (c.savedFirst) runProgram(rowDirectory, c.savedFirst);
    if (c.mode) {
      ASSERT_EQ(0, chmod((rowDirectory + "/ZELK.ENV").c_str(), c.mode));
    }
    SessionOptions options = c.options;
    if (c.input) {
      options.inputPath = inputDirectory + "/input";
      writeFileBytes(options.inputPath, c.input);
    }
    TerminalSession session;
    if (!session.usable()) GTEST_SKIP() << session.whyNot();
    if (c.tostop) {
      struct termios mode = session.mode();
      mode.c_lflag |= TOSTOP;
      session.setMode(mode);
      session.foundMode = session.mode();
    }
    ASSERT_TRUE(session.start({SETUP_BINARY}, rowDirectory, options));
    EXPECT_TRUE(takeSteps(session, c.steps));
    EXPECT_EQ(c.end, session.waitForEnd());
    EXPECT_EQ(describeMode(session.foundMode), describeMode(session.mode()));
    if (c.savedLike) {
      EXPECT_EQ(savedBy(c.savedLike), readFileBytes(rowDirectory + "/ZELK.ENV"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(rowDirectory + "/ZELK.ENV"));
    }
    if (!c.neverOnScreen.empty()) {
      EXPECT_EQ(std::string::npos, session.screen.find(c.neverOnScreen))
          << testing::PrintToString(session.screen);
    }
    removeDirectory(rowDirectory);
    removeDirectory(inputDirectory);
  }
}

// The key sessions of every system's table that a terminal plays, with
// standard output the terminal, then a pipe: the end and the file are the
// native build's for the same steps, a pipe takes the native dialogue, and
// the screen shows it with each line's echo behind its prompt and nothing
// more, so that a key the terminal echoes into a line is seen.
TEST_F(TerminalTest, KeySessionsGiveTheNativeDialogueAndFile) {
  for (const KeySession& s : keySessions()) {
    if (!(s.systems & kTerminal)) continue;
    for (bool outputToPipe : {false, true}) {
      SCOPED_TRACE(std::string(s.what) + (outputToPipe ? ", output a pipe" : ", output on screen"));
      std::string rowDirectory = makeTempDirectory();
      std::string nativeDirectory = makeTempDirectory();
      if (s.startScript) {
        runNativeProgram(rowDirectory, s.startScript);
        runNativeProgram(nativeDirectory, s.startScript);
      }
      ProgramRun native = runNativeProgram(nativeDirectory, nativeInput(s.steps));
      TerminalSession session;
      SessionOptions options;
      options.outputToPipe = outputToPipe;
      START_OR_SKIP(session, {SETUP_BINARY}, rowDirectory, options);
      EXPECT_TRUE(takeSteps(session, s.steps));
      EXPECT_EQ("exit " + std::to_string(native.exitStatus), session.waitForEnd());
      session.pause(50);  // whatever the terminal and the pipe still hold
      if (outputToPipe) {
        EXPECT_EQ(native.output, session.pipedOutput);
      } else {
        EXPECT_EQ(screenRows(withCrLf(consoleScreen(native.output, s.steps))),
                  screenRows(session.screen))
            << testing::PrintToString(session.screen);
      }
      EXPECT_EQ(describeMode(session.foundMode), describeMode(session.mode()));
      EXPECT_EQ(directoryEntries(nativeDirectory), directoryEntries(rowDirectory));
      EXPECT_EQ(readFileBytes(nativeDirectory + "/ZELK.ENV"),
                readFileBytes(rowDirectory + "/ZELK.ENV"));
      removeDirectory(rowDirectory);
      removeDirectory(nativeDirectory);
    }
  }
}

// The program in its PATH, or "".
std::string findProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type colon = folders.find(':', start);
    std::string folder = folders.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

// strace holds the save's first fsync for a second, so that Ctrl-C, or any
// other signal that ends the program, comes in the middle of the save: it
// must act only once the save is over and its result line is out, and leave
// no temporary file. Where ZELK.ENV appears during a first save, the save
// fails, and says so before Ctrl-C ends it.
TEST_F(TerminalTest, CtrlCDuringTheSaveActsOnceTheResultIsOut) {
  std::string strace = findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "SKIPPED: no strace to slow the save with";
  const std::string delay = "inject=fsync:delay_enter=1000000:when=1";
  std::string check = strace + " -o /dev/null -e trace=fsync -e " + delay + " true >/dev/null 2>&1";
  if (system(check.c_str()) != 0) GTEST_SKIP() << "SKIPPED: strace cannot trace here";
  struct Case {
    const char* name;
    int signalNumber;  // 0: Ctrl-C typed
    bool nameAppears;
  };
  const Case cases[] = {
      {"Ctrl-C, nothing in the way", 0, false},
      {"Ctrl-C, ZELK.ENV appears during the save", 0, true},
      {"SIGIO", SIGIO, false},
      {"SIGSTKFLT", SIGSTKFLT, false},
      {"SIGRTMIN", SIGRTMIN, false},
      {"SIGRTMAX", SIGRTMAX, false},
      {"SIGSYS", SIGSYS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rowDirectory = makeTempDirectory();
    TerminalSession session;
    START_OR_SKIP(session,
                  {strace, "-o", "/dev/null", "-e", "trace=fsync", "-e", delay, SETUP_BINARY},
                  rowDirectory);
    ASSERT_TRUE(takeSteps(session, join({kToItemPrompt,
                                          {line("6"), waitKey(""), key("y"), waitText(kSaving)}})));
    session.pause(300);  // into the held fsync
    ASSERT_EQ(std::vector<std::string>{}, directoryEntries(rowDirectory))
        << "the save was over before the signal";
    if (c.nameAppears) writeFileBytes(rowDirectory + "/ZELK.ENV", "another's");
    if (c.signalNumber == 0) session.type(terminalBytes("Ctrl-C"));
    else ASSERT_TRUE(session.signalTracedProgram(c.signalNumber));
    EXPECT_EQ("signal " + std::to_string(c.signalNumber ? c.signalNumber : SIGINT),
              session.waitForEnd());
    session.pause(50);  // whatever the terminal still holds
    EXPECT_EQ(c.nameAppears,
              session.screen.find(shownText(session, kSaveFailed)) != std::string::npos)
        << testing::PrintToString(session.screen);
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(rowDirectory));
    EXPECT_EQ(c.nameAppears ? "another's" : savedBy(kChangedScript),
              readFileBytes(rowDirectory + "/ZELK.ENV"));
    EXPECT_EQ(describeMode(session.foundMode), describeMode(session.mode()));
    removeDirectory(rowDirectory);
  }
}

// Started with standard output closed, the program must not put the
// dialogue on the terminal that its bell opens.
TEST_F(TerminalTest, ClosedStandardOutputStaysOffTheTerminal) {
  TerminalSession session;
  SessionOptions options;
  options.outputClosed = true;
  START_OR_SKIP(session, {SETUP_BINARY}, directory, options);
  // Nothing shows when the prompt is up, and a line typed before it is
  // dropped.
  ASSERT_TRUE(session.waitForRead());
  session.type("\n");  // an empty entry beeps
  session.pause(300);
  ASSERT_TRUE(session.waitForRead());
  session.type("6\n");
  EXPECT_EQ("exit 0", session.waitForEnd());
  session.pause(50);
  EXPECT_EQ(1, std::count(session.screen.begin(), session.screen.end(), '\a'));
  EXPECT_EQ(std::string::npos, session.screen.find(kItemPromptText))
      << testing::PrintToString(session.screen);
}

// Left so by some other program: a read that finds nothing yet is no end.
TEST_F(TerminalTest, NonBlockingInputIsWaitedFor) {
  TerminalSession session;
  if (!session.usable()) GTEST_SKIP() << session.whyNot();
  session.makeInputNonBlocking();
  ASSERT_TRUE(session.start({SETUP_BINARY}, directory));
  ASSERT_NO_FATAL_FAILURE(reachKeyWait(session));
  ASSERT_NO_FATAL_FAILURE(finishFromKeyWait(session));
  EXPECT_EQ("exit 0", session.waitForEnd());
}

// The console's key reads through the probe, which prints each code it gets.
TEST_F(TerminalTest, EachKeyGivesItsCodesAndNoByteOfItIsLeftOver) {
  struct Case {
    std::string typed;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"\x1b[A", {0, 72}},   {"\x1bOA", {0, 72}},  {"\x1b[[A", {0, 59}},   {"\x1bOP", {0, 59}},
      {"\x1b[24~", {0, 134}}, {"\x1b[3~", {0, 83}}, {"\x1b[1;5C", {0, 77}}, {"\x1b[6~", {0, 81}},
      {"\r", {13}},          {"\x1b", {27}},        {"\x1bx", {27}},       {"\x1b[25~", {27}},
      {"\x1b\x1b[B", {27}},  {"q", {113}},          {"\xe9", {233}},       {"\x04", {4}},
  };
  std::string calls;
  for (const Case& c : cases) calls.append(c.codes.size(), 'k');
  calls += 'l';
  TerminalSession session;
  START_OR_SKIP(session, {KEY_PROBE_BINARY, calls}, directory);
  ASSERT_TRUE(session.waitForKeyMode(true));
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    // One key at a time: a lone Escape is told apart by what does not follow it.
    session.type(c.typed);
    std::string codes;
    for (int code : c.codes) codes += "key " + std::to_string(code) + "\r\n";
    ASSERT_TRUE(session.waitForOutput(codes));
    expected += codes;
  }
  ASSERT_TRUE(session.waitForKeyMode(false));
  session.type("abc\n");
  ASSERT_TRUE(session.waitForOutput("line [abc]\r\n"));
  // Nothing echoed but the line, and no byte of a key in it.
  EXPECT_EQ(expected + "abc\r\nline [abc]\r\n", session.screen);
  EXPECT_EQ("exit 0", session.waitForEnd());
}

TEST_F(TerminalTest, FlushDropsTheSecondCodeAndTheKeysAfterIt) {
  for (const char* typed : {"\x1b[A", "\x1b[Axy"}) {
    SCOPED_TRACE(testing::PrintToString(typed));
    TerminalSession session;
    START_OR_SKIP(session, {KEY_PROBE_BINARY, "kwfkw"}, directory);
    ASSERT_TRUE(session.waitForKeyMode(true));
    session.type(typed);
    ASSERT_TRUE(session.waitForOutput("key 0\r\nwaiting 1\r\nflushed\r\n"));
    session.type("q");
    ASSERT_TRUE(session.waitForOutput("key 113\r\nwaiting 0\r\n"));
    EXPECT_EQ("exit 0", session.waitForEnd());
  }
}

// Where no shell does job control, the kernel drops the stop; the key wait
// must still be one, not a line read with echo.
TEST_F(TerminalTest, CtrlZThatStopsNothingLeavesTheKeyWaitAsItWas) {
  TerminalSession session;
  SessionOptions options;
  options.orphaned = true;
  START_OR_SKIP(session, {KEY_PROBE_BINARY, "kk"}, directory, options);
  ASSERT_TRUE(session.waitForKeyMode(true));
  session.type(terminalBytes("Ctrl-Z"));
  session.pause(100);  // time for the stop handler to come and go
  ASSERT_TRUE(session.waitForKeyMode(true));
  session.type("q");
  ASSERT_TRUE(session.waitForOutput("key 113\r\n"));
  session.type("r");
  ASSERT_TRUE(session.waitForOutput("key 114\r\n"));
  EXPECT_EQ("key 113\r\nkey 114\r\n", session.screen);
  EXPECT_EQ("exit 0", session.waitForEnd());
}

}  // namespace
