// zelk-setup.exe under Wine next to the native build: the same sessions give
// the same dialogue (CR LF aside), the same exit status and the same file,
// with standard input from a file and from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner.h"
#include "tests/sample_files.h"
#include "tests/screens.h"

namespace {

class WindowsTranscriptTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runsWindowsBuild()) << "built without WINDOWS_SETUP_BINARY";
    for (std::string* directory : {&native, &windows, &piped}) *directory = makeTempDirectory();
  }
  void TearDown() override {
    for (std::string* directory : {&native, &windows, &piped}) removeDirectory(*directory);
  }
  std::string native, windows, piped;
};

const std::string kWorkedExample = workedExampleFile();

TEST_F(WindowsTranscriptTest, SessionsGiveTheSameDialogueAndFileAsTheNativeBuild) {
  struct Session {
    const char* what;
    std::string file;  // ZELK.ENV at the start; empty: none
    std::string input;
  } sessions[] = {
      {"no file, quit", "", "6\n"},
      {"end of input at once", "", ""},
      {"every editor, then save", "",
       "1\n2f0\n\n2\n3\nx\n3\nD:\\DATA\\*.MOV\n4\n3bc\n\n5\n278\n\n6\ny"},
      {"line 6 with its caution, then save", kWorkedExample, "2\n6\nxz6\ny"},
      {"lines ended by CR LF", kWorkedExample, "1\r\n310\r\n\r\n6\r\nY"},
      {"NUL, a CR inside a line and a long line", kWorkedExample,
       "3\nA:\\" + std::string(1, '\0') + "ignored\n3\nB\rC\n3\n" + std::string(150, 'p') +
           "\n6\ny"},
      {"the save question answered by a line feed, echoed", kWorkedExample, "4\n3bc\n\n6\n\n"},
      {"changes, then end of input before the answer", kWorkedExample, "1\n320\n\n6\n"},
      {"a file cut short and bytes of every value", kWorkedExample.substr(0, 140) + "\r\n\x1a",
       "5\n3bc\n\n6\ny"},
      {"the base address typed again moves a jogbox port set by hand, which is saved",
       kWorkedExample, "1\n300\n\n6\ny"},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    for (const std::string& directory : {native, windows, piped}) {
      removeDirectory(directory);
      std::filesystem::create_directory(directory);
      if (!s.file.empty()) writeFileBytes(directory + "/ZELK.ENV", s.file);
    }
    ProgramRun expected = runNativeProgram(native, s.input);
    ProgramRun fromFile = runProgram(windows, s.input);
    ProgramRun fromPipe = runProgramThroughPipe(piped, s.input);
    for (const auto& [run, directory] : {std::pair{&fromFile, windows}, std::pair{&fromPipe, piped}}) {
      SCOPED_TRACE(directory == windows ? "input from a file" : "input from a pipe");
      EXPECT_FALSE(run->timedOut);
      EXPECT_EQ(expected.output, run->output);
      EXPECT_EQ(expected.exitStatus, run->exitStatus);
      EXPECT_EQ(directoryEntries(native), directoryEntries(directory));
      EXPECT_EQ(readFileBytes(native + "/ZELK.ENV"), readFileBytes(directory + "/ZELK.ENV"));
    }
  }
}

TEST_F(WindowsTranscriptTest, AReadOnlyFileIsShownAsItIsAndASaveLeavesItUnchanged) {
  // A whole file is shown as it is, with a line that says why the save will
  // fail; one too short to load counts as none. The native build, given the
  // same file writable, shows what the rest of the dialogue is.
  for (const std::string& file : {kWorkedExample, kWorkedExample.substr(0, 100)}) {
    SCOPED_TRACE(file.size());
    const std::string input = "1\n310\n\n6\ny";
    for (const std::string& directory : {native, windows, piped}) {
      removeDirectory(directory);
      std::filesystem::create_directory(directory);
      writeFileBytes(directory + "/ZELK.ENV", file);
    }
    ProgramRun writable = runNativeProgram(native, input);
    const bool whole = file.size() == kWorkedExample.size();
    const std::string expected = (whole ? kReadOnly : "") + writable.output + kSaveFailed;
    for (const std::string& directory : {windows, piped}) {
      // Wine shows a file without write permission as marked read-only.
      ASSERT_EQ(0, chmod((directory + "/ZELK.ENV").c_str(), 0444));
    }
    for (const ProgramRun& run : {runProgram(windows, input), runProgramThroughPipe(piped, input)}) {
      EXPECT_EQ(expected, run.output);
      EXPECT_EQ(1, run.exitStatus);
    }
    for (const std::string& directory : {windows, piped}) {
      EXPECT_EQ(file, readFileBytes(directory + "/ZELK.ENV"));
      EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));  // no temporary file
    }
  }
}

// zelk-setup.exe under Wine with standard input a pipe, as runProgramStaged
// runs the native build.
ProgramRun runStaged(StagedRun staged) {
  staged.arguments = {staged.program};
  staged.program = SETUP_EMULATOR;
  ProgramRun run = runProgramStaged(staged);
  run.output = unixLineEnds(run.output);
  return run;
}

TEST_F(WindowsTranscriptTest, ASaveOverAFileAnotherProgramRewroteMeanwhileFails) {
  // Rewritten in place: the same file, by its volume and index, with other
  // bytes.
  const std::string other = "0320" + kWorkedExample.substr(4);
  writeFileBytes(windows + "/ZELK.ENV", kWorkedExample);
  StagedRun staged;
  staged.program = WINDOWS_SETUP_BINARY;
  staged.directory = windows;
  staged.input = "4\n278\n6\n";
  staged.waitFor = kSaveQuestion;
  staged.meanwhile = [&] {
    int fd = open((windows + "/ZELK.ENV").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(other.size()), write(fd, other.data(), other.size()));
    close(fd);
  };
  staged.inputAfter = "y";
  staged.deadlineMs = 20000;
  ProgramRun run = runStaged(staged);
  EXPECT_NE(std::string::npos, run.output.find(kSaveQuestion + "y\n" + kSaving + kSaveFailed))
      << run.output;
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(other, readFileBytes(windows + "/ZELK.ENV"));
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(windows));
}

// Base 310 in place of 300, then saved.
const std::string kChangeAndSave = "1\n310\n\n6\ny";
const std::string kSaved = "y\n" + kSaving;
// The jogbox port follows the base address: 326.
const std::string kWorkedExample310 = "0310" + kWorkedExample.substr(4, 124) + "0326" +
                                      kWorkedExample.substr(132);

// 1 for a 32-bit ELF file, 2 for a 64-bit one.
int elfClass(const std::string& path) {
  std::string header = readFileBytes(path).substr(0, 5);
  return header.size() == 5 && header.compare(0, 4, "\x7f" "ELF") == 0 ? header[4] : 0;
}

TEST_F(WindowsTranscriptTest, TwoRunsThatSaveAtOnceNeverBothReportASave) {
  // The first run is held at its last look at ZELK.ENV before the replace
  // (tests/windows/pause_before_replace.cc), its new file written; the
  // second loads, changes and saves meanwhile; then the first goes on. At
  // most one may report the save, and the file holds its settings.
  if (elfClass(SETUP_EMULATOR) != elfClass(PAUSE_LIBRARY)) {
    GTEST_SKIP() << "the library that holds the run is not of this Wine's width";
  }
  writeFileBytes(windows + "/ZELK.ENV", kWorkedExample);
  const std::string flag = piped + "/held";
  setenv("ZELK_PAUSE_FLAG", flag.c_str(), 1);
  setenv("LD_PRELOAD", PAUSE_LIBRARY, 1);
  ProgramRun first;
  std::thread firstRun([&] { first = runProgram(windows, "1\n310\n\n6\ny", 40000); });
  long long deadline = nowMs() + 30000;
  while (access(flag.c_str(), F_OK) != 0 && nowMs() < deadline) usleep(10000);
  unsetenv("LD_PRELOAD");
  unsetenv("ZELK_PAUSE_FLAG");
  bool held = access(flag.c_str(), F_OK) == 0;
  ProgramRun second;
  if (held) second = runProgram(windows, "1\n320\n\n6\ny", 30000);
  unlink(flag.c_str());
  firstRun.join();
  ASSERT_TRUE(held) << "the first run was never held: " << first.output;
  bool firstSaved = first.exitStatus == 0 && endsWith(first.output, kSaved);
  bool secondSaved = second.exitStatus == 0 && endsWith(second.output, kSaved);
  EXPECT_FALSE(firstSaved && secondSaved) << "both runs reported the save";
  EXPECT_TRUE(firstSaved || endsWith(first.output, kSaveFailed)) << first.output;
  EXPECT_TRUE(secondSaved || endsWith(second.output, kSaveFailed)) << second.output;
  std::string file = readFileBytes(windows + "/ZELK.ENV");
  EXPECT_EQ(firstSaved ? "0310" : secondSaved ? "0320" : "0300", file.substr(0, 4));
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(windows));
}

// Holds a lock on the byte by which a live save's new file is known, as a
// save of another Wine prefix, which shares no open files with this one,
// holds it: Wine keeps such a lock as a lock of the Unix file.
int holdAsALiveSave(const std::string& path) {
  int held = open(path.c_str(), O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0x40000000;
  lock.l_len = 1;
  if (held >= 0 && fcntl(held, F_SETLK, &lock) != 0) {
    close(held);
    return -1;
  }
  return held;
}

TEST_F(WindowsTranscriptTest, ASaveRemovesWhatKilledSavesLeftAndFailsBesideALiveOne) {
  // Only files of the mark, "ZK~" and twelve digits, are a save's; an
  // operator's copy under "~" and seven letters is never one. (Wine shows a
  // symbolic link as the file it names, so the rule for links cannot be
  // seen here.)
  const std::vector<std::string> operators = {"~default", "~backup1", "~ABCDEFG", "~0000001"};
  for (const std::string& name : operators) writeFileBytes(windows + "/" + name, kWorkedExample);
  writeFileBytes(windows + "/ZK~000000000001", kWorkedExample);
  writeFileBytes(windows + "/ZK~000000000002", "");
  writeFileBytes(windows + "/ZELK.ENV", kWorkedExample);
  ProgramRun run = runProgram(windows, "1\n310\n\n6\ny");
  EXPECT_EQ(0, run.exitStatus) << run.output;
  std::vector<std::string> kept = operators;
  kept.push_back("ZELK.ENV");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, directoryEntries(windows));
  EXPECT_EQ(kWorkedExample, readFileBytes(windows + "/~default"));

  // A live save's new file, locked: this save fails and leaves the file.
  const std::string live = windows + "/ZK~000000000003";
  writeFileBytes(live, kWorkedExample);
  const std::string before = readFileBytes(windows + "/ZELK.ENV");
  int held = holdAsALiveSave(live);
  ASSERT_GE(held, 0);
  run = runProgram(windows, "1\n320\n\n6\ny");
  close(held);
  EXPECT_TRUE(endsWith(run.output, kSaveFailed)) << run.output;
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(before, readFileBytes(windows + "/ZELK.ENV"));
  EXPECT_EQ(kWorkedExample, readFileBytes(live));
}

TEST_F(WindowsTranscriptTest, AStartTakesBackOnlyWhatAKilledSaveLeftAndOnlyWithoutZelkEnv) {
  // The native build, given the file that the start should show, shows
  // what the dialogue must be.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::string shown;                                       // the native build's ZELK.ENV
    std::vector<std::string> left;
  } cases[] = {
      {"a killed save's new settings, whole, and no ZELK.ENV: they become the file",
       {{"ZK~000000002748", kWorkedExample}}, kWorkedExample, {"ZELK.ENV"}},
      {"an operator's copy under a name of one ~ and seven letters is no such file",
       {{"~default", kWorkedExample}}, "", {"~default"}},
      {"beside a whole ZELK.ENV, what killed saves left goes at the start",
       {{"ZELK.ENV", kWorkedExample310}, {"ZK~000000002748", kWorkedExample}}, kWorkedExample310,
       {"ZELK.ENV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& directory : {native, windows}) {
      removeDirectory(directory);
      std::filesystem::create_directory(directory);
    }
    if (!c.shown.empty()) writeFileBytes(native + "/ZELK.ENV", c.shown);
    for (const auto& [name, bytes] : c.files) writeFileBytes(windows + "/" + name, bytes);
    ProgramRun expected = runNativeProgram(native, "6\n");
    ProgramRun run = runProgram(windows, "6\n");
    EXPECT_EQ(expected.output, run.output);
    EXPECT_EQ(c.left, directoryEntries(windows));
    if (!c.shown.empty()) {
      EXPECT_EQ(c.shown, readFileBytes(windows + "/ZELK.ENV"));
    }
  }
}

// Root may make files in a folder without write permission; an immutable
// folder refuses even root, and still lets its files be written.
bool shutFolder(const std::string& folder, bool shut) {
  if (geteuid() != 0) return chmod(folder.c_str(), shut ? 0555 : 0755) == 0;
  std::string command = std::string("chattr ") + (shut ? "+i " : "-i ") + shellQuoted(folder);
  return shellCommand(command) == 0;
}

TEST_F(WindowsTranscriptTest, ASaveKeepsLinksPermissionBitsAndAFolderThatTakesNoNewFile) {
  const std::string file = windows + "/ZELK.ENV";
  struct Case {
    const char* what;
    void (*prepare)(const std::string& folder);
    void (*check)(const std::string& folder);
  } cases[] = {
      {"a symbolic link: the file it names is saved, the link stays",
       [](const std::string& folder) {
         std::filesystem::create_directory(folder + "/real");
         writeFileBytes(folder + "/real/settings.dat", kWorkedExample);
         std::filesystem::create_symlink("real/settings.dat", folder + "/ZELK.ENV");
       },
       [](const std::string& folder) {
         EXPECT_TRUE(std::filesystem::is_symlink(folder + "/ZELK.ENV"));
         EXPECT_EQ(kWorkedExample310, readFileBytes(folder + "/real/settings.dat"));
         EXPECT_EQ(std::vector<std::string>{"settings.dat"}, directoryEntries(folder + "/real"));
       }},
      {"a hard link: both names hold the new settings",
       [](const std::string& folder) {
         writeFileBytes(folder + "/ZELK.ENV", kWorkedExample);
         std::filesystem::create_hard_link(folder + "/ZELK.ENV", folder + "/OTHER.ENV");
       },
       [](const std::string& folder) {
         EXPECT_EQ(kWorkedExample310, readFileBytes(folder + "/OTHER.ENV"));
         EXPECT_EQ(2u, std::filesystem::hard_link_count(folder + "/ZELK.ENV"));
       }},
      {"permission bits, which Wine keeps for the file's access list",
       [](const std::string& folder) {
         writeFileBytes(folder + "/ZELK.ENV", kWorkedExample);
         chmod((folder + "/ZELK.ENV").c_str(), 0640);
       },
       [](const std::string& folder) {
         struct stat status;
         ASSERT_EQ(0, stat((folder + "/ZELK.ENV").c_str(), &status));
         EXPECT_EQ(0640u, status.st_mode & 07777);
       }},
      {"a folder in which no new file may be made: rewritten in place",
       [](const std::string& folder) {
         writeFileBytes(folder + "/ZELK.ENV", kWorkedExample);
         if (!shutFolder(folder, true)) GTEST_SKIP() << "no folder to shut here";
       },
       [](const std::string& folder) { shutFolder(folder, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeDirectory(windows);
    std::filesystem::create_directory(windows);
    c.prepare(windows);
    if (testing::Test::IsSkipped()) return;
    ProgramRun run = runProgram(windows, kChangeAndSave);
    c.check(windows);
    EXPECT_EQ(0u, run.output.find(kJP10Head));  // the file was found
    EXPECT_TRUE(endsWith(run.output, kSaved)) << run.output;
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(kWorkedExample310, readFileBytes(file));
  }
}

TEST_F(WindowsTranscriptTest, SpellingsOfTheNameAreTakenInTheOrderOfEveryOtherSystem) {
  // In a folder that tells case apart: ZELK.ENV, then zelk.env, then the
  // first other spelling in byte order, which the save then writes.
  struct Case {
    std::vector<std::string> names;
    std::string taken;
  } cases[] = {
      {{"zelk.env", "ZELK.ENV", "Zelk.env"}, "ZELK.ENV"},
      {{"Zelk.Env", "zelk.env", "ZELK.env"}, "zelk.env"},
      {{"zelk.Env", "ZeLK.ENV", "Zelk.ENV"}, "ZeLK.ENV"},
      {{"zElk.env", "ZELk.env"}, "ZELk.env"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    removeDirectory(windows);
    std::filesystem::create_directory(windows);
    for (const std::string& name : c.names) writeFileBytes(windows + "/" + name, kWorkedExample);
    ProgramRun run = runProgram(windows, kChangeAndSave);
    EXPECT_TRUE(endsWith(run.output, kSaved)) << run.output;
    for (const std::string& name : c.names) {
      EXPECT_EQ(name == c.taken ? kWorkedExample310 : kWorkedExample,
                readFileBytes(windows + "/" + name))
          << name;
    }
    EXPECT_EQ(c.names.size(), directoryEntries(windows).size());
  }
}

TEST_F(WindowsTranscriptTest, AFileNearThePathLimitIsSavedAsItIsLoaded) {
  // Z:\...\ZELK.ENV of 259 characters, the most that Windows' 260 holds.
  std::string folder = windows;
  size_t length = std::string("Z:").size() + folder.size() + std::string("\\ZELK.ENV").size();
  ASSERT_LT(length + 2, 259u);
  folder += "/" + std::string(259 - length - 1, 'd');
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing the file" : "making it new");
    ProgramRun run = runProgram(folder, existing ? "1\n320\n\n6\ny" : kChangeAndSave);
    EXPECT_TRUE(endsWith(run.output, kSaved)) << run.output;
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(folder));
    EXPECT_EQ(existing ? "0320" : "0310", readFileBytes(folder + "/ZELK.ENV").substr(0, 4));
  }
}

}  // namespace
