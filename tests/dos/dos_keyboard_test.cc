// ZELKSET.COM in DOSBox where a redirected run cannot take it:
//  - at the keyboard: DOSBox in an X server of its own (Xvfb), keys typed
//    into its window with xdotool, standard output redirected to a file
//    that must hold exactly the native build's dialogue for the same session;
//  - saving on real FAT floppies made by mkfs.fat: a full one and a
//    read-only ZELK.ENV;
//  - run from the floppy image zelkset.img that the DOS build makes;
//  - the screenshot of the utility in DOSBox, compared with the one that
//    README.md shows.
// Every process is started here and ended by its id; every step has a
// deadline, and a wait whose output goes another way shows the difference.
//
// Needs DOSBox, Xvfb, xdotool, xwd, ImageMagick, mtools and dosfstools
// (.ci/dos-interactive.sh installs them). ZELK_DOS_SCREENSHOT names the file
// for the screenshot; naming doc/zelkset-dosbox.png, the one README.md shows,
// makes that one again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/key_names.h"
#include "tests/key_sessions.h"
#include "tests/program_runner.h"
#include "tests/screens.h"
#include "tests/session_steps.h"

namespace {

constexpr int kToolDeadlineMs = 20000;
constexpr int kWaitDeadlineMs = 10000;  // for the program to reach a prompt
constexpr int kEndDeadlineMs = 10000;   // for DOSBox to end after the last step
constexpr int kSessionDeadlineS = 40;   // for a whole DOSBox start, in the runner
constexpr int kPollMs = 50;
constexpr int kCursorPixels = 16;  // the blinking cursor's share of a screen change

void pause(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// Control characters shown, so that a CR, a Ctrl-Z or a heart cannot hide.
std::string visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Where two texts part, with a little of what came before.
std::string difference(const std::string& expected, const std::string& got) {
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  size_t from = at > 120 ? at - 120 : 0;
  std::ostringstream text;
  text << "they part at byte " << at << " of " << expected.size() << " expected, "
       << got.size() << " got\n--- expected from byte " << from << ":\n"
       << visible(expected.substr(from, at - from + 200)) << "\n--- got from byte " << from
       << ":\n"
       << visible(got.substr(from, at - from + 200)) << "\n";
  return text.str();
}

// --- processes ----------------------------------------------------------------

// One program of this machine, its output and errors collected, killed at
// the deadline.
ChildRun runTool(const std::vector<std::string>& argv, int deadlineMs = kToolDeadlineMs) {
  Command command;
  command.argv = argv;
  command.deadlineMs = deadlineMs;
  ChildRun run = runCommand(command);
  if (run.timedOut) {
    run.output += "\n(killed at its deadline of " + std::to_string(deadlineMs) + " ms)";
  }
  return run;
}

// The processes of the session that pid leads, zombies aside.
std::vector<pid_t> sessionProcesses(pid_t leader) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFileBytes(entry.path() / "stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent, group, session;
    if (!(fields >> state >> parent >> group >> session)) continue;
    if (session == leader && state != "Z") found.push_back(std::stoi(name));
  }
  return found;
}

// A DOSBox start through tests/dos/run_dosbox.sh, in a session of its own:
// the runner, its timeout (a process group of its own) and DOSBox.
class DosBoxSession {
 public:
  DosBoxSession() = default;
  DosBoxSession(const DosBoxSession&) = delete;
  DosBoxSession& operator=(const DosBoxSession&) = delete;
  ~DosBoxSession() { stop(); }

  void start(const std::string& folder, const std::vector<std::string>& commands, bool windowed,
             const std::string& work, int cyclesPerMs = 0) {
    leader = fork();
    if (leader != 0) return;
    setsid();
    int nothing = open("/dev/null", O_RDWR);
    int log = open((work + "/dosbox-runner.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(nothing, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    setenv("TMPDIR", work.c_str(), 1);
    setenv("DOSBOX_TIMEOUT", std::to_string(kSessionDeadlineS).c_str(), 1);
    setenv("DOSBOX_LOG", (work + "/dosbox.log").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string conf;
    if (windowed) {
      setenv("SDL_VIDEODRIVER", "x11", 1);
      // Each write of the program reaches the host file at once (see
      // tests/dos/unbuffered_files.cc).
      setenv("LD_PRELOAD", UNBUFFERED_FILES, 1);
      conf = "[sdl]\noutput=surface\nwindowresolution=original\n[render]\nframeskip=0\n"
             "aspect=false\n";
    } else {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    if (cyclesPerMs > 0) conf += "[cpu]\ncycles=fixed " + std::to_string(cyclesPerMs) + "\n";
    setenv("DOSBOX_CONF", conf.c_str(), 1);
    std::vector<std::string> argv = {"bash", DOSBOX_RUNNER, folder};
    argv.insert(argv.end(), commands.begin(), commands.end());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp("bash", args.data());
    _exit(127);
  }

  // True when the runner ended by itself within the deadline, with status 0.
  bool awaitEnd(int deadlineMs) {
    long long deadline = nowMs() + deadlineMs;
    while (leader > 0) {
      int status;
      if (waitpid(leader, &status, WNOHANG) == leader) {
        pid_t ended = leader;
        leader = -1;
        killAll(ended);  // whatever of the session is left
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      if (nowMs() > deadline) {
        stop();
        return false;
      }
      pause(kPollMs);
    }
    return false;
  }

  // Waits until DOSBox is gone, so that the next session's window is the
  // only one. DOSBox may sit on a SIGTERM, so a SIGKILL follows.
  void stop() {
    if (leader <= 0) return;
    killAll(leader);
    waitpid(leader, nullptr, 0);
    leader = -1;
  }

 private:
  static void killAll(pid_t session) {
    for (pid_t pid : sessionProcesses(session)) kill(pid, SIGTERM);
    for (int i = 0; i < 20 && !sessionProcesses(session).empty(); ++i) pause(100);
    for (pid_t pid : sessionProcesses(session)) kill(pid, SIGKILL);
    for (int i = 0; i < 50 && !sessionProcesses(session).empty(); ++i) pause(20);
  }
  pid_t leader = -1;
};

// --- the X server -------------------------------------------------------------

pid_t xServer = -1;

std::string missingTools() {
  std::string missing;
  for (const char* tool : {"dosbox", "Xvfb", "xdotool", "xwd", "convert", "compare", "mcopy",
                           "mdir", "mattrib", "mkfs.fat", "fsck.fat"}) {
    if (runTool({"sh", "-c", std::string("command -v ") + tool}).exitStatus != 0) {
      missing += std::string(missing.empty() ? "" : " ") + tool;
    }
  }
  return missing;
}

// Xvfb on a display that it picks itself (-displayfd), for the whole run.
class XServer : public testing::Environment {
 public:
  void SetUp() override {
    std::string path = std::string(getenv("PATH") ? getenv("PATH") : "") + ":/usr/sbin:/sbin";
    setenv("PATH", path.c_str(), 1);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::string missing = missingTools();
    if (!missing.empty()) {
      problem = "not installed: " + missing;
      return;
    }
    int display[2];
    if (pipe(display) != 0) return;
    xServer = fork();
    if (xServer == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the tests, however they end
      int nothing = open("/dev/null", O_RDWR);
      dup2(nothing, STDIN_FILENO);
      dup2(nothing, STDOUT_FILENO);
      dup2(nothing, STDERR_FILENO);
      close(display[0]);
      std::string fd = std::to_string(display[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(display[1]);
    std::string number;
    long long deadline = nowMs() + kToolDeadlineMs;
    while (number.find('\n') == std::string::npos && nowMs() < deadline) {
      struct pollfd stream = {display[0], POLLIN, 0};
      if (poll(&stream, 1, 100) <= 0) continue;
      char c;
      if (read(display[0], &c, 1) != 1) break;
      number += c;
    }
    close(display[0]);
    if (number.find('\n') == std::string::npos) {
      problem = "Xvfb did not give its display";
      return;
    }
    number.erase(number.find('\n'));
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    if (xServer > 0) {
      kill(xServer, SIGTERM);
      waitpid(xServer, nullptr, 0);
    }
  }
  static std::string problem;
};
std::string XServer::problem;

// --- the window and its keys ----------------------------------------------------

std::string awaitWindow() {
  ChildRun found = runTool({"xdotool", "search", "--sync", "--name", "^DOSBox"});
  std::string window = found.output.substr(0, found.output.find('\n'));
  if (found.exitStatus != 0 || window.empty() ||
      window.find_first_not_of("0123456789") != std::string::npos) {
    return "";
  }
  runTool({"xdotool", "windowfocus", "--sync", window}, 5000);
  return window;
}

// The keysym that types a character or names a key.
std::string keysym(const std::string& name) {
  std::string found = keysymOf(name);
  if (found.empty()) ADD_FAILURE() << "no keysym for key \"" << name << "\"";
  return found;
}

// The keys of the steps since the last wait go in one xdotool call with no
// pause between them, so that keys typed ahead reach DOSBox together.
// DOSBox takes a key pressed again with no pause between as one press, so a
// key that repeats the one before it (the 0s of 300) starts a call of its own.
bool typeKeys(const std::vector<std::string>& keys) {
  const std::vector<std::string> start = {"xdotool", "key", "--delay", "0"};
  std::vector<std::string> argv = start;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0 && keys[i] == keys[i - 1]) {
      if (runTool(argv).exitStatus != 0) return false;
      argv = start;
    }
    argv.push_back(keys[i]);
  }
  return argv.size() == start.size() || runTool(argv).exitStatus == 0;
}

// --- pictures of the screen -----------------------------------------------------

bool shoot(const std::string& window, const std::string& picture) {
  std::string dump = picture + ".xwd";
  bool shot = runTool({"xwd", "-silent", "-id", window, "-out", dump}).exitStatus == 0 &&
              runTool({"convert", "xwd:" + dump, "png:" + picture}).exitStatus == 0;
  unlink(dump.c_str());
  return shot;
}

long pixelsApart(const std::string& one, const std::string& other) {
  ChildRun compared = runTool({"compare", "-metric", "AE", one, other, "null:"});
  try {
    return std::stol(compared.output);
  } catch (...) {
    return 999999;
  }
}

// Waits for the screen to differ from picture by more than the cursor, then
// to hold still (but for the cursor) for about a second, which outlasts a
// beep; picture then shows that screen. Gives what went wrong, or "".
std::string awaitScreen(const std::string& window, const std::string& picture) {
  std::string shot = picture + ".new.png", next = picture + ".next.png";
  long long deadline = nowMs() + kWaitDeadlineMs;
  while (!shoot(window, shot) || pixelsApart(picture, shot) <= kCursorPixels) {
    if (nowMs() > deadline) return "the screen did not change in 10 s";
    pause(100);
  }
  for (int still = 0; still < 4;) {
    if (nowMs() > deadline) return "the screen did not settle in 10 s";
    pause(200);
    if (!shoot(window, next)) continue;
    still = pixelsApart(shot, next) <= kCursorPixels ? still + 1 : 0;
    std::filesystem::rename(next, shot);
  }
  std::filesystem::rename(shot, picture);
  return "";
}

// --- disks ------------------------------------------------------------------------

// The files that the harness puts beside the program's own.
bool isHarnessFile(const std::string& name) {
  for (const char* harness : {"ERRLEVEL.TXT", "IN.TXT", "OUT.TXT", "ZELKSET.COM", "FLOPPY.IMG",
                              "ZELKSET.IMG"}) {
    if (name == harness) return true;
  }
  return false;
}

std::vector<std::string> programFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : directoryEntries(folder)) {
    if (!isHarnessFile(name)) names.push_back(name);
  }
  return names;
}

long freeBytes(const std::string& floppy) {
  ChildRun listing = runTool({"mdir", "-i", floppy, "::"});
  size_t at = listing.output.find(" bytes free");
  if (at == std::string::npos) return -1;
  size_t from = listing.output.rfind('\n', at);
  std::string number;
  for (char c : listing.output.substr(from + 1, at - from - 1)) {
    if (isdigit(static_cast<unsigned char>(c))) number += c;
  }
  return number.empty() ? -1 : std::stol(number);
}

// The old settings file: what the native build saves for script (the
// defaults with the jogbox at 378, unless another is given).
std::string oldSettingsFile(const char* script = kJogboxAt378Script) {
  static std::map<std::string, std::string> saved;
  std::string& bytes = saved[script];
  if (bytes.empty()) {
    std::string directory = makeTempDirectory();
    runNativeProgram(directory, script);
    bytes = readFileBytes(directory + "/ZELK.ENV");
    removeDirectory(directory);
  }
  return bytes;
}

// --- sessions -----------------------------------------------------------------------

enum class Disk {
  kFolder,          // C: is a folder of this machine; the program runs there
  kFullFloppy,      // a mkfs.fat floppy in A:, every cluster taken, ZELK.ENV on it
  kReadOnlyFloppy,  // a mkfs.fat floppy in A: with a read-only ZELK.ENV
  kImage,           // zelkset.img in A:, the program run from there in C:
};

enum class Ending {
  kAsNative,     // the native build's dialogue, exit status and file
  kSaveFails,    // that dialogue and the error line, errorlevel 1, the old file kept
  kInterrupted,  // ends where the last wait stood, errorlevel 1, the old file kept
  kSavedThenInterrupted,  // the native build's dialogue and file, then errorlevel 1
};

struct DosSession {
  const char* what;
  Disk disk;
  bool oldFile;   // ZELK.ENV at the start; else none
  bool keyboard;  // typed into DOSBox's window; else standard input is IN.TXT
  std::vector<SessionStep> steps;
  Ending ending;
  std::string dosVersion = "";  // what DOSBox reports, as "3 20"; empty: its own
  int cyclesPerMs = 0;          // DOSBox's processor speed; 0: as fast as it goes
  const char* oldScript = kJogboxAt378Script;  // the old file: what the native build saves for it
};

std::string dosLineEnds(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The dialogue of the native build, with DOS's line ends, up to each wait's
// text: what OUT.TXT must hold at that wait. False with a failure when the
// native build never shows a text waited for.
bool expectedAtWaits(const std::string& dosText, const std::vector<SessionStep>& steps,
                     std::vector<std::string>* prefixes) {
  size_t at = 0;
  for (const SessionStep& step : steps) {
    if (!isWait(step)) continue;
    std::string text = dosLineEnds(step.text);
    size_t found = dosText.find(text, at);
    if (found == std::string::npos) {
      ADD_FAILURE() << "the native build never shows \"" << step.text << "\" after byte " << at
                    << "; its dialogue:\n"
                    << visible(dosText);
      return false;
    }
    at = found + text.size();
    prefixes->push_back(dosText.substr(0, at));
  }
  return true;
}

// Waits until the file holds exactly expected: the program has printed the
// dialogue up to its prompt and waits there. Output only grows, so a file
// that is no longer on the way to expected fails at once.
std::string awaitOutput(const std::string& path, const std::string& expected) {
  long long deadline = nowMs() + kWaitDeadlineMs;
  for (;;) {
    std::string got = readFileBytes(path);
    if (got == expected) return "";
    if (got.size() > expected.size() || expected.compare(0, got.size(), got) != 0) {
      return "the output went another way; " + difference(expected, got);
    }
    if (nowMs() > deadline) {
      return "the program did not reach the wait in 10 s; " + difference(expected, got);
    }
    pause(kPollMs);
  }
}

bool onFloppy(const DosSession& s) {
  return s.disk == Disk::kFullFloppy || s.disk == Disk::kReadOnlyFloppy;
}

// What the native build makes of a session's keys, which the DOS side must
// make of them too.
struct NativeSide {
  std::string input;                 // the keys as its standard input
  int exitStatus = -1;
  std::string output;                // what OUT.TXT must hold at the end, DOS line ends
  std::vector<std::string> atWaits;  // and at each wait
};

// The commands that DOSBox runs: the disk put in A:, then the program with
// its output to C:\OUT.TXT and, unless it is typed at, its input from
// C:\IN.TXT.
std::vector<std::string> dosCommands(const DosSession& s) {
  std::vector<std::string> commands;
  if (!s.dosVersion.empty()) commands.push_back("VER SET " + s.dosVersion);
  std::string program = "ZELKSET.COM";
  if (onFloppy(s)) {
    commands.insert(commands.end(), {"IMGMOUNT A C:\\FLOPPY.IMG -t floppy", "A:"});
    program = "C:\\ZELKSET.COM";
  } else if (s.disk == Disk::kImage) {
    commands.push_back("IMGMOUNT A C:\\ZELKSET.IMG -t floppy");
    program = "A:\\ZELKSET.COM";
  }
  commands.push_back(program + (s.keyboard ? "" : " < C:\\IN.TXT") + " > C:\\OUT.TXT");
  return commands;
}

class DosKeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!XServer::problem.empty()) GTEST_SKIP() << "DOSBox keyboard tests: " << XServer::problem;
    work = makeTempDirectory();
  }
  void TearDown() override {
    if (!work.empty()) removeDirectory(work);
  }

  // Runs one session, in steps; failures are reported through gtest.
  void run(const DosSession& s);
  bool runNative(const DosSession& s, NativeSide* native);
  void setUpDisk(const DosSession& s, const std::string& input);
  void makeFloppy(const DosSession& s);
  void checkImage();
  void playKeys(const DosSession& s, const std::vector<std::string>& atWaits);
  void checkDialogue(const DosSession& s, const NativeSide& native);
  void checkSettingsFile(const DosSession& s);

  std::string work;
  // One session's: C: of DOSBox, the native build's folder, a folder for
  // what is copied out of a floppy, the floppy and the old settings file.
  std::string c, nativeFolder, a, floppy, old;
};

void DosKeyboardTest::run(const DosSession& s) {
  old = oldSettingsFile(s.oldScript);
  c = work + "/c";
  nativeFolder = work + "/native";
  a = work + "/a";
  floppy = c + "/FLOPPY.IMG";
  for (const std::string& folder : {c, nativeFolder, a}) {
    removeDirectory(folder);
    std::filesystem::create_directories(folder);
  }
  NativeSide native;
  if (!runNative(s, &native)) return;
  ASSERT_NO_FATAL_FAILURE(setUpDisk(s, native.input));

  DosBoxSession session;
  session.start(c, dosCommands(s), s.keyboard, work, s.cyclesPerMs);
  if (s.keyboard) {
    ASSERT_NO_FATAL_FAILURE(playKeys(s, native.atWaits));
    ASSERT_TRUE(session.awaitEnd(kEndDeadlineMs)) << "DOSBox did not end by itself in time";
  } else {
    ASSERT_TRUE(session.awaitEnd(kSessionDeadlineS * 1000 + kEndDeadlineMs))
        << "DOSBox did not end by itself in time";
  }

  ASSERT_NO_FATAL_FAILURE(checkDialogue(s, native));
  checkSettingsFile(s);
}

// The native build's side, with the file writable: a read-only one is shown
// as it is, under a line that says so. False, with a failure, when it never
// shows a text that the session waits for.
bool DosKeyboardTest::runNative(const DosSession& s, NativeSide* native) {
  if (s.oldFile) writeFileBytes(nativeFolder + "/ZELK.ENV", old);
  native->input = nativeInput(s.steps);
  ProgramRun nativeRun = runNativeProgram(nativeFolder, native->input);
  native->exitStatus = nativeRun.exitStatus;
  native->output = dosLineEnds(nativeRun.output);
  if (s.disk == Disk::kReadOnlyFloppy) native->output = dosLineEnds(kReadOnly) + native->output;
  if (s.ending == Ending::kSaveFails) native->output += dosLineEnds(kSaveFailed);
  return expectedAtWaits(native->output, s.steps, &native->atWaits);
}

// C: with the program, and the disk that the session names: a folder, a
// floppy or the image, with the old settings file where the session has one;
// the input in C:\IN.TXT unless the keys are typed.
void DosKeyboardTest::setUpDisk(const DosSession& s, const std::string& input) {
  std::filesystem::copy_file(DOS_SETUP_BINARY, c + "/ZELKSET.COM");
  if (onFloppy(s)) {
    ASSERT_NO_FATAL_FAILURE(makeFloppy(s));
  } else if (s.disk == Disk::kImage) {
    ASSERT_NO_FATAL_FAILURE(checkImage());
  }
  if (s.oldFile && !onFloppy(s)) writeFileBytes(c + "/ZELK.ENV", old);
  if (!s.keyboard) writeFileBytes(c + "/IN.TXT", input);
}

// A FAT floppy made by mkfs.fat with the old settings file on it, and every
// cluster taken (a new file gets a name but no byte of room) or the file
// read-only.
void DosKeyboardTest::makeFloppy(const DosSession& s) {
  ASSERT_EQ(0, runTool({"mkfs.fat", "-C", floppy, "1440"}).exitStatus);
  writeFileBytes(work + "/old.env", old);
  ASSERT_EQ(0, runTool({"mcopy", "-i", floppy, work + "/old.env", "::ZELK.ENV"}).exitStatus);
  if (s.disk == Disk::kFullFloppy) {
    writeFileBytes(work + "/filler", std::string(freeBytes(floppy), '\0'));
    ASSERT_EQ(0, runTool({"mcopy", "-i", floppy, work + "/filler", "::FILLER.BIN"}).exitStatus);
    ASSERT_EQ(0, freeBytes(floppy)) << "the floppy is not full";
  } else {
    ASSERT_EQ(0, runTool({"mattrib", "-i", floppy, "+r", "::ZELK.ENV"}).exitStatus);
  }
}

// The image, copied to C:, holds the program as built and a README.TXT in
// DOS text.
void DosKeyboardTest::checkImage() {
  std::filesystem::copy_file(DOS_SETUP_IMAGE, c + "/ZELKSET.IMG");
  ASSERT_EQ(0, runTool({"mcopy", "-n", "-i", c + "/ZELKSET.IMG", "::*.*", a + "/"}).exitStatus);
  EXPECT_EQ(readFileBytes(DOS_SETUP_BINARY), readFileBytes(a + "/ZELKSET.COM"))
      << "ZELKSET.COM on the image is not the one built";
  std::string readme = readFileBytes(a + "/README.TXT");
  EXPECT_FALSE(readme.empty()) << "no README.TXT on the image";
  for (size_t at = readme.find('\n'); at != std::string::npos; at = readme.find('\n', at + 1)) {
    if (at == 0 || readme[at - 1] != '\r') {
      ADD_FAILURE() << "README.TXT on the image has a line that does not end in CR LF";
      break;
    }
  }
}

// The session's keys typed into DOSBox's window, those between two waits
// together; at each wait, OUT.TXT must hold the native dialogue up to it.
void DosKeyboardTest::playKeys(const DosSession& s, const std::vector<std::string>& atWaits) {
  ASSERT_NE("", awaitWindow()) << "no DOSBox window";
  const std::string out = c + "/OUT.TXT";
  std::vector<std::string> keys;
  size_t wait = 0;
  for (const SessionStep& step : s.steps) {
    switch (step.kind) {
      case SessionStep::kLine:
        for (char ch : step.text) keys.push_back(keysym(std::string(1, ch)));
        keys.push_back(keysym("Enter"));
        break;
      case SessionStep::kKey:
        keys.push_back(keysym(step.text));
        break;
      case SessionStep::kWaitText:
      case SessionStep::kWaitKey:
      case SessionStep::kWaitLine:
        // The output is flushed when the program reads; DOS cannot show
        // more of a key wait than that.
        ASSERT_TRUE(typeKeys(keys)) << "xdotool could not type";
        keys.clear();
        std::string problem = awaitOutput(out, atWaits[wait]);
        if (!problem.empty()) {
          FAIL() << "at the wait for \"" << visible(step.text) << "\": " << problem;
        }
        ++wait;
        break;
    }
  }
  ASSERT_TRUE(typeKeys(keys)) << "xdotool could not type";
}

// OUT.TXT and the errorlevel: the native build's, or where the session
// ends otherwise, what that ending leaves.
void DosKeyboardTest::checkDialogue(const DosSession& s, const NativeSide& native) {
  std::string level = readFileBytes(c + "/ERRLEVEL.TXT");
  level.erase(level.find_last_not_of("\r\n") + 1);
  std::string got = readFileBytes(c + "/OUT.TXT");
  if (s.ending == Ending::kInterrupted) {
    ASSERT_FALSE(native.atWaits.empty());
    // Ended where it stood: nothing more of the dialogue, and no 0x03 or
    // ^C in the file; the ^C is an echo, on the screen.
    if (got != native.atWaits.back()) {
      ADD_FAILURE() << "the output: " << difference(native.atWaits.back(), got);
    }
    EXPECT_EQ("1", level) << "errorlevel";
  } else {
    if (got != native.output) ADD_FAILURE() << "the output: " << difference(native.output, got);
    EXPECT_EQ(s.ending == Ending::kAsNative ? std::to_string(native.exitStatus) : "1", level)
        << "errorlevel";
  }
}

// The settings file: as the native build left it, or as it was; and no file
// of a save left beside it. A floppy must also pass fsck.fat and keep a
// read-only ZELK.ENV read-only.
void DosKeyboardTest::checkSettingsFile(const DosSession& s) {
  std::string dosFolder = c;
  if (onFloppy(s)) {
    ChildRun check = runTool({"fsck.fat", "-n", floppy});
    EXPECT_EQ(0, check.exitStatus) << "fsck.fat finds the floppy damaged:\n" << check.output;
    removeDirectory(a);
    std::filesystem::create_directories(a);
    ASSERT_EQ(0, runTool({"mcopy", "-n", "-i", floppy, "::*.*", a + "/"}).exitStatus);
    unlink((a + "/FILLER.BIN").c_str());
    dosFolder = a;
    if (s.disk == Disk::kReadOnlyFloppy) {
      ChildRun attributes = runTool({"mattrib", "-i", floppy, "::ZELK.ENV"});
      size_t name = attributes.output.find("::/ZELK.ENV");
      EXPECT_TRUE(name != std::string::npos &&
                  attributes.output.substr(0, name).find('R') != std::string::npos)
          << "ZELK.ENV lost its read-only attribute: " << attributes.output;
    }
  }
  bool keepsOld = s.ending == Ending::kSaveFails || s.ending == Ending::kInterrupted;
  std::vector<std::string> wanted;
  if (keepsOld ? s.oldFile : std::filesystem::exists(nativeFolder + "/ZELK.ENV")) {
    wanted = {"ZELK.ENV"};
  }
  EXPECT_EQ(wanted, programFiles(dosFolder)) << "the files beside the program";
  if (!wanted.empty()) {
    std::string want = keepsOld ? old : readFileBytes(nativeFolder + "/ZELK.ENV");
    std::string have = readFileBytes(dosFolder + "/ZELK.ENV");
    if (have != want) ADD_FAILURE() << "ZELK.ENV: " << difference(want, have);
  }
}

// Line 6 and its caution, a cursor key as one keystroke, keys typed ahead of
// a key wait dropped, then saved: the typical session.
const std::vector<SessionStep> kTypical = {
    waitText(kItemPromptText), line("2"),
    waitText(kLinePrompt), line("6"),
    // Typed while the warning beeps: dropped before the key wait that follows.
    key("x", ""), key("y", ""),
    waitKey(kHitAnyKey), key("k"),
    // One keystroke, both its codes: neither the next prompt nor its line
    // sees the scan code.
    waitKey(kHitAnyKey), key("Right", "k"),
    waitText(kItemPromptText), line("6"),
    waitKey(kSaveQuestion), key("y"),
};

TEST_F(DosKeyboardTest, SessionsGiveTheNativeDialogueErrorlevelAndFile) {
  const DosSession sessions[] = {
      {"keyboard: lines, key waits, a cursor key and keys typed ahead", Disk::kFolder, true, true,
       kTypical, Ending::kAsNative},
      {"keyboard: Ctrl-C at the save question ends the program, writing nothing", Disk::kFolder,
       true, true,
       {waitText(kItemPromptText), line("4"),
        waitText(kJogboxPrompt), line("2bc"),
        waitText(kItemPromptText), line("6"),
        waitKey(kSaveQuestion), key("Ctrl-C", "")},
       Ending::kInterrupted},
      // Typed right behind the y, on a processor slow enough that it comes
      // before the save is over: the save goes on, and the Ctrl-C, which no
      // DOS call sees there, is taken from the keyboard once the result is
      // out rather than left for the shell.
      {"keyboard: Ctrl-C during the save ends the program after it", Disk::kFolder, true, true,
       {waitText(kItemPromptText), line("4"),
        waitText(kJogboxPrompt), line("2bc"),
        waitText(kItemPromptText), line("6"),
        waitKey(kSaveQuestion), key("y"), key("Ctrl-C", "")},
       Ending::kSavedThenInterrupted, "", 300},
      {"keyboard: Ctrl-C in a line ends the program at once", Disk::kFolder, true, true,
       {waitText(kItemPromptText), line("4"),
        waitText(kJogboxPrompt), key("2", ""),
        key("b", ""), key("Ctrl-C", "")},
       Ending::kInterrupted},
      // DOSBox's FAT driver takes a write on a full disk without a word,
      // keeping the length and no cluster, so a check of the count written
      // passes there.
      {"FAT floppy: a save on a full disk keeps the old ZELK.ENV", Disk::kFullFloppy, true, false,
       kTypical, Ending::kSaveFails},
      {"FAT floppy: a read-only ZELK.ENV is shown but never replaced", Disk::kReadOnlyFloppy,
       true, false, kTypical, Ending::kSaveFails},
      // The jogbox port set by hand (378 in the old file) moves to base + 16
      // when the base address is typed again as it was: a change to save.
      {"keyboard: the base address typed again moves the jogbox port", Disk::kFolder, true, true,
       {waitText(kItemPromptText), line("1"),
        waitText(kBasePrompt), line("300"),
        waitKey(kHitAnyKey), key("k"),
        waitText(kItemPromptText), line("6"),
        waitKey(kSaveQuestion), key("y")},
       Ending::kAsNative},
      {"zelkset.img as A: runs the typical session", Disk::kImage, true, false, kTypical,
       Ending::kAsNative},
      // Before 3.30 DOS has no commit call; the save flushes its file by
      // closing a duplicate of the handle.
      {"DOS 3.20 saves as well", Disk::kFolder, true, false, kTypical, Ending::kAsNative, "3 20"},
  };
  std::vector<DosSession> all(std::begin(sessions), std::end(sessions));
  // The key sessions of every system's table that DOSBox's keyboard plays.
  for (const KeySession& k : keySessions()) {
    if (!(k.systems & kDosKeyboard)) continue;
    DosSession s = {k.what, Disk::kFolder, k.startScript != nullptr, true, k.steps,
                    Ending::kAsNative};
    if (k.startScript) s.oldScript = k.startScript;
    all.push_back(s);
  }
  const char* only = getenv("ZELK_DOS_SESSION");  // a part of one session's name
  for (const DosSession& s : all) {
    if (only && !strstr(s.what, only)) continue;
    SCOPED_TRACE(s.what);
    long long began = nowMs();
    run(s);
    std::printf("  %s (%lld s)\n", s.what, (nowMs() - began + 500) / 1000);
  }
}

// The first steps of the DOS README.TXT, as the technician types them, in
// DOSBox with the floppy that the build makes as A: and an empty C:: the
// folder made, the program copied into it from the floppy, then run there
// with the README's first answer file (BASE.TXT). The settings file it saves
// must be the one the native program saves for the same file.
TEST_F(DosKeyboardTest, FirstStepsOfTheReadmeSaveAsTheNativeBuild) {
  std::string readme;
  for (char ch : readFileBytes(DOS_README)) {
    if (ch != '\r') readme += ch;
  }
  // The commands after each prompt of the first steps, in order, and
  // BASE.TXT as the README gives it, with the CR LF line ends of a DOS
  // editor.
  const std::regex command(R"(^    [A-Z]:\\[A-Z\\]*> (.*)$)");
  std::vector<std::string> steps;
  std::string base;
  bool inBase = false;
  std::istringstream lines(readme);
  for (std::string text; std::getline(lines, text);) {
    std::smatch found;
    if (steps.size() < 5 && std::regex_match(text, found, command)) steps.push_back(found[1]);
    if (text.rfind("    BASE.TXT saves", 0) == 0) {
      inBase = true;
    } else if (inBase && text.rfind("        ", 0) == 0) {
      base += text.substr(text.find_first_not_of(' ')) + "\r\n";
    } else {
      inBase = false;
    }
  }
  ASSERT_EQ((std::vector<std::string>{"MD C:\\ZELK", "COPY A:\\ZELKSET.COM C:\\ZELK\\", "C:",
                                      "CD \\ZELK", "ZELKSET"}),
            steps)
      << "the first steps are now other";
  ASSERT_FALSE(base.empty()) << "README.TXT has no BASE.TXT";

  std::string c = work + "/c", native = work + "/native";
  std::filesystem::create_directories(c);
  std::filesystem::create_directories(native);
  std::filesystem::copy_file(DOS_SETUP_IMAGE, c + "/FLOPPY.IMG");
  writeFileBytes(c + "/BASE.TXT", base);
  // From A:, as the README starts; the last step runs with the answer file,
  // which is first copied to where the README's scripting runs it.
  DosBoxSession session;
  session.start(c,
                {"IMGMOUNT A C:\\FLOPPY.IMG -t floppy", "A:", steps[0], steps[1],
                 "COPY C:\\BASE.TXT C:\\ZELK\\", steps[2], steps[3],
                 steps[4] + " < BASE.TXT > OUT.TXT"},
                false, work);
  ASSERT_TRUE(session.awaitEnd(kSessionDeadlineS * 1000 + kEndDeadlineMs))
      << "DOSBox did not end by itself in time";

  EXPECT_EQ(readFileBytes(DOS_SETUP_BINARY), readFileBytes(c + "/ZELK/ZELKSET.COM"))
      << "C:\\ZELK\\ZELKSET.COM is not the program";
  std::string level;
  for (char ch : readFileBytes(c + "/ERRLEVEL.TXT")) {
    if (ch != ' ' && ch != '\r' && ch != '\n') level += ch;
  }
  EXPECT_EQ("0", level) << "errorlevel";
  std::string out;
  for (char ch : readFileBytes(c + "/ZELK/OUT.TXT")) {
    if (ch != '\r') out += ch;
  }
  EXPECT_NE(std::string::npos, ("\n" + out + "\n").find("\n" + kSaving))
      << "no save in OUT.TXT:\n" << visible(out);
  runNativeProgram(native, base);
  ASSERT_TRUE(std::filesystem::exists(native + "/ZELK.ENV")) << "the native program saved nothing";
  ASSERT_TRUE(std::filesystem::exists(c + "/ZELK/ZELK.ENV")) << "no C:\\ZELK\\ZELK.ENV";
  std::string want = readFileBytes(native + "/ZELK.ENV");
  std::string have = readFileBytes(c + "/ZELK/ZELK.ENV");
  if (have != want) ADD_FAILURE() << "C:\\ZELK\\ZELK.ENV: " << difference(want, have);
}

// The dialogue on DOSBox's screen, as the operator sees it, at the menu after
// the interrupt line was set to 6. With nothing redirected there is no file
// to watch, so each key waits for the screen to change and settle; the
// session must then end by itself, which it does only if every key was taken
// where it was meant.
TEST_F(DosKeyboardTest, ScreenshotOfTheMenu) {
  const char* named = getenv("ZELK_DOS_SCREENSHOT");
  std::string screenshot = named && *named ? named : DOS_SCREENSHOT;
  std::string c = work + "/c";
  std::filesystem::create_directories(c);
  std::filesystem::copy_file(DOS_SETUP_BINARY, c + "/ZELKSET.COM");
  writeFileBytes(c + "/ZELK.ENV", oldSettingsFile());
  DosBoxSession session;
  session.start(c, {"CLS", "ZELKSET.COM"}, true, work);
  std::string window = awaitWindow();
  ASSERT_NE("", window) << "no DOSBox window";
  std::string screen = work + "/screen.png";
  const std::string enter = keysym("Enter");
  ASSERT_TRUE(shoot(window, screen));
  pause(1000);  // DOSBox's start has pauses of its own; the menu comes well after
  ASSERT_EQ("", awaitScreen(window, screen)) << "at the menu";
  for (std::vector<std::string> keys :
       std::vector<std::vector<std::string>>{{"2", enter}, {"6", enter}, {"k"}, {"k"}}) {
    ASSERT_TRUE(typeKeys(keys));
    ASSERT_EQ("", awaitScreen(window, screen)) << "after " << keys[0];
  }
  std::filesystem::create_directories(std::filesystem::absolute(screenshot).parent_path());
  std::filesystem::copy_file(screen, screenshot, std::filesystem::copy_options::overwrite_existing);
  // The picture README.md shows is the one committed; it must show what the
  // program shows, so a change of the screen fails here until the picture
  // is made again with it.
  EXPECT_LE(pixelsApart(DOS_SCREENSHOT_SHOWN, screen), kCursorPixels)
      << DOS_SCREENSHOT_SHOWN << " is no longer what the program shows; make it again with "
      << "bash .ci/dos-interactive.sh --screenshot doc/zelkset-dosbox.png";
  ASSERT_TRUE(typeKeys({"6", enter}));
  ASSERT_EQ("", awaitScreen(window, screen)) << "at the save question";
  ASSERT_TRUE(typeKeys({"n"}));
  ASSERT_TRUE(session.awaitEnd(kEndDeadlineMs)) << "DOSBox did not end by itself in time";
  std::string level = readFileBytes(c + "/ERRLEVEL.TXT");
  EXPECT_EQ("0", level.substr(0, level.find_first_of("\r\n"))) << "errorlevel";
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, programFiles(c));
  EXPECT_EQ(oldSettingsFile(), readFileBytes(c + "/ZELK.ENV"));
  std::printf("  screenshot in %s\n", screenshot.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new XServer);
  return RUN_ALL_TESTS();
}
