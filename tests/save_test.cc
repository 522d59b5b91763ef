// Saving through the program as the operator does it: an edit, Quit, and the
// answer to the save question; and saves that cannot succeed, with the old
// file kept and the failure told.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <grp.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner.h"
#include "tests/sample_files.h"
#include "tests/screens.h"

namespace {

const std::string kSaved = kSaveQuestion + "y\n" + kSaving;
const std::string kFailedSave = kSaved + kSaveFailed;

// The jogbox editor, then Quit and the answer.
const std::string kJogboxTo316 = "4\n316\n6\n";
const std::string kWorkedExampleWith316 = withRecord(workedExampleFile(), 128, "0316x=jogout ad");

constexpr int kOtherUser = 65533;

std::string commandOutput(const std::string& command) {
  std::string output;
  shellCommand(command, &output);
  return output;
}

class SaveTest : public testing::Test {
 protected:
  void SetUp() override { directory = makeTempDirectory(); }
  void TearDown() override { removeDirectory(directory); }
  std::string file(const char* name) { return directory + "/" + name; }
  std::string directory;
};

TEST_F(SaveTest, AYesAfterAnEditWritesTheFile) {
  struct Case {
    const char* name;  // of the file there before, or nullptr
    std::string input;
    const char* written;
    std::string bytes;
  };
  // Without a file, the defaults are saved, with polarity 0.
  std::string defaults =
      withRecord(workedExampleFile(), 48, std::string("*.*\0=data path", 14), 80);
  defaults = withRecord(defaults, 160, "0000x=bitpolar ");
  const Case cases[] = {
      {nullptr, "4\n378\n6\ny", "ZELK.ENV", defaults},
      {"ZELK.ENV", kJogboxTo316 + "y", "ZELK.ENV", kWorkedExampleWith316},
      {"zelk.env", kJogboxTo316 + "Y", "zelk.env", kWorkedExampleWith316},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    if (c.name) writeFileBytes(file(c.name), workedExampleFile() + "and a tail");
    ProgramRun run = runProgram(directory, c.input);
    EXPECT_TRUE(endsWith(run.output, kSaveQuestion + c.input.back() + "\n" + kSaving))
        << run.output;
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(std::vector<std::string>{c.written}, directoryEntries(directory));
    EXPECT_EQ(c.bytes, readFileBytes(file(c.written)));
    removeDirectory(directory);
    directory = makeTempDirectory();
  }
}

// Only an editor that changed a value raises the question, and only a yes
// writes: the file stays as it was, tail and all.
TEST_F(SaveTest, NoYesOrNoChangeLeavesTheFileUntouched) {
  struct Case {
    std::string input;
    std::string end;
  };
  const Case cases[] = {
      {kJogboxTo316 + "n", kSaveQuestion + "n\n" + kNotSaved},
      {kJogboxTo316 + "\n", kSaveQuestion + "\n\n" + kNotSaved},
      {kJogboxTo316, kSaveQuestion + "\n" + kNotSaved},  // input ends at the question
      {"6\ny", kNoChanges},
      {"4\n378\n6\ny", kNoChanges},  // the value it had already
      {"4\n\n6\ny", kNoChanges},
  };
  const std::string before = workedExampleFile() + "and a tail";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    writeFileBytes(file("ZELK.ENV"), before);
    ProgramRun run = runProgram(directory, c.input);
    EXPECT_TRUE(endsWith(run.output, c.end)) << run.output;
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(before, readFileBytes(file("ZELK.ENV")));
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
  }
  removeDirectory(directory);
  directory = makeTempDirectory();
  ProgramRun run = runProgram(directory, kJogboxTo316 + "n");
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(std::vector<std::string>{}, directoryEntries(directory));
}

// A start that changes nothing opens the file for reading only: another
// program's read lease (as a file server holds for its client's cache) is
// never broken, which for an open for writing takes the kernel's
// lease-break time, and watchers of the path see no write.
TEST_F(SaveTest, AStartOpensTheFileForReadingOnly) {
  writeFileBytes(file("ZELK.ENV"), workedExampleFile());
  int watcher = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(inotify_add_watch(watcher, file("ZELK.ENV").c_str(),
                              IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB),
            0);
  int leased = open(file("ZELK.ENV").c_str(), O_RDONLY);
  ASSERT_GE(leased, 0);
  // The lease's holder is told of a break by a signal, here ignored.
  sighandler_t previous = signal(SIGIO, SIG_IGN);
  bool withLease = fcntl(leased, F_SETLEASE, F_RDLCK) == 0;
  if (!withLease) std::cout << "NOTE: no lease could be taken here; only the watch is checked\n";
  ProgramRun run = runProgram(directory, "6\n", 5000);
  if (withLease) {
    EXPECT_EQ(F_RDLCK, fcntl(leased, F_GETLEASE));
  }
  fcntl(leased, F_SETLEASE, F_UNLCK);
  close(leased);
  signal(SIGIO, previous);
  EXPECT_FALSE(run.timedOut) << "the start waited for the lease to be broken";
  EXPECT_TRUE(endsWith(run.output, kNoChanges)) << run.output;
  EXPECT_EQ(0, run.exitStatus);
  alignas(struct inotify_event) char events[4096];
  EXPECT_LT(read(watcher, events, sizeof events), 0) << "the file was opened for writing";
  close(watcher);
}

// Between the load and the yes, others change the folder. The save goes to
// the file the load read, through a link as much as under its own name, and
// to no other: where the name now leads elsewhere, the save fails and says
// so; where the file is gone, a new one is made.
TEST_F(SaveTest, TheSaveGoesOnlyToTheFileTheLoadRead) {
  struct Case {
    const char* name;
    bool startAsLink;  // ZELK.ENV a link to mine at the load, else the file itself
    std::function<void(const std::string& folder, const std::string& victim)> meanwhile;
    bool saved;
  };
  auto relink = [](const std::string& folder, const std::string& to) {
    ASSERT_EQ(0, unlink((folder + "/ZELK.ENV").c_str()));
    ASSERT_EQ(0, symlink(to.c_str(), (folder + "/ZELK.ENV").c_str()));
  };
  const Case cases[] = {
      {"nothing changes", false, nullptr, true},
      {"nothing changes, through a link", true, nullptr, true},
      {"swapped for a link to another file", false,
       [&](const std::string& folder, const std::string& victim) { relink(folder, victim); },
       false},
      {"the link turned to another file", true,
       [&](const std::string& folder, const std::string& victim) { relink(folder, victim); },
       false},
      {"another file renamed over it", false,
       [](const std::string& folder, const std::string&) {
         writeFileBytes(folder + "/other", "another's");
         ASSERT_EQ(0, rename((folder + "/other").c_str(), (folder + "/ZELK.ENV").c_str()));
       },
       false},
      {"removed", false,
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(0, unlink((folder + "/ZELK.ENV").c_str()));
       },
       true},
      // The same file, with other bytes: another program's settings stand.
      {"rewritten in place by another program", false,
       [](const std::string& folder, const std::string&) {
         int fd = open((folder + "/ZELK.ENV").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(4, pwrite(fd, "0280", 4, 0));
         close(fd);
       },
       false},
      // ext4 gives a file made at once after a removal the same inode.
      {"removed and made anew by another program", false,
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(0, unlink((folder + "/ZELK.ENV").c_str()));
         writeFileBytes(folder + "/ZELK.ENV", withRecord(workedExampleFile(), 0, "0280x=base addr"));
       },
       false},
  };
  const std::string before = workedExampleFile() + "and a tail";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string elsewhere = makeTempDirectory();
    const std::string victim = elsewhere + "/victim";
    const std::string mine = elsewhere + "/mine";
    writeFileBytes(victim, "root's own");
    if (c.startAsLink) {
      writeFileBytes(mine, before);
      ASSERT_EQ(0, symlink(mine.c_str(), file("ZELK.ENV").c_str()));
    } else {
      writeFileBytes(file("ZELK.ENV"), before);
    }
    std::string afterwards;  // what ZELK.ENV leads to once the others are done
    StagedRun staged;
    staged.directory = directory;
    staged.input = kJogboxTo316;
    staged.waitFor = kSaveQuestion;
    staged.meanwhile = [&]() {
      if (c.meanwhile) c.meanwhile(directory, victim);
      afterwards = readFileBytes(file("ZELK.ENV"));
    };
    staged.inputAfter = "y";
    ProgramRun run = runProgramStaged(staged);
    EXPECT_TRUE(endsWith(run.output, c.saved ? kSaved : kFailedSave)) << run.output;
    EXPECT_EQ(c.saved ? 0 : 1, run.exitStatus);
    EXPECT_EQ(c.saved ? kWorkedExampleWith316 : afterwards, readFileBytes(file("ZELK.ENV")));
    EXPECT_EQ("root's own", readFileBytes(victim));
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
    EXPECT_EQ(c.startAsLink ? (std::vector<std::string>{"mine", "victim"})
                            : std::vector<std::string>{"victim"},
              directoryEntries(elsewhere));
    removeDirectory(elsewhere);
    removeDirectory(directory);
    directory = makeTempDirectory();
  }
}

// Past a file-size limit a write fails: the save is reported as failed,
// instead of the limit's signal ending the program before it can say so.
TEST_F(SaveTest, AFileSizeLimitFailsTheSaveAndSaysSo) {
  for (bool fileThere : {true, false}) {
    SCOPED_TRACE(fileThere ? "a file to replace" : "a first save");
    const std::string before = workedExampleFile() + "and a tail";
    if (fileThere) writeFileBytes(file("ZELK.ENV"), before);
    StagedRun staged;
    staged.directory = directory;
    staged.input = fileThere ? kJogboxTo316 + "y" : "4\n378\n6\ny";  // the defaults have 316
    staged.fileSizeLimit = 100;
    ProgramRun run = runProgramStaged(staged);
    EXPECT_TRUE(endsWith(run.output, kFailedSave)) << run.output;
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(fileThere ? std::vector<std::string>{"ZELK.ENV"} : std::vector<std::string>{},
              directoryEntries(directory));
    if (fileThere) {
      EXPECT_EQ(before, readFileBytes(file("ZELK.ENV")));
    }
    removeDirectory(directory);
    directory = makeTempDirectory();
  }
}

// Root may write any file, so these run a copy of the program as an ordinary
// user, in a directory of that user's.
class UnprivilegedSaveTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    if (geteuid() == 0) uid = gid = 65534;
    programDirectory = makeTempDirectory();
    program = programDirectory + "/zelk-setup";
    std::filesystem::copy_file(SETUP_BINARY, program);
    ASSERT_EQ(0, chmod(programDirectory.c_str(), 0755));
    ASSERT_EQ(0, chmod(program.c_str(), 0755));
    if (uid != -1) {
      ASSERT_EQ(0, chown(directory.c_str(), uid, gid));
    }
  }
  void TearDown() override {
    chmod(directory.c_str(), 0755);
    removeDirectory(programDirectory);
    SaveTest::TearDown();
  }
  void giveToUser(const char* name, mode_t mode) {
    if (uid != -1) {
      ASSERT_EQ(0, chown(file(name).c_str(), uid, gid));
    }
    ASSERT_EQ(0, chmod(file(name).c_str(), mode));
  }
  ProgramRun run(const std::string& input) {
    return runProgramAs(program, uid, gid, directory, input);
  }

  int uid = -1;
  int gid = -1;
  std::string programDirectory;
  std::string program;
};

// A file that may be read but not written is shown as it is, with a line
// that says so, so that the switches are set to what the card's software
// reads; the save then fails and says so, and leaves the file as it was,
// without a new file of another spelling beside it. A read-only file too
// short to load is not found, and still not replaced.
TEST_F(UnprivilegedSaveTest, AReadOnlyFileIsShownAndKeptAndTheFailureTold) {
  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;
    bool othersFile;  // owned by another user, so that only the mode's others' bits count
    std::string start;
    std::string input;
  };
  const Screen fileScreen = {"ON ON ON OFF OFF ", 5, "300", "C:\\MOVES\\*.*", "378", nullptr};
  const std::string tail = "and a tail";
  const Case cases[] = {
      {"no write bit", workedExampleFile() + tail, 0444, false, kReadOnly + menuPass(fileScreen),
       kJogboxTo316 + "y"},
      {"another user's, no write right", workedExampleFile() + tail, 0644, true,
       kReadOnly + menuPass(fileScreen), kJogboxTo316 + "y"},
      // The defaults have 316.
      {"too short to load", workedExampleFile().substr(0, 100), 0444, false, kFirstScreen,
       "4\n378\n6\ny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.othersFile && uid == -1) {
      std::cout << "SKIPPED: " << c.name << " needs root, to give the file away\n";
      continue;
    }
    writeFileBytes(file("zelk.env"), c.bytes);
    giveToUser("zelk.env", c.mode);
    if (c.othersFile) {
      ASSERT_EQ(0, chown(file("zelk.env").c_str(), kOtherUser, kOtherUser));
    }
    ProgramRun result = run(c.input);
    EXPECT_EQ(0u, result.output.find(c.start)) << result.output;
    EXPECT_TRUE(endsWith(result.output, kFailedSave)) << result.output;
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_EQ(c.bytes, readFileBytes(file("zelk.env")));
    EXPECT_EQ(std::vector<std::string>{"zelk.env"}, directoryEntries(directory));
    unlink(file("zelk.env").c_str());
  }
}

// In a sticky folder that others may write (as /tmp), a link is followed
// only where it is the caller's own or the folder owner's, whatever the
// system's setting for protected links: root's start there shows no file
// that another user's link leads to, and its save replaces nothing. The
// same for a link to a folder on the way, in a sticky folder that root's own
// link leads through.
TEST_F(SaveTest, ALinkOfAnotherUserInASharedStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root, to give links away";
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool onTheWay;  // the link is to the file's folder, named by root's ZELK.ENV
    bool followed;
  };
  const Case cases[] = {
      {"another user's link, sticky folder", 01777, 0, kOtherUser, false, false},
      {"root's own link, sticky folder", 01777, 0, 0, false, true},
      {"the folder owner's link", 01777, kOtherUser, kOtherUser, false, true},
      {"another user's link, folder not sticky", 0777, 0, kOtherUser, false, true},
      {"another user's link to a folder on the way", 01777, 0, kOtherUser, true, false},
      {"root's own link to a folder on the way", 01777, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string secret = makeTempDirectory();
    writeFileBytes(secret + "/settings", workedExampleFile());
    ASSERT_EQ(0, chmod((secret + "/settings").c_str(), 0600));
    std::string shared = directory + "/shared";
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, chown(shared.c_str(), c.folderOwner, c.folderOwner));
    ASSERT_EQ(0, chmod(shared.c_str(), c.folderMode));
    std::string link = shared + (c.onTheWay ? "/folder" : "/ZELK.ENV");
    ASSERT_EQ(0, symlink(c.onTheWay ? secret.c_str() : (secret + "/settings").c_str(),
                         link.c_str()));
    ASSERT_EQ(0, lchown(link.c_str(), c.linkOwner, c.linkOwner));
    std::string runIn = shared;
    if (c.onTheWay) {
      runIn = directory + "/run";
      ASSERT_EQ(0, mkdir(runIn.c_str(), 0755));
      ASSERT_EQ(0, symlink((link + "/settings").c_str(), (runIn + "/ZELK.ENV").c_str()));
    }
    ProgramRun run = runProgram(runIn, "4\n2bc\n6\ny");
    EXPECT_EQ(c.followed, run.output.find(kCantFind) != 0) << run.output;
    EXPECT_TRUE(endsWith(run.output, c.followed ? kSaved : kFailedSave)) << run.output;
    EXPECT_EQ(c.followed ? 0 : 1, run.exitStatus);
    EXPECT_EQ(c.followed ? withRecord(workedExampleFile(), 128, "02bcx=jogout ad")
                         : workedExampleFile(),
              readFileBytes(secret + "/settings"));
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(runIn));
    removeDirectory(secret);
    removeDirectory(shared);
    if (c.onTheWay) removeDirectory(runIn);
  }
}

// A file too short to load counts as none: a save replaces it.
TEST_F(SaveTest, AFileTooShortToLoadIsReplaced) {
  writeFileBytes(file("ZELK.ENV"), workedExampleFile().substr(0, 127));
  ProgramRun run = runProgram(directory, "4\n378\n6\ny");  // the defaults have 316
  EXPECT_EQ(0u, run.output.find(kFirstScreen)) << run.output;
  EXPECT_TRUE(endsWith(run.output, kSaved)) << run.output;
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
  std::string defaults =
      withRecord(workedExampleFile(), 48, std::string("*.*\0=data path", 14), 80);
  EXPECT_EQ(withRecord(defaults, 160, "0000x=bitpolar "), readFileBytes(file("ZELK.ENV")));
}

// Where no file may be created beside it, a writable file is rewritten in
// place.
TEST_F(UnprivilegedSaveTest, AWritableFileInAReadOnlyDirectoryIsRewritten) {
  writeFileBytes(file("ZELK.ENV"), workedExampleFile() + "and a tail");
  giveToUser("ZELK.ENV", 0644);
  ASSERT_EQ(0, chmod(directory.c_str(), 0555));
  ProgramRun result = run(kJogboxTo316 + "y");
  EXPECT_TRUE(endsWith(result.output, kSaved)) << result.output;
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(kWorkedExampleWith316, readFileBytes(file("ZELK.ENV")));
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
}

// A file that could not be read at start was never seen: the save does not
// replace it, even once it could, nor make another file beside it.
TEST_F(UnprivilegedSaveTest, AFileThatCouldNotBeLoadedIsNotReplaced) {
  const std::string before = workedExampleFile() + "and a tail";
  writeFileBytes(file("zelk.env"), before);
  giveToUser("zelk.env", 0200);
  StagedRun staged;
  staged.program = program;
  staged.uid = uid;
  staged.gid = gid;
  staged.directory = directory;
  staged.input = "4\n378\n6\n";  // the defaults have 316
  staged.waitFor = kSaveQuestion;
  staged.meanwhile = [&]() { chmod(file("zelk.env").c_str(), 0644); };
  staged.inputAfter = "y";
  ProgramRun result = runProgramStaged(staged);
  EXPECT_EQ(0u, result.output.find(kCantFind)) << result.output;
  EXPECT_TRUE(endsWith(result.output, kFailedSave)) << result.output;
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_EQ(before, readFileBytes(file("zelk.env")));
  EXPECT_EQ(std::vector<std::string>{"zelk.env"}, directoryEntries(directory));
}

// While the save gives the new file the old one's owner and mode (held a
// second there by strace), another user whom the old file shuts out tries to
// open whatever is in the folder: nothing of the new file may open for them.
TEST_F(UnprivilegedSaveTest, NobodyElseCanOpenTheNewFile) {
  if (uid == -1) GTEST_SKIP() << "SKIPPED: needs root, to run as two other users";
  std::string strace = commandOutput("command -v strace");
  while (!strace.empty() && strace.back() == '\n') strace.pop_back();
  if (strace.empty()) GTEST_SKIP() << "SKIPPED: no strace to slow the save with";
  const std::string delay = "inject=fchown:delay_enter=1000000:when=1";
  if (system((strace + " -o /dev/null -e trace=fchown -e " + delay + " true >/dev/null 2>&1")
                 .c_str()) != 0) {
    GTEST_SKIP() << "SKIPPED: strace cannot trace here";
  }
  writeFileBytes(file("ZELK.ENV"), workedExampleFile());
  giveToUser("ZELK.ENV", 0600);
  ASSERT_EQ(0, chmod(directory.c_str(), 0755));
  int opened = -1;
  StagedRun staged;
  staged.program = strace;
  // A sanitizer build's leak check cannot run under a tracer, and would fail
  // the run.
  staged.arguments = {"-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                      "-e", "trace=fchown", "-e", delay, program};
  staged.uid = uid;
  staged.gid = gid;
  staged.directory = directory;
  staged.input = kJogboxTo316 + "y";
  staged.waitFor = kSaving;
  staged.meanwhile = [&]() {
    pid_t other = fork();
    if (other == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
        _exit(2);
      }
      for (long long until = nowMs() + 700; nowMs() < until;) {
        for (const std::string& name : directoryEntries(directory)) {
          int fd = name == "ZELK.ENV" ? -1 : open(file(name.c_str()).c_str(), O_RDONLY);
          if (fd >= 0) _exit(1);
        }
      }
      _exit(0);
    }
    int status = 0;
    waitpid(other, &status, 0);
    opened = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ProgramRun result = runProgramStaged(staged);
  EXPECT_EQ(0, opened) << "1: another user opened the new file";
  EXPECT_TRUE(endsWith(result.output, kSaved)) << result.output;
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(kWorkedExampleWith316, readFileBytes(file("ZELK.ENV")));
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
}

// Where the folder is too deep for a path, or lies under a folder the user
// may not search, or the file's name leaves no room for more, the file is
// still saved: every name is taken from the folder itself, and the new
// file's is short.
TEST_F(UnprivilegedSaveTest, AFileSavesWhereAPathToItWouldNot) {
  const std::string longName(255, 'n');
  enum class Where { kDeep, kUnderUnsearchable, kLongName };
  struct Case {
    const char* name;
    Where where;
    bool needsRoot;
  };
  for (const Case& c : {Case{"a folder deeper than a path may be", Where::kDeep, false},
                        Case{"under a folder the user may not search", Where::kUnderUnsearchable,
                             true},
                        Case{"linked to a file of the longest name", Where::kLongName, false}}) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && uid == -1) {
      std::cout << "SKIPPED: " << c.name << " needs root, to run as another user\n";
      continue;
    }
    std::filesystem::path home = std::filesystem::current_path();
    std::string folder = directory;
    int depth = 0;
    if (c.where == Where::kDeep) {
      // Made and entered a step at a time, as no path reaches the bottom.
      ASSERT_EQ(0, chdir(directory.c_str()));
      for (; depth * 201 <= PATH_MAX; ++depth) {
        ASSERT_EQ(0, mkdir(std::string(200, 'd').c_str(), 0755));
        if (uid != -1) {
          ASSERT_EQ(0, chown(std::string(200, 'd').c_str(), uid, gid));
        }
        ASSERT_EQ(0, chdir(std::string(200, 'd').c_str()));
      }
      folder = ".";
    } else if (c.needsRoot) {
      folder = directory + "/inner";
      ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
      ASSERT_EQ(0, chown(folder.c_str(), uid, gid));
    }
    const std::string name = c.where == Where::kLongName ? longName : "ZELK.ENV";
    writeFileBytes(folder + "/" + name, workedExampleFile());
    if (uid != -1) {
      ASSERT_EQ(0, chown((folder + "/" + name).c_str(), uid, gid));
    }
    if (name == longName) {
      ASSERT_EQ(0, symlink(longName.c_str(), (folder + "/zelk.env").c_str()));
    }
    if (c.needsRoot) {
      ASSERT_EQ(0, chmod(directory.c_str(), 0600));
    }
    ProgramRun result = runProgramAs(program, uid, gid, folder, kJogboxTo316 + "y");
    chmod(directory.c_str(), 0755);
    EXPECT_EQ(std::string::npos, result.output.find(kCantFind)) << result.output;
    EXPECT_TRUE(endsWith(result.output, kSaved)) << result.output;
    EXPECT_EQ(0, result.exitStatus);
    EXPECT_EQ(kWorkedExampleWith316, readFileBytes(folder + "/" + name));
    std::vector<std::string> expected = {name};
    if (name == longName) expected.push_back("zelk.env");
    EXPECT_EQ(expected, directoryEntries(folder));
    std::filesystem::current_path(home);
    if (depth > 0) {
      // rm takes the tree a folder at a time.
      ASSERT_EQ(0, shellCommand("rm -rf " + shellQuoted(directory + "/" + std::string(200, 'd'))));
    } else {
      std::filesystem::remove_all(folder == directory ? directory + "/" + name : folder);
      std::filesystem::remove(directory + "/zelk.env");
    }
    ASSERT_EQ(std::vector<std::string>{}, directoryEntries(directory));
  }
}

// A folder that may be searched and written but not listed still shows the
// file under its usual spellings.
TEST_F(UnprivilegedSaveTest, AFolderThatCannotBeListedStillShowsTheFile) {
  writeFileBytes(file("zelk.env"), workedExampleFile());
  giveToUser("zelk.env", 0644);
  ASSERT_EQ(0, chmod(directory.c_str(), 0333));
  ProgramRun result = run(kJogboxTo316 + "y");
  ASSERT_EQ(0, chmod(directory.c_str(), 0755));
  EXPECT_EQ(std::string::npos, result.output.find(kCantFind)) << result.output;
  EXPECT_TRUE(endsWith(result.output, kSaved)) << result.output;
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(kWorkedExampleWith316, readFileBytes(file("zelk.env")));
  EXPECT_EQ(std::vector<std::string>{"zelk.env"}, directoryEntries(directory));
}

// What a save keeps of the file and its folder. Each row sets up a file, runs
// the program as the operator would, and compares what the file was with
// what it is: bytes, mode, owner, group, ACL (getfacl's listing, byte for
// byte), extended attribute and inode, the folder's entries, the exit status.
struct KeepCase {
  const char* name;
  const char* fileName;
  mode_t mode;
  const char* acl;        // given to the file (setfacl -m), or nullptr
  const char* folderAcl;  // the folder's default ACL (setfacl -d -m), given after the file's
  bool userAttribute;     // user.zelk-origin on the file
  bool stickyFolder;      // root's folder, mode 1777; the file of another user, in the saver's group
  bool asRoot;            // run as root; else as the ordinary user who owns the file
  bool directoryZELK_ENV;  // a directory under the name ZELK.ENV beside the file
  bool saved;             // else the file is shown read-only at start and the save fails
  bool renamed;           // a new file takes the name; else the old one keeps its inode
};

// A failing row names itself, not its bytes.
void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }


const KeepCase kKeepCases[] = {
    // The ACL's mask is rw-, wider than the group entry: a mode that widened
    // it, or a rename that dropped it, lets the group write and stops 65533.
    {"AclAndUserAttributeKept", "ZELK.ENV", 0640, "g::r--,u:65533:rw-", nullptr, true, false,
     false, false, true, true},
    // The new file must not come out with the entries of the folder's default ACL.
    {"DefaultAclOfTheFolderNotAdded", "ZELK.ENV", 0644, nullptr, "u:65533:rwx", false, false,
     false, false, true, true},
    {"RootRespectsAReadOnlyFile", "ZELK.ENV", 0444, nullptr, nullptr, false, false, true, false,
     false, false},
    // Another user's file may be written there but not renamed over.
    {"StickyFolderRewritesInPlace", "ZELK.ENV", 0664, nullptr, nullptr, false, true, false, false,
     true, false},
    {"DirectoryUnderOneSpellingPassedOver", "zelk.env", 0644, nullptr, nullptr, false, false, false,
     true, true, true},
};


bool haveAclTools() {
  return system("command -v setfacl >/dev/null 2>&1 && command -v getfacl >/dev/null 2>&1") == 0;
}

constexpr const char* kUserAttribute = "user.zelk-origin";

std::string userAttributeOf(const std::string& path) {
  char value[64];
  ssize_t size = getxattr(path.c_str(), kUserAttribute, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, size);
}

class SaveKeepsTest : public UnprivilegedSaveTest,
                      public testing::WithParamInterface<KeepCase> {
 protected:
  std::string aclListing(const char* name) {
    return commandOutput("cd " + shellQuoted(directory) + " && getfacl -- " + shellQuoted(name));
  }
  bool setAcl(const std::string& options, const std::string& path) {
    return shellCommand("setfacl " + options + " -- " + shellQuoted(path)) == 0;
  }
};

TEST_P(SaveKeepsTest, KeepsTheFileAndItsRights) {
  const KeepCase& c = GetParam();
  if ((c.asRoot || c.stickyFolder) && geteuid() != 0) {
    GTEST_SKIP() << "SKIPPED: this row needs root, to run as root or to give a file away";
  }
  bool aclTools = haveAclTools();
  if ((c.acl || c.folderAcl) && !aclTools) {
    GTEST_SKIP() << "SKIPPED: setfacl and getfacl are missing (Debian package acl)";
  }
  const std::string before = workedExampleFile() + "and a tail";
  const std::string path = file(c.fileName);
  writeFileBytes(path, before);
  if (c.stickyFolder) {
    ASSERT_EQ(0, chown(path.c_str(), kOtherUser, gid));
    ASSERT_EQ(0, chmod(path.c_str(), c.mode));
    ASSERT_EQ(0, chown(directory.c_str(), 0, 0));
    ASSERT_EQ(0, chmod(directory.c_str(), 01777));
  } else if (c.asRoot) {
    ASSERT_EQ(0, chmod(path.c_str(), c.mode));
  } else {
    giveToUser(c.fileName, c.mode);
  }
  if (c.userAttribute && setxattr(path.c_str(), kUserAttribute, "bench 3", 7, 0) != 0) {
    GTEST_SKIP() << "SKIPPED: the file system under " << directory
                 << " takes no user extended attributes";
  }
  if ((c.acl && !setAcl("-m " + std::string(c.acl), path)) ||
      (c.folderAcl && !setAcl("-d -m " + std::string(c.folderAcl), directory))) {
    GTEST_SKIP() << "SKIPPED: the file system under " << directory << " takes no ACL";
  }
  if (c.directoryZELK_ENV) {
    ASSERT_EQ(0, mkdir(file("ZELK.ENV").c_str(), 0755));
  }
  std::vector<std::string> entries = directoryEntries(directory);
  struct stat old;
  ASSERT_EQ(0, stat(path.c_str(), &old));
  std::string oldAcl = aclTools ? aclListing(c.fileName) : "";
  std::string oldAttribute = userAttributeOf(path);

  std::string input = kJogboxTo316 + "y";
  ProgramRun result = c.asRoot ? runProgram(directory, input) : run(input);

  EXPECT_EQ(std::string::npos, result.output.find(kCantFind)) << result.output;
  EXPECT_EQ(!c.saved, result.output.rfind(kReadOnly, 0) == 0) << result.output;
  EXPECT_TRUE(endsWith(result.output, c.saved ? kSaved : kFailedSave)) << result.output;
  EXPECT_EQ(c.saved ? 0 : 1, result.exitStatus);
  EXPECT_EQ(c.saved ? kWorkedExampleWith316 : before, readFileBytes(path));
  EXPECT_EQ(entries, directoryEntries(directory));
  struct stat now;
  ASSERT_EQ(0, stat(path.c_str(), &now));
  EXPECT_EQ(c.renamed, now.st_ino != old.st_ino);
  EXPECT_EQ(old.st_mode, now.st_mode);
  EXPECT_EQ(old.st_uid, now.st_uid);
  EXPECT_EQ(old.st_gid, now.st_gid);
  if (aclTools) {
    EXPECT_EQ(oldAcl, aclListing(c.fileName));
  }
  EXPECT_EQ(oldAttribute, userAttributeOf(path));
  if (c.directoryZELK_ENV) {
    EXPECT_TRUE(std::filesystem::is_directory(file("ZELK.ENV")));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveKeepsTest, testing::ValuesIn(kKeepCases),
                         [](const testing::TestParamInfo<KeepCase>& row) {
                           return std::string(row.param.name);
                         });

// What a run inside a child's own mount namespace found, sent back whole.
struct MountedRun {
  bool skipped = false;
  std::string reason;
  ProgramRun run;
  std::string fileAfter;
  std::vector<std::string> entriesAfter;
};

void sendString(int fd, const std::string& text) {
  size_t size = text.size();
  if (write(fd, &size, sizeof size) != sizeof size) _exit(2);
  if (!text.empty() && write(fd, text.data(), size) != static_cast<ssize_t>(size)) _exit(2);
}

bool receiveString(const std::string& bytes, size_t* at, std::string* text) {
  size_t size;
  if (bytes.size() - *at < sizeof size) return false;
  memcpy(&size, bytes.data() + *at, sizeof size);
  *at += sizeof size;
  if (bytes.size() - *at < size) return false;
  *text = bytes.substr(*at, size);
  *at += size;
  return true;
}

// Fills the file system that holds directory until nothing more fits.
void fillUp(const std::string& directory) {
  int fd = open((directory + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) _exit(3);
  char block[4096] = {};
  for (size_t size = sizeof block; size > 0; size /= 2) {
    while (write(fd, block, size) == static_cast<ssize_t>(size)) {
    }
  }
  close(fd);
}

// In a child with a mount namespace of its own, mountThem makes the mounts
// a row needs and puts its files in place (false: mounting is not allowed
// here); then the program runs in directory with input, and its output and
// status, the bytes of the file watched and the folder's entries come back.
// The mounts end with the child, so none outlives the test; afterwards, in
// the child, ends what mountThem started (a FUSE file system's process).
MountedRun runWithMounts(const std::string& directory, const std::function<bool()>& mountThem,
                         const std::string& input, const std::string& watched,
                         const std::function<void()>& afterwards = nullptr) {
  constexpr int kNotPermitted = 77;
  MountedRun result;
  int report[2];
  if (pipe(report) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !mountThem()) {
      _exit(kNotPermitted);
    }
    ProgramRun run = runProgram(directory, input);
    sendString(report[1], run.output);
    sendString(report[1], std::to_string(run.exitStatus));
    sendString(report[1], readFileBytes(watched));
    for (const std::string& name : directoryEntries(directory)) sendString(report[1], name);
    if (afterwards) afterwards();
    _exit(0);
  }
  close(report[1]);
  ChildPipes pipes;
  pipes.output = report[0];
  ChildRun reported = awaitChild(child, pipes, 20000);
  const std::string& bytes = reported.output;
  if (reported.exitStatus == kNotPermitted) {
    result.skipped = true;
    result.reason = "SKIPPED: no mount can be made in a mount namespace of its own here";
    return result;
  }
  size_t at = 0;
  std::string exitStatus, name;
  if (receiveString(bytes, &at, &result.run.output) && receiveString(bytes, &at, &exitStatus) &&
      receiveString(bytes, &at, &result.fileAfter)) {
    result.run.exitStatus = std::stoi(exitStatus);
  }
  while (receiveString(bytes, &at, &name)) result.entriesAfter.push_back(name);
  return result;
}

// Mounted as the file's folder, or onto the file itself: a small full disk,
// the folder read-only, and one file bound onto ZELK.ENV (as a container
// gets it), which no rename can replace, so that it is rewritten in place;
// so is one bound read-write into a folder mounted read-only, where no new
// file can be made.
TEST_F(SaveTest, SavesOnMountsKeepOrReplaceTheFileAndTellTheFailure) {
  const std::string before = workedExampleFile() + "and a tail";
  std::string elsewhere = makeTempDirectory();
  const std::string bound = elsewhere + "/settings";
  struct Case {
    const char* name;
    std::function<bool()> mountThem;
    bool boundFile;  // the file watched is the one bound onto ZELK.ENV
    bool saved;
    std::string start;  // what the output begins with
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"a full disk",
       [&] {
         if (mount("zelk-full", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
           return false;
         }
         writeFileBytes(file("ZELK.ENV"), before);
         fillUp(directory);
         return true;
       },
       false, false, "", {"ZELK.ENV", "filler"}},
      {"a read-only mount",
       [&] {
         writeFileBytes(file("ZELK.ENV"), before);
         return mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                      nullptr) == 0;
       },
       false, false, kReadOnly, {"ZELK.ENV"}},
      {"one file mounted onto ZELK.ENV",
       [&] {
         writeFileBytes(bound, before);
         writeFileBytes(file("ZELK.ENV"), "");
         return mount(bound.c_str(), file("ZELK.ENV").c_str(), nullptr, MS_BIND, nullptr) == 0;
       },
       true, true, "", {"ZELK.ENV"}},
      {"a file bound read-write into a read-only folder",
       [&] {
         writeFileBytes(bound, before);
         writeFileBytes(file("ZELK.ENV"), "");
         return mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                      nullptr) == 0 &&
                mount(bound.c_str(), file("ZELK.ENV").c_str(), nullptr, MS_BIND, nullptr) == 0;
       },
       true, true, "", {"ZELK.ENV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MountedRun mounted = runWithMounts(directory, c.mountThem, kJogboxTo316 + "y",
                                       c.boundFile ? bound : file("ZELK.ENV"));
    if (mounted.skipped) GTEST_SKIP() << mounted.reason;
    EXPECT_EQ(0u, mounted.run.output.find(c.start)) << mounted.run.output;
    EXPECT_TRUE(endsWith(mounted.run.output, c.saved ? kSaved : kFailedSave)) << mounted.run.output;
    EXPECT_EQ(c.saved ? 0 : 1, mounted.run.exitStatus);
    EXPECT_EQ(c.saved ? kWorkedExampleWith316 : before, mounted.fileAfter);
    EXPECT_EQ(c.entries, mounted.entriesAfter);
    removeDirectory(directory);
    directory = makeTempDirectory();
  }
  removeDirectory(elsewhere);
}

// On file systems that refuse what some real ones refuse, made by a FUSE file
// system of the tests' own (tests/refusing_fs.cc) over a folder of the
// test's: where no lock is taken (NFS without its lock manager), every save
// fails and leaves nothing behind; where there are neither hard links nor a
// rename that never replaces (exFAT through FUSE), a first save still makes
// the file, and a later one replaces it.
TEST_F(SaveTest, SavesOnFileSystemsThatRefuseLocksOrLinks) {
  if (std::string(REFUSING_FS).empty()) {
    GTEST_SKIP() << "SKIPPED: the FUSE test file system was not built (Debian package "
                    "libfuse3-dev)";
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "SKIPPED: no /dev/fuse here";
  std::string defaults =
      withRecord(workedExampleFile(), 48, std::string("*.*\0=data path", 14), 80);
  defaults = withRecord(defaults, 160, "0000x=bitpolar ");
  struct Case {
    const char* name;
    const char* refusal;
    bool withFile;
    bool saved;
    std::string bytes;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"no locks, over a file", "no-locks", true, false, workedExampleFile(), {"ZELK.ENV"}},
      {"no locks, a first save", "no-locks", false, false, "", {}},
      {"no links, over a file", "no-links", true, true,
       withRecord(workedExampleFile(), 128, "02bcx=jogout ad"), {"ZELK.ENV"}},
      {"no links, a first save", "no-links", false, true,
       withRecord(defaults, 128, "02bcx=jogout ad"), {"ZELK.ENV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string store = makeTempDirectory();
    if (c.withFile) writeFileBytes(store + "/ZELK.ENV", workedExampleFile());
    pid_t daemon = -1;
    auto mountThem = [&] {
      struct stat folder, stored;
      if (stat(store.c_str(), &stored) != 0) return false;
      daemon = fork();
      if (daemon == 0) {
        execl(REFUSING_FS, REFUSING_FS, store.c_str(), directory.c_str(), c.refusal, nullptr);
        _exit(127);
      }
      // Mounted once the folder is on another device than its store.
      for (long long deadline = nowMs() + 5000; nowMs() < deadline; usleep(10000)) {
        if (stat(directory.c_str(), &folder) == 0 && folder.st_dev != stored.st_dev) return true;
      }
      return false;
    };
    auto unmount = [&] {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    };
    MountedRun mounted =
        runWithMounts(directory, mountThem, "4\n2bc\n6\ny", file("ZELK.ENV"), unmount);
    if (mounted.skipped) GTEST_SKIP() << "SKIPPED: no FUSE file system could be mounted here";
    EXPECT_TRUE(endsWith(mounted.run.output, c.saved ? kSaved : kFailedSave)) << mounted.run.output;
    EXPECT_EQ(c.saved ? 0 : 1, mounted.run.exitStatus);
    EXPECT_EQ(c.bytes, mounted.fileAfter);
    EXPECT_EQ(c.entries, mounted.entriesAfter);
    EXPECT_EQ(c.entries, directoryEntries(store));
    removeDirectory(store);
  }
}

// A folder marked append-only refuses every rename and removal: saves there
// rewrite the file in place, or make it where there is none, and leave
// nothing behind.
TEST_F(SaveTest, AnAppendOnlyFolderKeepsNothingButTheFile) {
  int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  int flags = 0;
  int appendOnly = FS_APPEND_FL;
  if (ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0 ||
      (appendOnly |= flags, ioctl(folder, FS_IOC_SETFLAGS, &appendOnly)) != 0) {
    close(folder);
    GTEST_SKIP() << "SKIPPED: no folder can be made append-only here (root on ext4, say)";
  }
  // From no file: a first save, then two that replace it.
  struct Step {
    std::string input;
    std::string bytes;
  };
  std::string defaults =
      withRecord(workedExampleFile(), 48, std::string("*.*\0=data path", 14), 80);
  defaults = withRecord(defaults, 160, "0000x=bitpolar ");
  const Step steps[] = {
      {"4\n378\n6\ny", defaults},
      {"4\n316\n6\ny", withRecord(defaults, 128, "0316x=jogout ad")},
      {"4\n3bc\n6\ny", withRecord(defaults, 128, "03bcx=jogout ad")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.input);
    ProgramRun run = runProgram(directory, step.input);
    EXPECT_TRUE(endsWith(run.output, kSaved)) << run.output;
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
    EXPECT_EQ(step.bytes, readFileBytes(file("ZELK.ENV")));
  }
  ioctl(folder, FS_IOC_SETFLAGS, &flags);
  close(folder);
}

// Two runs in one folder, each past its load and at the save question, get
// their yes at the same moment, many times over: at most one reports the
// save, and the file then holds its settings; the other says it could not
// write, with status 1. Neither's change is ever lost while both report
// success. The same where no file is there yet.
TEST_F(SaveTest, OfTwoSavesThatMeetAtMostOneSucceedsAndItsChangeStays) {
  struct Run {
    std::string edit;
    std::string bytes;
  };
  const Run runs[2] = {{"4\n2bc\n6\n", withRecord(workedExampleFile(), 128, "02bcx=jogout ad")},
                       {"4\n3bc\n6\n", withRecord(workedExampleFile(), 128, "03bcx=jogout ad")}};
  std::string defaults =
      withRecord(workedExampleFile(), 48, std::string("*.*\0=data path", 14), 80);
  defaults = withRecord(defaults, 160, "0000x=bitpolar ");
  const std::string firstSaveBytes[2] = {withRecord(defaults, 128, "02bcx=jogout ad"),
                                         withRecord(defaults, 128, "03bcx=jogout ad")};
  constexpr int kTries = 40;
  for (bool firstSave : {false, true}) {
    SCOPED_TRACE(firstSave ? "no file yet" : "over the worked example");
    int bothSaved = 0, oneSaved = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      SCOPED_TRACE("try " + std::to_string(attempt));
      removeDirectory(directory);
      directory = makeTempDirectory();
      if (!firstSave) writeFileBytes(file("ZELK.ENV"), workedExampleFile());
      std::atomic<int> atTheQuestion{0};
      ProgramRun results[2];
      auto saveAtOnce = [&](int which) {
        StagedRun staged;
        staged.directory = directory;
        staged.input = runs[which].edit;
        staged.waitFor = kSaveQuestion;
        staged.meanwhile = [&] {
          // Both have loaded; both answer now.
          ++atTheQuestion;
          long long deadline = nowMs() + 5000;
          while (atTheQuestion < 2 && nowMs() < deadline) std::this_thread::yield();
        };
        staged.inputAfter = "y";
        results[which] = runProgramStaged(staged);
      };
      std::thread other(saveAtOnce, 1);
      saveAtOnce(0);
      other.join();
      int saved = -1, savedCount = 0;
      for (int which : {0, 1}) {
        const ProgramRun& run = results[which];
        bool reported = endsWith(run.output, kSaved) && run.exitStatus == 0;
        bool failed = endsWith(run.output, kFailedSave) && run.exitStatus == 1;
        EXPECT_TRUE(reported || failed) << run.output;
        if (reported) {
          saved = which;
          ++savedCount;
        }
      }
      EXPECT_LE(savedCount, 1);
      bothSaved += savedCount == 2;
      oneSaved += savedCount == 1;
      std::string expected = saved < 0   ? workedExampleFile()
                             : firstSave ? firstSaveBytes[saved]
                                         : runs[saved].bytes;
      if (saved >= 0 || !firstSave) {
        EXPECT_EQ(expected, readFileBytes(file("ZELK.ENV")));
        EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
      } else {
        EXPECT_EQ(std::vector<std::string>{}, directoryEntries(directory));
      }
      if (HasFailure()) break;
    }
    std::cout << "NOTE: of " << kTries << " meetings, " << oneSaved << " saved once, "
              << bothSaved << " reported two saves\n";
  }
}

// A run that stops while it holds the lock of its save (held here three
// seconds before its rename by strace, as Ctrl-Z would hold it) never holds
// up another: a second save in the folder fails at once, and the first one
// then saves.
TEST_F(SaveTest, ASaveHeldAtItsLockMakesAnotherFailAtOnce) {
  std::string strace = commandOutput("command -v strace");
  while (!strace.empty() && strace.back() == '\n') strace.pop_back();
  if (strace.empty()) GTEST_SKIP() << "SKIPPED: no strace to hold the save with";
  writeFileBytes(file("ZELK.ENV"), workedExampleFile());
  StagedRun held;
  held.program = strace;
  held.arguments = {"-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                    "trace=renameat", "-e", "inject=renameat:delay_enter=3000000", SETUP_BINARY};
  held.directory = directory;
  held.input = "4\n2bc\n6\ny";
  held.deadlineMs = 20000;
  ProgramRun first;
  std::thread holder([&] { first = runProgramStaged(held); });
  // Its new file is named just before it takes the lock.
  auto named = [&] {
    for (const std::string& name : directoryEntries(directory)) {
      if (name.find(".NEW") != std::string::npos) return true;
    }
    return false;
  };
  for (long long deadline = nowMs() + 10000; !named() && nowMs() < deadline; usleep(5000)) {
  }
  bool wasNamed = named();
  usleep(300000);
  long long started = nowMs();
  ProgramRun second = runProgram(directory, "4\n3bc\n6\ny");
  long long took = nowMs() - started;
  holder.join();
  ASSERT_TRUE(wasNamed) << "the first save never named its new file";
  EXPECT_TRUE(endsWith(second.output, kFailedSave)) << second.output;
  EXPECT_EQ(1, second.exitStatus);
  EXPECT_LT(took, 2000) << "the second save waited for the first";
  EXPECT_TRUE(endsWith(first.output, kSaved)) << first.output;
  EXPECT_EQ(withRecord(workedExampleFile(), 128, "02bcx=jogout ad"), readFileBytes(file("ZELK.ENV")));
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
}

// A save killed between naming its new file and renaming it over ZELK.ENV
// (strace kills it there) leaves that file behind; the next save removes it.
TEST_F(SaveTest, TheNextSaveRemovesWhatAKilledSaveLeft) {
  std::string strace = commandOutput("command -v strace");
  while (!strace.empty() && strace.back() == '\n') strace.pop_back();
  if (strace.empty()) GTEST_SKIP() << "SKIPPED: no strace to kill the save with";
  writeFileBytes(file("ZELK.ENV"), workedExampleFile());
  StagedRun killed;
  killed.program = strace;
  killed.arguments = {"-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                      "trace=renameat", "-e", "inject=renameat:signal=SIGKILL", SETUP_BINARY};
  killed.directory = directory;
  killed.input = kJogboxTo316 + "y";
  runProgramStaged(killed);
  if (directoryEntries(directory).size() != 2) {
    GTEST_SKIP() << "SKIPPED: strace could not kill the save at its rename here";
  }
  ProgramRun run = runProgram(directory, "4\n3bc\n6\ny");
  EXPECT_TRUE(endsWith(run.output, kSaved)) << run.output;
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(directory));
  EXPECT_EQ(withRecord(workedExampleFile(), 128, "03bcx=jogout ad"), readFileBytes(file("ZELK.ENV")));
}

}  // namespace
