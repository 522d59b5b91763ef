// zelk-setup.exe at a console of its own under Wine, with real key events:
// windows_console_driver.exe types the keys of a script, waits for the screen
// and for key waits, and reports the exit status and the whole screen, which
// each session compares exactly.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace {

constexpr int kDriverDeadlineMs = 60000;
constexpr int kReportPollMs = 20;
constexpr const char* kRunMark = "ZELK_CONSOLE_RUN";

long long nowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

std::string windowsPath(const std::string& path) {
  std::string converted = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

std::string readProcFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// After a deadline: Wine starts each Windows process, and the console's own
// process, detached from the one that was killed. Each of them carries the
// run's mark in its environment; those of this run are killed by their ids.
void killWhatIsLeft(const std::string& mark) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment = readProcFile(entry.path() / "environ");
    if (environment.find('\0' + mark + '\0') == std::string::npos &&
        environment.rfind(mark + '\0', 0) != 0) {
      continue;
    }
    std::string command = readProcFile(entry.path() / "cmdline");
    for (const char* ours : {"windows_console_driver.exe", "zelk-setup.exe",
                             "windows_console_probe.exe", "conhost.exe"}) {
      if (command.find(ours) != std::string::npos) kill(std::stoi(name), SIGKILL);
    }
  }
}

// The driver's report, or what went wrong in getting it.
std::string runDriverOnce(const std::string& program, const std::string& scriptPath,
                          const std::string& directory) {
  static int runs = 0;
  std::string mark =
      std::string(kRunMark) + "=" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    // None of Wine's standard streams may be a terminal, or Wine makes the
    // terminal a console and keys from it reach the program.
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(report[1], STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    close(report[0]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    putenv(const_cast<char*>(mark.c_str()));
    execl(SETUP_EMULATOR, SETUP_EMULATOR, WINDOWS_CONSOLE_DRIVER, windowsPath(program).c_str(),
          windowsPath(scriptPath).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(report[1]);
  fcntl(report[0], F_SETFL, O_NONBLOCK);
  // Read until the driver has ended, not until the end of the pipe: a
  // process that Wine starts for itself on the way (its services, the first
  // time) keeps the pipe open for as long as it lives.
  std::string text;
  long long deadline = nowMs() + kDriverDeadlineMs;
  bool ended = false;
  while (!ended) {
    ended = waitpid(child, nullptr, WNOHANG) == child;
    struct pollfd stream = {report[0], POLLIN, 0};
    if (!ended && poll(&stream, 1, kReportPollMs) < 0 && errno != EINTR) break;
    char buffer[4096];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
    if (!ended && nowMs() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      killWhatIsLeft(mark);
      text += "\nDEADLINE: the driver did not end";
      break;
    }
  }
  close(report[0]);
  return text;
}

// Runs program in directory under the driver. Wine now and then ends a
// program as it starts; the start, and only the start, is tried once more.
std::string runDriver(const std::string& program, const std::vector<std::string>& script,
                      const std::string& directory) {
  std::string scriptDirectory = makeTempDirectory();
  std::string scriptPath = scriptDirectory + "/script";
  std::string steps;
  for (const std::string& step : script) steps += step + "\n";
  writeFileBytes(scriptPath, steps);
  std::string report = runDriverOnce(program, scriptPath, directory);
  if (report.rfind("started\n", 0) != 0) {
    std::cerr << "Wine did not start the session (" << report << "); starting it again\n";
    report = runDriverOnce(program, scriptPath, directory);
  }
  removeDirectory(scriptDirectory);
  return report;
}

// What the driver reports of a program that leaves the console's input mode
// as it found it; rows without trailing blanks.
std::string expectedReport(const std::string& status, const std::string& screen) {
  std::string rows;
  std::istringstream lines(screen);
  for (std::string row; std::getline(lines, row);) {
    row.erase(row.find_last_not_of(' ') + 1);
    rows += row + "\n";
  }
  return "started\nstatus " + status + "\ninput mode as found\nscreen\n" + rows;
}

struct MenuValues {
  const char* jp10;
  const char* base;
  const char* jp12;
  const char* line;
  const char* jog;
  const char* path;
};

std::string menuPass(const MenuValues& v) {
  return std::string("\nSettings for JP10 {base address} = ") + v.jp10 + "\n" +
         "Setting for JP12 {interrupt line} = " + v.jp12 + "\n\n" +
         "1: Base address for the ZELK48 Card = " + v.base + " hexadecimal\n" +
         "2: Interrupt line = " + v.line + "\n" + "3: Default path for move files = " + v.path +
         "\n" + "4: Output port for jogbox = " + v.jog + " hexadecimal\n" +
         "5: Output port for 'EditBits' data = <not assigned>\n" +
         "6: Quit\n\nNumber of item to change : ";
}

// The defaults, with no ZELK.ENV at the start.
const MenuValues kDefaults = {
    "ON ON ON OFF OFF", "300", "OFF OFF OFF ON OFF OFF", "5", "316", "*.*"};
const std::string kStart = "Can't find ZELK.ENV\n" + menuPass(kDefaults);
MenuValues withLine6() {
  MenuValues v = kDefaults;
  v.jp12 = "OFF OFF OFF OFF ON OFF";
  v.line = "6";
  return v;
}
const std::string kLine6Caution =
    "\nInterrupt line used by the ZELK16 Card in hexadecimal <range = 2 to 7> : 6\n"
    "CAUTION: use of lines 2 or 6 may interfere with normal computer operation-\n"
    "We suggest you use another line-\nhit any key-\n"
    "Setting for JP12 {interrupt line} = OFF OFF OFF OFF ON OFF\n\nhit any key-";
const std::string kBase310 =
    "New base address for ZELK48 Card in hexadecimal : 310\n\n"
    "Settings for JP10 {base address} = ON ON ON OFF OFF\nhit any key-";
const std::string kSaveQuestion = "Save these changes on the ZELK.ENV file <y = yes, n = no> : ";
const std::string kCtrlCStatus = "c000013a";

class WindowsConsoleTest : public testing::Test {
 protected:
  void SetUp() override { directory = makeTempDirectory(); }
  void TearDown() override { removeDirectory(directory); }
  std::string directory;
};

TEST_F(WindowsConsoleTest, SessionsWithRealKeysGiveTheExactScreen) {
  const std::string item = "see Number of item to change : ";
  const std::string quitWithoutSaving[] = {item, "type 6", "key Enter", "keywait " + kSaveQuestion,
                                           "type n"};
  struct Session {
    const char* what;
    std::vector<std::string> script;
    bool quitsWithoutSaving;  // then ends with quitWithoutSaving
    std::string status;
    std::string screen;
    std::string fileHolds;  // bytes of ZELK.ENV at the end; empty: no file
  } sessions[] = {
      {"line 6, then Up at the first key wait: one key, nothing left for the second",
       {item, "type 2", "key Enter", "see <range = 2 to 7> : ", "type 6", "key Enter",
        "keywait hit any key-", "key Up", "keywait hit any key-", "type x"},
       true,
       "0",
       kStart + "2\n" + kLine6Caution + menuPass(withLine6()) + "6\n" + kSaveQuestion +
           "n\nCHANGES NOT SAVED-\n",
       ""},
      {"F1 answers a key wait",
       {item, "type 1", "key Enter", "see hexadecimal : ", "type 310", "key Enter",
        "keywait hit any key-", "key F1"},
       true,
       "0",
       kStart + "1\n" + kBase310 +
           menuPass({kDefaults.jp10, "310", kDefaults.jp12, "5", "326", "*.*"}) + "6\n" +
           kSaveQuestion + "n\nCHANGES NOT SAVED-\n",
       ""},
      {"a cursor key typed ahead of a key wait is dropped",
       {item, "type 2", "key Enter", "see <range = 2 to 7> : ", "type 6", "key Enter", "key Up",
        "keywait hit any key-", "type x", "keywait hit any key-", "type z"},
       true,
       "0",
       kStart + "2\n" + kLine6Caution + menuPass(withLine6()) + "6\n" + kSaveQuestion +
           "n\nCHANGES NOT SAVED-\n",
       ""},
      {"Backspace while typing a value, then save",
       {item, "type 1", "key Enter", "see hexadecimal : ", "type 31", "key Backspace", "type 20",
        "key Enter", "keywait hit any key-", "type x", item, "type 6", "key Enter",
        "keywait " + kSaveQuestion, "type y"},
       false,
       "0",
       kStart +
           "1\nNew base address for ZELK48 Card in hexadecimal : 320\n\n"
           "Settings for JP10 {base address} = OFF ON ON OFF OFF\nhit any key-" +
           menuPass({"OFF ON ON OFF OFF", "320", kDefaults.jp12, "5", "336", "*.*"}) + "6\n" +
           kSaveQuestion + "y\nSaving new ZELK.ENV file-\n",
       std::string("0320x=base addr\0", 16)},
      {"Ctrl-Z then Enter ends line input, and the save question still waits for a key",
       {item, "type 3", "key Enter", "see New path for move files : ", "type D:\\X\\*.*",
        "key Enter", item, "key Ctrl-Z", "key Enter", "keywait " + kSaveQuestion, "type y"},
       false,
       "0",
       kStart + "3\nNew path for move files : D:\\X\\*.*\n" +
           menuPass({kDefaults.jp10, "300", kDefaults.jp12, "5", "316", "D:\\X\\*.*"}) + "^Z\n" +
           kSaveQuestion + "y\nSaving new ZELK.ENV file-\n",
       std::string("D:\\X\\*.*\0=data path", 19)},
      // Alone on its console, as when started from Explorer, whose window
      // closes with the program: the last message waits for a key. (Every
      // other session has the driver on the console too, as a prompt is.)
      {"alone on its console: a key wait before the end",
       {"leave", item, "type 6", "key Enter", "keywait Press any key--", "type x"},
       false,
       "0",
       kStart + "6\nNO CHANGES\nPress any key--",
       ""},
      {"alone on its console, a failed save stays to be read",
       {"leave", item, "type 1", "key Enter", "see hexadecimal : ", "type 310", "key Enter",
        "keywait hit any key-", "type x", item, "type 6", "key Enter", "keywait " + kSaveQuestion,
        "type y", "keywait Press any key--", "type x"},
       false,
       "1",
       kStart + "1\n" + kBase310 +
           menuPass({kDefaults.jp10, "310", kDefaults.jp12, "5", "326", "*.*"}) + "6\n" +
           kSaveQuestion + "y\nSaving new ZELK.ENV file-\nERROR: Can't write ZELK.ENV-\n" +
           "Press any key--",
       "<directory>"},
      {"Alt+y is no yes",
       {item, "type 1", "key Enter", "see hexadecimal : ", "type 310", "key Enter",
        "keywait hit any key-", "type x", item, "type 6", "key Enter", "keywait " + kSaveQuestion,
        "key Alt-y"},
       false,
       "0",
       kStart + "1\n" + kBase310 +
           menuPass({kDefaults.jp10, "310", kDefaults.jp12, "5", "326", "*.*"}) + "6\n" +
           kSaveQuestion + "\nCHANGES NOT SAVED-\n",
       ""},
      {"Alt+Y is no yes",
       {item, "type 1", "key Enter", "see hexadecimal : ", "type 310", "key Enter",
        "keywait hit any key-", "type x", item, "type 6", "key Enter", "keywait " + kSaveQuestion,
        "key Alt-Y"},
       false,
       "0",
       kStart + "1\n" + kBase310 +
           menuPass({kDefaults.jp10, "310", kDefaults.jp12, "5", "326", "*.*"}) + "6\n" +
           kSaveQuestion + "\nCHANGES NOT SAVED-\n",
       ""},
      {"y acute, which best fit would make a y, is no yes",
       {item, "type 1", "key Enter", "see hexadecimal : ", "type 310", "key Enter",
        "keywait hit any key-", "type x", item, "type 6", "key Enter", "keywait " + kSaveQuestion,
        "key y-acute"},
       false,
       "0",
       kStart + "1\n" + kBase310 +
           menuPass({kDefaults.jp10, "310", kDefaults.jp12, "5", "326", "*.*"}) + "6\n" +
           kSaveQuestion + "?\nCHANGES NOT SAVED-\n",
       ""},
      {"Ctrl-C at a key wait",
       {item, "type 1", "key Enter", "see hexadecimal : ", "type 310", "key Enter",
        "keywait hit any key-", "key Ctrl-C"},
       false,
       kCtrlCStatus,
       kStart + "1\n" + kBase310,
       ""},
      {"Ctrl-C at a line prompt",
       {item, "type 3", "key Enter", "see New path for move files : ", "type D:\\X", "see D:\\X",
        "key Ctrl-C"},
       false,
       kCtrlCStatus,
       kStart + "3\nNew path for move files : D:\\X",
       ""},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    removeDirectory(directory);
    std::filesystem::create_directory(directory);
    // A folder named ZELK.ENV: a save that fails.
    if (s.fileHolds == "<directory>") std::filesystem::create_directory(directory + "/ZELK.ENV");
    std::vector<std::string> script = s.script;
    if (s.quitsWithoutSaving) {
      script.insert(script.end(), std::begin(quitWithoutSaving), std::end(quitWithoutSaving));
    }
    EXPECT_EQ(expectedReport(s.status, s.screen),
              runDriver(WINDOWS_SETUP_BINARY, script, directory));
    if (s.fileHolds == "<directory>") {
      EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
    } else if (s.fileHolds.empty()) {
      EXPECT_EQ(std::vector<std::string>{}, directoryEntries(directory));
    } else {
      EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
      EXPECT_NE(std::string::npos, readFileBytes(directory + "/ZELK.ENV").find(s.fileHolds));
    }
  }
}

TEST_F(WindowsConsoleTest, ACtrlCDuringASaveEndsTheProgramOnceTheSaveIsOver) {
  // The probe holds interrupts as a save does, and releases them after the
  // line it reads: the Ctrl-C typed first must not end it before.
  std::string report = runDriver(WINDOWS_CONSOLE_PROBE,
                                 {"see held", "key Ctrl-C", "type x", "key Enter"}, directory);
  EXPECT_EQ(expectedReport(kCtrlCStatus, "held\nx\nline [x]\n"), report);
}

TEST_F(WindowsConsoleTest, ACtrlCDuringFileCallsEndsTheProgramOnlyBackInTheConsole) {
  // Ended by the handler's own thread, the program would never show "done";
  // under Wine that end now and then hangs in the file calls.
  setenv("ZELK_PROBE", "busy", 1);
  std::string report = runDriver(WINDOWS_CONSOLE_PROBE, {"see working", "key Ctrl-C"}, directory);
  unsetenv("ZELK_PROBE");
  EXPECT_EQ(expectedReport(kCtrlCStatus, "working\ndone\n"), report);
  EXPECT_EQ(std::vector<std::string>{}, directoryEntries(directory));
}

}  // namespace
