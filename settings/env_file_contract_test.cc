// Every case of the save's contract (tests/save_contract.h) against the
// Linux layer on the real file system. The core is built to call
// saveStepReached at each step of a save, where another party acts: another
// program rewrites, removes or replaces the loaded file; a second run, a
// process of its own, loads and saves while this one waits at the step; or
// the save runs in a child that ends there as a kill would, and a new run
// then loads and saves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/env_file.h"
#include "settings/env_file_io.h"
#include "settings/env_settings.h"
#include "tests/sample_files.h"
#include "tests/save_contract.h"
#include "tests/test_files.h"

namespace {

// The case being run, and whether its act is still to come.
const SaveContractCase* running = nullptr;
bool actPending = false;
pid_t meddlingProcess = -1;  // only this process acts at a step

void act(Meddle meddle);

}  // namespace

void PrintTo(const SaveContractCase& c, std::ostream* out) { *out << c.name; }

void saveStepReached(SaveStep step) {
  if (!running || !actPending || running->beforeTheSave || step != running->at) return;
  if (getpid() != meddlingProcess) return;
  actPending = false;
  act(running->meddle);
}

namespace {

const std::string kOldFile = workedExampleFile();
// What another program writes into the loaded file.
const std::string kOtherFile = withRecord(workedExampleFile(), 0, "02e0x=base addr");

std::string fileWithBase(int16_t baseAddr) {
  char record[17];
  snprintf(record, sizeof record, "%04xx=base addr", static_cast<unsigned>(baseAddr));
  return withRecord(workedExampleFile(), 0, record);
}

constexpr int16_t kThisSave = 0x280;
constexpr int16_t kSecondSave = 0x2a0;
constexpr int16_t kNextRun = 0x2c0;

// A run's load, then its save with the base address changed to baseAddr;
// what saveEnvFile said.
int loadAndSave(int16_t baseAddr, std::function<void()> beforeTheSave = nullptr) {
  EnvSettings = EnvSettingsRecord{};
  loadEnvFile(EnvSettings.dataPath, &EnvSettings.baseAddr, &EnvSettings.intVect);
  if (beforeTheSave) beforeTheSave();
  EnvSettings.baseAddr = baseAddr;
  return saveEnvFile(EnvSettings.dataPath, EnvSettings.baseAddr, EnvSettings.intVect);
}

// Runs work in a child process, which ends with work's result as its
// status; the status, or -1 where it did not exit.
int inChild(const std::function<int()>& work) {
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The inode under the name, 0 where there is none.
ino_t inodeOf(const char* name) {
  struct stat status;
  return stat(name, &status) == 0 ? status.st_ino : 0;
}

// The status of a child that the act ended.
constexpr int kKilled = 77;

// What the other party did, for the checks.
int secondSaveResult = -1;
ino_t replacementInode = 0;

void act(Meddle meddle) {
  switch (meddle) {
    case Meddle::kNothing: break;
    case Meddle::kRewriteLoaded: {
      int fd = open("ZELK.ENV", O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(static_cast<ssize_t>(kOtherFile.size()),
                write(fd, kOtherFile.data(), kOtherFile.size()));
      close(fd);
      break;
    }
    case Meddle::kRemoveLoaded: ASSERT_EQ(0, unlink("ZELK.ENV")); break;
    case Meddle::kReplaceLoaded:
      writeFileBytes("replacement", kOldFile);
      replacementInode = inodeOf("replacement");
      ASSERT_EQ(0, rename("replacement", "ZELK.ENV"));
      break;
    case Meddle::kSecondSave:
      // Another run of the program: a process of its own, which loads the
      // file as it is now and saves to its end.
      secondSaveResult = inChild([] { return loadAndSave(kSecondSave); });
      break;
    case Meddle::kKill: _exit(kKilled);  // in the child that runs the save
  }
}

class SaveContractTest : public TempFolderTest,
                         public testing::WithParamInterface<SaveContractCase> {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    secondSaveResult = -1;
    replacementInode = 0;
  }
  void TearDown() override {
    running = nullptr;
    TempFolderTest::TearDown();
  }
};

TEST_P(SaveContractTest, KeepsThePromise) {
  const SaveContractCase& c = GetParam();
  writeFileBytes("ZELK.ENV", kOldFile);
  running = &c;
  actPending = true;
  meddlingProcess = getpid();
  auto before = [&] {
    if (c.beforeTheSave) {
      actPending = false;
      act(c.meddle);
    }
  };
  int saved = 0;
  if (c.meddle == Meddle::kKill) {
    // The save runs in a child, which the act ends at the step.
    ASSERT_EQ(kKilled, inChild([&] {
                meddlingProcess = getpid();
                return loadAndSave(kThisSave, before);
              }))
        << "the save never reached the step";
    actPending = false;
  } else {
    saved = loadAndSave(kThisSave, before);
  }
  running = nullptr;
  ASSERT_FALSE(actPending) << "the save never reached the step";
  std::string now = readFileBytes("ZELK.ENV");
  // What the other party left in the file.
  std::string left = c.meddle == Meddle::kRewriteLoaded ? kOtherFile : kOldFile;
  switch (c.promise) {
    case Promise::kSavedNew:
      EXPECT_EQ(1, saved);
      EXPECT_EQ(fileWithBase(kThisSave), now);
      break;
    case Promise::kRefused:
      EXPECT_EQ(0, saved);
      EXPECT_EQ(left, now);
      if (c.meddle == Meddle::kReplaceLoaded) {
        EXPECT_EQ(replacementInode, inodeOf("ZELK.ENV"));
      }
      break;
    case Promise::kNewIfSaved:
      EXPECT_EQ(saved ? fileWithBase(kThisSave) : left, now);
      break;
    case Promise::kAtMostOneSaved:
      ASSERT_NE(-1, secondSaveResult);
      EXPECT_LE(saved + secondSaveResult, 1);
      EXPECT_EQ(saved              ? fileWithBase(kThisSave)
                : secondSaveResult ? fileWithBase(kSecondSave)
                                   : kOldFile,
                now);
      break;
    case Promise::kOldOrNewWhole:
      EXPECT_TRUE(now == kOldFile || now == fileWithBase(kThisSave)) << testing::PrintToString(now);
      EXPECT_EQ(1, loadAndSave(kNextRun));
      EXPECT_EQ(fileWithBase(kNextRun), readFileBytes("ZELK.ENV"));
      break;
  }
  // Nothing of either save is left beside the file.
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries("."));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveContractTest, testing::ValuesIn(saveContractCases()),
                         [](const testing::TestParamInfo<SaveContractCase>& info) {
                           return info.param.name;
                         });

}  // namespace
