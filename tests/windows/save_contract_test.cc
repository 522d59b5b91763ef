// Every case of the save's contract (tests/save_contract.h) against the
// Windows layer, under Wine. The save of each case runs in a process of its
// own: this program started again, told by ZELK_CONTRACT_RUN which case to
// play. At the case's step that process does what the other party does:
// writes or replaces the file through handles of its own, starts this
// program once more as a second run that loads and saves while it waits, or
// ends itself there as a kill would. The test then reads what is left, and
// for a kill loads and saves once more as the next run.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "settings/env_file.h"
#include "settings/env_file_io.h"
#include "settings/env_settings.h"
#include "tests/save_contract.h"
#include "tests/env_file_calls.h"
#include "tests/windows/test_folder.h"

// A case shows by its name in gtest's messages.
void PrintTo(const SaveContractCase& c, std::ostream* os) { *os << c.name; }

namespace {

constexpr const wchar_t* kRunVariable = L"ZELK_CONTRACT_RUN";
// What a kill leaves as the process's exit status.
constexpr DWORD kKilled = 99;
// The bits of a first run's exit status.
constexpr DWORD kFirstSaved = 1;
constexpr DWORD kSecondRan = 2;
constexpr DWORD kSecondSaved = 4;
constexpr DWORD kMeddleFailed = 8;

std::string image(const char* path, int16_t baseAddr) {
  unsigned char bytes[kEnvFileSize];
  buildEnvImage(path, baseAddr, 0x0E, bytes);
  return std::string(reinterpret_cast<char*>(bytes), kEnvFileSize);
}

const std::string kLoaded = image("LOADED", 0x300);
const std::string kNew = image("NEW", 0x310);
const std::string kSecond = image("SECOND", 0x320);
const std::string kOther = image("OTHER", 0x330);

std::string readFile(const wchar_t* name) {
  return readWholeFile(name, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

// Writes bytes over name's file, or makes it; false where another handle
// stops that.
bool writeFile(const wchar_t* name, const std::string& bytes, DWORD disposition) {
  HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && SetEndOfFile(file);
  CloseHandle(file);
  return done;
}

std::vector<std::wstring> entries() { return folderEntries(L"."); }

// This program started again in the current folder with ZELK_CONTRACT_RUN
// set to run; its exit status.
DWORD runAgain(const std::wstring& run) {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return ~0u;
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  SetEnvironmentVariableW(kRunVariable, run.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  bool started = CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &process);
  SetEnvironmentVariableW(kRunVariable, nullptr);
  if (!started) return ~0u;
  DWORD status = ~0u;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &status);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// The case that this process plays, where it is a first run.
const SaveContractCase* playing = nullptr;
bool armed = false;
DWORD firstStatus = 0;

// What the other party does.
void meddle(Meddle what) {
  bool done = true;
  switch (what) {
    case Meddle::kNothing:
      break;
    case Meddle::kRewriteLoaded:
      done = writeFile(L"ZELK.ENV", kOther, OPEN_EXISTING);
      break;
    case Meddle::kRemoveLoaded:
      done = DeleteFileW(L"ZELK.ENV") != 0;
      break;
    case Meddle::kReplaceLoaded:
      done = writeFile(L"REPLACE.TMP", kLoaded, CREATE_ALWAYS) &&
             MoveFileExW(L"REPLACE.TMP", L"ZELK.ENV", MOVEFILE_REPLACE_EXISTING);
      DeleteFileW(L"REPLACE.TMP");
      break;
    case Meddle::kSecondSave: {
      DWORD second = runAgain(L"second");
      firstStatus |= kSecondRan | (second == 0 ? kSecondSaved : 0);
      done = second == 0 || second == 1;
      break;
    }
    case Meddle::kKill:
      TerminateProcess(GetCurrentProcess(), kKilled);
      break;
  }
  if (!done) firstStatus |= kMeddleFailed;
}

// A run started by runAgain: "second", or "first:" and the case's index.
int playRun(const std::string& run) {
  if (run == "second") {
    if (!load()) return 3;
    return save(kSecond) ? 0 : 1;
  }
  std::vector<SaveContractCase> cases = saveContractCases();
  size_t index = std::strtoul(run.c_str() + run.find(':') + 1, nullptr, 10);
  if (index >= cases.size()) return 3;
  playing = &cases[index];
  if (!load()) return 3;
  if (playing->beforeTheSave) meddle(playing->meddle);
  armed = !playing->beforeTheSave;
  if (save(kNew)) firstStatus |= kFirstSaved;
  return static_cast<int>(firstStatus);
}

std::string caseName(const testing::TestParamInfo<SaveContractCase>& info) {
  return info.param.name;
}

class WindowsSaveContractTest : public testing::TestWithParam<SaveContractCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(enterTestFolder(L"zelk-contract-", &directory, &previous)); }
  void TearDown() override { leaveTestFolder(directory, previous); }
  std::wstring directory, previous;
};

TEST_P(WindowsSaveContractTest, KeepsItsPromise) {
  const SaveContractCase& c = GetParam();
  std::vector<SaveContractCase> cases = saveContractCases();
  size_t index = 0;
  while (cases[index].name != c.name) ++index;
  ASSERT_TRUE(writeFile(L"ZELK.ENV", kLoaded, CREATE_NEW));
  DWORD status = runAgain(L"first:" + std::to_wstring(index));
  const std::vector<std::wstring> justTheFile = {L"ZELK.ENV"};
  if (c.meddle == Meddle::kKill) {
    ASSERT_EQ(kKilled, status);
    // The next run finds the old settings or the new, whole, and saves.
    unsigned char bytes[kEnvFileSize];
    bool failed = true;
    ASSERT_EQ(kEnvFileSize, readEnvFileBytes(bytes, &failed));
    std::string found(reinterpret_cast<char*>(bytes), kEnvFileSize);
    EXPECT_TRUE(found == kLoaded || found == kNew) << found;
    EXPECT_TRUE(save(kSecond));
    EXPECT_EQ(kSecond, readFile(L"ZELK.ENV"));
    EXPECT_EQ(justTheFile, entries());
    return;
  }
  ASSERT_LT(status, 16u) << "the run ended with " << status;
  bool saved = status & kFirstSaved;
  std::string left = readFile(L"ZELK.ENV");
  switch (c.promise) {
    case Promise::kSavedNew:
      EXPECT_TRUE(saved);
      EXPECT_EQ(kNew, left);
      break;
    case Promise::kRefused:
      EXPECT_FALSE(status & kMeddleFailed) << "the other party could not act";
      EXPECT_FALSE(saved);
      EXPECT_EQ(c.meddle == Meddle::kRewriteLoaded ? kOther : kLoaded, left);
      break;
    case Promise::kNewIfSaved:
      if (saved) {
        EXPECT_EQ(kNew, left);
      }
      break;
    case Promise::kAtMostOneSaved: {
      ASSERT_TRUE(status & kSecondRan);
      bool secondSaved = status & kSecondSaved;
      EXPECT_FALSE(saved && secondSaved) << "both runs reported a save";
      EXPECT_EQ(saved ? kNew : secondSaved ? kSecond : kLoaded, left);
      break;
    }
    case Promise::kOldOrNewWhole:
      break;
  }
  EXPECT_EQ(justTheFile, entries());
}

INSTANTIATE_TEST_SUITE_P(EveryCase, WindowsSaveContractTest,
                         testing::ValuesIn(saveContractCases()), caseName);

}  // namespace

void saveStepReached(SaveStep step) {
  if (!armed || step != playing->at) return;
  armed = false;
  meddle(playing->meddle);
}

int main(int argc, char** argv) {
  wchar_t run[64];
  DWORD length = GetEnvironmentVariableW(kRunVariable, run, 64);
  if (length > 0 && length < 64) {
    SetEnvironmentVariableW(kRunVariable, nullptr);
    return playRun(std::string(run, run + length));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
