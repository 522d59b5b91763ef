// zelk-setup.exe at a console of its own under Wine, with real key events:
// windows_console_driver.exe types the keys of a session's steps, waits for
// the screen and for key waits, and reports the exit status and the whole
// screen, which each session compares exactly.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/key_names.h"
#include "tests/key_sessions.h"
#include "tests/processes.h"
#include "tests/program_runner.h"
#include "tests/sample_files.h"
#include "tests/screens.h"
#include "tests/session_steps.h"
#include "tests/test_files.h"

namespace {

constexpr int kDriverDeadlineMs = 60000;
constexpr const char* kRunMark = "ZELK_CONSOLE_RUN";

std::string windowsPath(const std::string& path) {
  std::string converted = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

// After a deadline: Wine starts each Windows process, and the console's own
// process, detached from the one that was killed. Each of them carries the
// run's mark in its environment; those of this run are killed by their ids.
void killWhatIsLeft(const std::string& mark) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment = readFileBytes(entry.path() / "environ");
    if (environment.find('\0' + mark + '\0') == std::string::npos &&
        environment.rfind(mark + '\0', 0) != 0) {
      continue;
    }
    std::string command = readFileBytes(entry.path() / "cmdline");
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
  // None of Wine's standard streams may be a terminal, or Wine makes the
  // terminal a console and keys from it reach the program. The report is
  // read until the driver has ended, not until the end of the pipe: a
  // process that Wine starts for itself on the way (its services, the first
  // time) keeps the pipe open for as long as it lives.
  Command command;
  command.argv = {SETUP_EMULATOR, WINDOWS_CONSOLE_DRIVER, windowsPath(program),
                  windowsPath(scriptPath)};
  command.directory = directory;
  command.environment = {mark};
  command.keepErrors = false;
  command.deadlineMs = kDriverDeadlineMs;
  ChildRun run = runCommand(command);
  if (run.timedOut) {
    killWhatIsLeft(mark);
    run.output += "\nDEADLINE: the driver did not end";
  }
  return run.output;
}

// The driver's step that types a key: a character as text, a named key as
// its event.
std::string keyStep(const std::string& name) {
  if (name.size() == 1) return "type " + name + "\n";
  const NamedKey* key = namedKey(name);
  if (!key || !hasWindowsEvent(*key)) {
    ADD_FAILURE() << "no Windows key event for the key " << name;
    return "key " + name + "\n";  // which the driver fails
  }
  char event[64];
  snprintf(event, sizeof event, "event %x %x %x %x\n", key->windows.virtualKey,
           key->windows.scanCode, key->windows.character, key->windows.controlKeys);
  return event;
}

// The driver's script for a session's steps, one command a line: a line is
// its characters and Enter, and a line read is waited for as text alone.
// With alone, the driver first leaves the console to the program; with
// newGroup, it starts the program with Ctrl-C ignored.
std::string driverScript(const std::vector<SessionStep>& steps, bool alone, bool newGroup) {
  std::string script = newGroup ? "newgroup\n" : "";
  if (alone) script += "leave\n";
  for (const SessionStep& step : steps) {
    if (step.text.find('\n') != std::string::npos) {
      ADD_FAILURE() << "the driver's steps are lines; no line end in " << step.text;
    }
    switch (step.kind) {
      case SessionStep::kLine: script += "type " + step.text + "\n" + keyStep("Enter"); break;
      case SessionStep::kKey: script += keyStep(step.text); break;
      case SessionStep::kWaitText:
      case SessionStep::kWaitLine: script += "see " + step.text + "\n"; break;
      case SessionStep::kWaitKey: script += "keywait " + step.text + "\n"; break;
    }
  }
  return script;
}

// Runs program in directory under the driver. Wine now and then ends a
// program as it starts; the start, and only the start, is tried once more.
std::string runDriver(const std::string& program, const std::vector<SessionStep>& steps,
                      const std::string& directory, bool alone = false, bool newGroup = false) {
  std::string scriptDirectory = makeTempDirectory();
  std::string scriptPath = scriptDirectory + "/script";
  writeFileBytes(scriptPath, driverScript(steps, alone, newGroup));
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

// The screens, from the dialogue's texts; what the console shows of a key
// typed at a line read is its echo, which follows the prompt.
Screen withBase(const char* base, const char* jog, const char* jp10 = kDefaultScreen.jp10) {
  Screen screen = kDefaultScreen;
  screen.base = base;
  screen.jog = jog;
  screen.jp10 = jp10;
  return screen;
}
Screen withPath(const char* path) {
  Screen screen = kDefaultScreen;
  screen.path = path;
  return screen;
}
// The new base address typed, and the JP10 row the editor shows for it.
std::string baseSet(const Screen& s) {
  return kBasePrompt + s.base + "\n" + kJP10Head + s.jp10 + "\n" + kHitAnyKey;
}
const std::string kCtrlCStatus = "c000013a";

class WindowsConsoleTest : public testing::Test {
 protected:
  void SetUp() override { directory = makeTempDirectory(); }
  void TearDown() override { removeDirectory(directory); }
  std::string directory;
};

TEST_F(WindowsConsoleTest, SessionsWithRealKeysGiveTheExactScreen) {
  // The console shows each prompt on a row of its own, which is what a wait
  // can find.
  const SessionStep item = waitText(kItemPromptText);
  const std::vector<SessionStep> quitWithoutSaving = {item, line("6"), waitKey(kSaveQuestion),
                                                      key("n")};
  const std::string notSaved = "6\n" + kSaveQuestion + "n\n" + kNotSaved;
  const Screen base310 = withBase("310", "326");
  // A new base address of 310, then quit: at the save question.
  const std::vector<SessionStep> base310ToSaveQuestion = {
      item, line("1"), waitText(kBasePrompt), line("310"), waitKey(kHitAnyKey), key("x"),
      item, line("6"), waitKey(kSaveQuestion)};
  const std::string atSaveQuestion310 =
      kFirstScreen + "1\n" + baseSet(base310) + menuPass(base310) + "6\n" + kSaveQuestion;
  // The worked example's settings file, and the screens for it.
  const std::string example = workedExampleFile();
  Screen exampleScreen = withPath("C:\\MOVES\\*.*");
  exampleScreen.jog = "378";
  Screen example310 = exampleScreen;
  example310.base = "310";
  example310.jog = "326";
  Screen example316 = exampleScreen;
  example316.jog = "316";
  const std::vector<SessionStep> baseAgainToSaveQuestion = {
      item, line("1"), waitText(kBasePrompt), line("300"), waitKey(kHitAnyKey), key("x"),
      item, line("6"), waitKey(kSaveQuestion)};
  struct Session {
    const char* what;
    std::vector<SessionStep> steps;
    bool quitsWithoutSaving;  // then ends with quitWithoutSaving
    std::string status;
    std::string screen;
    std::string fileHolds;  // bytes of ZELK.ENV at the end; empty: no file
    bool alone = false;     // the driver leaves the console to the program first
    bool newGroup = false;  // started with Ctrl-C ignored
    std::string startFile = "";  // ZELK.ENV at the start; empty: none
    bool readOnly = false;  // with its write permission taken away
  } sessions[] = {
      {"Ctrl-Z then Enter ends line input, and the save question still waits for a key",
       {item, line("3"), waitText(kPathPrompt), line("D:\\X\\*.*"), item, key("Ctrl-Z"),
        key("Enter"), waitKey(kSaveQuestion), key("y")},
       false,
       "0",
       kFirstScreen + "3\n" + kPathPrompt + "D:\\X\\*.*\n" + menuPass(withPath("D:\\X\\*.*")) +
           "^Z\n" + kSaveQuestion + "y\n" + kSaving,
       std::string("D:\\X\\*.*\0=data path", 19)},
      // Alone on its console, as when started from Explorer, whose window
      // closes with the program: the last message waits for a key. (Every
      // other session has the driver on the console too, as a prompt is.)
      {"alone on its console: a key wait before the end",
       {item, line("6"), waitKey(kPressAnyKey), key("x")},
       false,
       "0",
       kFirstScreen + "6\n" + kNoChanges + kPressAnyKey,
       "",
       true},
      {"alone on its console, a failed save stays to be read",
       join({base310ToSaveQuestion, {key("y"), waitKey(kPressAnyKey), key("x")}}),
       false,
       "1",
       atSaveQuestion310 + "y\n" + kSaving + kSaveFailed + kPressAnyKey,
       "<directory>",
       true},
      // The last key wait takes a key typed for it, never what was left of
      // the answer before it.
      {"alone on its console, the Enter typed behind the y does not end the last key wait",
       join({base310ToSaveQuestion, {key("y"), key("Enter"), waitKey(kPressAnyKey), key("x")}}),
       false,
       "0",
       atSaveQuestion310 + "y\n" + kSaving + kPressAnyKey,
       std::string("0310x=base addr\0", 16),
       true},
      {"alone on its console, the second code of Alt+y does not end the last key wait",
       join({base310ToSaveQuestion, {key("Alt-y"), waitKey(kPressAnyKey), key("x")}}),
       false,
       "0",
       atSaveQuestion310 + "\n" + kNotSaved + kPressAnyKey,
       "",
       true},
      // A read-only file is shown as it is, and a save leaves it as it is.
      {"a read-only ZELK.ENV: its settings, the line that says so, and a failed save",
       {item, line("1"), waitText(kBasePrompt), line("310"), waitKey(kHitAnyKey), key("x"), item,
        line("6"), waitKey(kSaveQuestion), key("y")},
       false,
       "1",
       kReadOnly + menuPass(exampleScreen) + "1\n" + baseSet(example310) + menuPass(example310) +
           "6\n" + kSaveQuestion + "y\n" + kSaving + kSaveFailed,
       example,
       false,
       false,
       example,
       true},
      {"the base address typed again moves a jogbox port set by hand, which is saved",
       join({baseAgainToSaveQuestion, {key("y")}}),
       false,
       "0",
       menuPass(exampleScreen) + "1\n" + baseSet(exampleScreen) + menuPass(example316) + "6\n" +
           kSaveQuestion + "y\n" + kSaving,
       std::string("0316x=jogout ad\0", 16),
       false,
       false,
       example},
      {"y acute, which best fit would make a y, is no yes",
       join({base310ToSaveQuestion, {key("y-acute")}}),
       false,
       "0",
       atSaveQuestion310 + "?\n" + kNotSaved,
       ""},
      {"Ctrl-C at a key wait",
       {item, line("1"), waitText(kBasePrompt), line("310"), waitKey(kHitAnyKey), key("Ctrl-C")},
       false,
       kCtrlCStatus,
       kFirstScreen + "1\n" + baseSet(base310),
       ""},
      {"Ctrl-C at a line prompt",
       {item, line("3"), waitText(kPathPrompt), key("D"), key(":"), key("\\"), key("X"),
        waitText("D:\\X"), key("Ctrl-C")},
       false,
       kCtrlCStatus,
       kFirstScreen + "3\n" + kPathPrompt + "D:\\X",
       ""},
      // As a signal ignored at start stays ignored on other systems.
      {"started with Ctrl-C ignored, Ctrl-C does nothing at a prompt or a key wait",
       {item, key("Ctrl-C"), line("1"), waitText(kBasePrompt), line("310"), waitKey(kHitAnyKey),
        key("Ctrl-C"), waitKey(""), key("x")},
       true,
       "0",
       kFirstScreen + "1\n" + baseSet(base310) + menuPass(base310) + notSaved,
       "",
       false,
       true},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    removeDirectory(directory);
    std::filesystem::create_directory(directory);
    // A folder named ZELK.ENV: a save that fails.
    if (s.fileHolds == "<directory>") std::filesystem::create_directory(directory + "/ZELK.ENV");
    if (!s.startFile.empty()) {
      writeFileBytes(directory + "/ZELK.ENV", s.startFile);
      // Wine shows a file without write permission as marked read-only.
      if (s.readOnly) chmod((directory + "/ZELK.ENV").c_str(), 0444);
    }
    std::vector<SessionStep> steps = s.steps;
    if (s.quitsWithoutSaving) {
      steps.insert(steps.end(), quitWithoutSaving.begin(), quitWithoutSaving.end());
    }
    EXPECT_EQ(expectedReport(s.status, s.screen),
              runDriver(WINDOWS_SETUP_BINARY, steps, directory, s.alone, s.newGroup));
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

// The key sessions of every system's table that the Windows console plays:
// the screen is the native build's dialogue for the same steps with the
// echo of each line, and the end and the file are the native build's.
TEST_F(WindowsConsoleTest, KeySessionsGiveTheNativeDialogueOnTheScreen) {
  for (const KeySession& s : keySessions()) {
    if (!(s.systems & kWindowsConsole)) continue;
    SCOPED_TRACE(s.what);
    removeDirectory(directory);
    std::filesystem::create_directory(directory);
    std::string native = makeTempDirectory();
    if (s.startScript) {
      runNativeProgram(native, s.startScript);
      writeFileBytes(directory + "/ZELK.ENV", readFileBytes(native + "/ZELK.ENV"));
    }
    ProgramRun expected = runNativeProgram(native, nativeInput(s.steps));
    EXPECT_EQ(expectedReport(std::to_string(expected.exitStatus),
                             consoleScreen(expected.output, s.steps)),
              runDriver(WINDOWS_SETUP_BINARY, s.steps, directory));
    EXPECT_EQ(directoryEntries(native), directoryEntries(directory));
    EXPECT_EQ(readFileBytes(native + "/ZELK.ENV"), readFileBytes(directory + "/ZELK.ENV"));
    removeDirectory(native);
  }
}

TEST_F(WindowsConsoleTest, ACtrlCDuringASaveEndsTheProgramOnceTheSaveIsOver) {
  // The probe holds interrupts as a save does, and releases them after the
  // line it reads: the Ctrl-C typed first must not end it before.
  std::string report = runDriver(
      WINDOWS_CONSOLE_PROBE, {waitText("held"), key("Ctrl-C"), key("x"), key("Enter")}, directory);
  EXPECT_EQ(expectedReport(kCtrlCStatus, "held\nx\nline [x]\n"), report);
}

TEST_F(WindowsConsoleTest, ClosingTheConsoleDuringASaveEndsTheProgramOnceTheSaveIsOver) {
  // The probe holds interrupts as a save does, has the close event come, and
  // stays in file calls as a save does before it releases.
  setenv("ZELK_PROBE", "close", 1);
  std::string report = runDriver(WINDOWS_CONSOLE_PROBE, {waitText("saved")}, directory);
  unsetenv("ZELK_PROBE");
  EXPECT_EQ(expectedReport(kCtrlCStatus, "held\nsaved\n"), report);
  EXPECT_EQ(std::vector<std::string>{}, directoryEntries(directory));
}

TEST_F(WindowsConsoleTest, ACtrlCDuringFileCallsEndsTheProgramOnlyBackInTheConsole) {
  // Ended by the handler's own thread, the program would never show "done";
  // under Wine that end now and then hangs in the file calls.
  setenv("ZELK_PROBE", "busy", 1);
  std::string report =
      runDriver(WINDOWS_CONSOLE_PROBE, {waitText("working"), key("Ctrl-C")}, directory);
  unsetenv("ZELK_PROBE");
  EXPECT_EQ(expectedReport(kCtrlCStatus, "working\ndone\n"), report);
  EXPECT_EQ(std::vector<std::string>{}, directoryEntries(directory));
}

}  // namespace
