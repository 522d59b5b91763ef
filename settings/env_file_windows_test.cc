// The settings file through the Windows file calls, in a directory of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/env_file.h"
#include "settings/env_file_io.h"
#include "settings/env_settings.h"
#include "tests/env_file_calls.h"
#include "tests/windows/test_folder.h"

namespace {

class WindowsEnvFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(enterTestFolder(L"zelk-test-", &directory, &previous));
    EnvSettings = EnvSettingsRecord{};
  }

  void TearDown() override { leaveTestFolder(directory, previous); }

  void clearDirectory() { emptyTestFolder(directory); }

  // The names in the directory, as the directory spells them.
  std::vector<std::wstring> entries() { return folderEntries(directory); }

  static std::string readFile(const wchar_t* name) { return readWholeFile(name, FILE_SHARE_READ); }

  // Replaces the content of an existing file. A failed ASSERT in here leaves only this helper: the
  // test is marked as failed but runs on.
  static void writeFile(const wchar_t* name, const std::string& bytes) {
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(bytes.size(), written);
    CloseHandle(file);
  }

  // The expected content of a file, made by buildEnvImage and kept as a string of kEnvFileSize
  // bytes, so that zero bytes take part in comparisons.
  static std::string image(const char* path, int16_t baseAddr, int16_t intVect) {
    unsigned char bytes[kEnvFileSize];
    buildEnvImage(path, baseAddr, intVect, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kEnvFileSize);
  }

  std::wstring directory;
  std::wstring previous;
};

TEST_F(WindowsEnvFileTest, SaveWritesTheSameBytesAndLoadReadsThemBack) {
  // Neither saveEnvFile nor image takes these two fields as arguments, so they are set in the
  // global record before both calls.
  EnvSettings.jogOutAddr = 0x378;
  EnvSettings.bitPolarity = -1;
  // Line ends and Ctrl-Z in the path pass both ways as they stand.
  const char* path = "C:\\MOVES\\\r\n\x1a*.*\n";
  ASSERT_EQ(1, saveEnvFile(path, 0x300, 0x0D));
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
  EXPECT_EQ(image(path, 0x300, 0x0D), readFile(L"ZELK.ENV"));

  // With the record cleared, the values checked below can only have come from the file.
  EnvSettings = EnvSettingsRecord{};
  ASSERT_EQ(1, loadEnvFile(EnvSettings.dataPath, &EnvSettings.baseAddr, &EnvSettings.intVect));
  EXPECT_STREQ(path, EnvSettings.dataPath);
  EXPECT_EQ(0x300, EnvSettings.baseAddr);
  EXPECT_EQ(0x0D, EnvSettings.intVect);
  EXPECT_EQ(0x378, EnvSettings.jogOutAddr);
  EXPECT_EQ(-1, EnvSettings.bitPolarity);
}

TEST_F(WindowsEnvFileTest, ReadsAFileCutShortAtAnyByte) {
  std::string cut = image("\x1a\r\n", 0x2f0, 0x0F).substr(0, 150);
  writeFile(L"zelk.env", cut);
  unsigned char bytes[kEnvFileSize];
  // Starts as true, so the check below passes only if the call itself clears it. A short file is
  // no failure: the count returned says how many bytes are valid.
  bool failed = true;
  ASSERT_EQ(150, readEnvFileBytes(bytes, &failed));
  EXPECT_FALSE(failed);
  EXPECT_EQ(cut, std::string(reinterpret_cast<char*>(bytes), 150));
}

TEST_F(WindowsEnvFileTest, SaveReplacesTheFileWholeAndKeepsItsSpelling) {
  // The content need not be valid settings for load to succeed. Any x left behind by the save
  // would show in the comparison below.
  writeFile(L"zelk.env", std::string(300, 'x'));
  ASSERT_TRUE(load());
  ASSERT_TRUE(save(image("", 1, 2)));
  EXPECT_EQ(std::vector<std::wstring>{L"zelk.env"}, entries());
  EXPECT_EQ(image("", 1, 2), readFile(L"zelk.env"));
}

TEST_F(WindowsEnvFileTest, ASaveWritesOnlyToTheFileItLoaded) {
  const std::string old = image("OLD", 0x300, 0x0D);
  const std::string other = image("OTHER", 0x320, 0x0E);
  struct Case {
    const char* what;
    bool heldAtTheLoad;  // open elsewhere without sharing: found, not loaded
    bool swappedAfter;   // the name leads to another file by the save
  } cases[] = {
      {"a file that could not be loaded is not replaced", true, false},
      {"a name that now leads to another file is left alone", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::wstring& name : entries()) DeleteFileW(name.c_str());
    writeFile(L"ZELK.ENV", old);
    HANDLE holder = c.heldAtTheLoad ? CreateFileW(L"ZELK.ENV", GENERIC_READ, 0, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                    : INVALID_HANDLE_VALUE;
    EXPECT_EQ(!c.heldAtTheLoad, load());
    // Closed before the save, so the refusal must come from the failed load and not from a sharing
    // conflict.
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    if (c.swappedAfter) {
      // A rename keeps the file itself, so the loaded file is now OLD.ENV and ZELK.ENV is a
      // different one. The save may touch neither.
      ASSERT_TRUE(MoveFileW(L"ZELK.ENV", L"OLD.ENV"));
      writeFile(L"ZELK.ENV", other);
    }
    EXPECT_FALSE(save(image("NEW", 0x310, 0x0E)));
    EXPECT_EQ(c.swappedAfter ? other : old, readFile(L"ZELK.ENV"));
    std::vector<std::wstring> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ((c.swappedAfter ? std::vector<std::wstring>{L"OLD.ENV", L"ZELK.ENV"}
                              : std::vector<std::wstring>{L"ZELK.ENV"}),
              names);
  }
}

TEST_F(WindowsEnvFileTest, ALoadedFileDeletedMeanwhileIsMadeNew) {
  writeFile(L"ZELK.ENV", image("OLD", 0x300, 0x0D));
  ASSERT_TRUE(load());
  // Unlike a swapped file, a deleted one leaves nothing under the name that a save could destroy,
  // so this save must succeed.
  ASSERT_TRUE(DeleteFileW(L"ZELK.ENV"));
  ASSERT_TRUE(save(image("NEW", 0x310, 0x0E)));
  EXPECT_EQ(image("NEW", 0x310, 0x0E), readFile(L"ZELK.ENV"));
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
}

TEST_F(WindowsEnvFileTest, AFirstSaveMakesANewFileOnlyWhereThereIsNone) {
  // Finding no file is also a result the save goes by: it may create the file, but not overwrite
  // one that has appeared since.
  ASSERT_FALSE(load());
  writeFile(L"zelk.env", image("MEANWHILE", 0x320, 0x0E));  // made after the load
  EXPECT_FALSE(save(image("NEW", 0x310, 0x0E)));
  EXPECT_EQ(image("MEANWHILE", 0x320, 0x0E), readFile(L"zelk.env"));
  EXPECT_EQ(std::vector<std::wstring>{L"zelk.env"}, entries());
}

TEST_F(WindowsEnvFileTest, AFileWithTwoNamesIsRewrittenUnderBoth) {
  writeFile(L"ZELK.ENV", image("OLD", 0x300, 0x0D));
  // A hard link is a second name for the same file. Renaming a new file over ZELK.ENV would leave
  // the old bytes under OTHER.ENV, so the content has to be written into the existing file.
  ASSERT_TRUE(CreateHardLinkW(L"OTHER.ENV", L"ZELK.ENV", nullptr));
  ASSERT_TRUE(load());
  ASSERT_TRUE(save(image("NEW", 0x310, 0x0E)));
  EXPECT_EQ(image("NEW", 0x310, 0x0E), readFile(L"ZELK.ENV"));
  EXPECT_EQ(image("NEW", 0x310, 0x0E), readFile(L"OTHER.ENV"));
}

TEST_F(WindowsEnvFileTest, ASaveKeepsTheHiddenAndSystemAttributes) {
  writeFile(L"ZELK.ENV", image("OLD", 0x300, 0x0D));
  ASSERT_TRUE(SetFileAttributesW(L"ZELK.ENV", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(load());
  ASSERT_TRUE(save(image("NEW", 0x310, 0x0E)));
  EXPECT_EQ(image("NEW", 0x310, 0x0E), readFile(L"ZELK.ENV"));
  DWORD attributes = GetFileAttributesW(L"ZELK.ENV");
  // Masked because the file system may set other attributes, such as archive, on its own.
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

// The mark of a save's new file, "ZK~", and twelve digits.
std::wstring tempName(unsigned long long number) {
  std::wstring digits = std::to_wstring(number);
  return L"ZK~" + std::wstring(12 - digits.size(), L'0') + digits;
}

// Holds a file as a live save holds its new file: open for writing without
// sharing it while the save writes it, locked far past its data after.
struct LiveSaveHold {
  HANDLE handle = INVALID_HANDLE_VALUE;
  LiveSaveHold(const wchar_t* name, bool writing) {
    if (writing) {
      handle = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      return;
    }
    handle = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at = {};
    at.Offset = 0x40000000;
    LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
  }
  ~LiveSaveHold() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

TEST_F(WindowsEnvFileTest, ASaveRemovesWhatKilledSavesLeftAndNothingElse) {
  const std::string settings = image("LEFT", 0x300, 0x0D);
  writeFile(tempName(999999999990ull).c_str(), "");        // killed before it wrote
  writeFile(tempName(999999999991ull).c_str(), settings);  // killed before the rename
  // The operator's own files, of the mark or near it: a copy of the
  // settings under a name of one "~" and seven letters or digits is no
  // leftover, nor is a file of the mark that a save never writes.
  std::vector<std::wstring> kept = {L"~default", L"~backup1", L"~ABCDEFG", L"ZK~12345",
                                    L"ZK~0000000000a1", tempName(1), tempName(2), tempName(3),
                                    L"SETTINGS.BAK"};
  for (const wchar_t* name : {L"~default", L"~backup1", L"~ABCDEFG", L"ZK~12345",
                              L"ZK~0000000000a1"}) {
    writeFile(name, settings);
  }
  writeFile(tempName(1).c_str(), "part of a sav");
  writeFile(tempName(2).c_str(), settings);
  ASSERT_TRUE(SetFileAttributesW(tempName(2).c_str(), FILE_ATTRIBUTE_READONLY));
  writeFile(tempName(3).c_str(), settings);
  ASSERT_TRUE(CreateHardLinkW(L"SETTINGS.BAK", tempName(3).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(tempName(4).c_str(), nullptr));
  kept.push_back(tempName(4));
  kept.push_back(L"ZELK.ENV");
  std::sort(kept.begin(), kept.end());
  writeFile(L"ZELK.ENV", image("OLD", 0x300, 0x0D));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(load());
    ASSERT_TRUE(save(image("NEW", 0x310, 0x0E)));
    std::vector<std::wstring> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(kept, names);
  }
  EXPECT_EQ(settings, readFile(L"~default"));
}

TEST_F(WindowsEnvFileTest, ASaveFailsWhereAnotherSaveHoldsItsNewFile) {
  // Another save of the folder between making its new file and the
  // rename: while it writes the file, and once it holds it locked.
  const std::string old = image("OLD", 0x300, 0x0D);
  for (bool writing : {true, false}) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(writing ? "writing" : "locked") +
                   (existing ? ", over the loaded file" : ", a first save"));
      clearDirectory();
      if (existing) writeFile(L"ZELK.ENV", old);
      writeFile(tempName(77).c_str(), image("OTHER", 0x320, 0x0E));
      {
        LiveSaveHold other(tempName(77).c_str(), writing);
        EXPECT_EQ(existing, load());
        EXPECT_FALSE(save(image("NEW", 0x310, 0x0E)));
      }
      EXPECT_EQ(existing ? old : "<no file>", readFile(L"ZELK.ENV"));
      std::vector<std::wstring> names = entries();
      std::sort(names.begin(), names.end());
      EXPECT_EQ(existing ? (std::vector<std::wstring>{L"ZELK.ENV", tempName(77)})
                         : std::vector<std::wstring>{tempName(77)},
                names);
      // Once that save is gone, what it left is no hold.
      EXPECT_TRUE(save(image("NEW", 0x310, 0x0E)));
      EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
    }
  }
}

// Collects the names made in the current folder, until told to stop by a
// file of the name kStopName.
constexpr const wchar_t* kStopName = L"STOP.NOW";
struct NameWatch {
  HANDLE folder = INVALID_HANDLE_VALUE;
  std::vector<std::wstring> made;
};

DWORD WINAPI watchForNewNames(void* argument) {
  NameWatch* watch = static_cast<NameWatch*>(argument);
  alignas(DWORD) unsigned char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadDirectoryChangesW(watch->folder, buffer, sizeof buffer, FALSE,
                               FILE_NOTIFY_CHANGE_FILE_NAME, &got, nullptr, nullptr) ||
        got == 0) {
      return 0;
    }
    for (DWORD at = 0;;) {
      auto* change = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(buffer + at);
      std::wstring name(change->FileName, change->FileNameLength / sizeof(wchar_t));
      if (change->Action == FILE_ACTION_ADDED || change->Action == FILE_ACTION_RENAMED_OLD_NAME) {
        if (name == kStopName) return 0;
        if (name != L"ZELK.ENV") watch->made.push_back(name);
      }
      if (change->NextEntryOffset == 0) break;
      at += change->NextEntryOffset;
    }
  }
}

TEST_F(WindowsEnvFileTest, ASavesNewFileHasANameNobodyCanForetell) {
  // Another user of the folder who makes the names a save will try in
  // advance stops every save: the names must not follow from the process
  // id, nor from the save before.
  NameWatch watch;
  watch.folder = CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, watch.folder);
  HANDLE watcher = CreateThread(nullptr, 0, watchForNewNames, &watch, 0, nullptr);
  ASSERT_NE(nullptr, watcher);
  Sleep(100);  // the watch is set up
  constexpr int kSaves = 20;
  for (int i = 0; i < kSaves; ++i) {
    // First saves, which make a new file on every system.
    DeleteFileW(L"ZELK.ENV");
    load();
    ASSERT_TRUE(save(image("NEW", static_cast<int16_t>(0x300 + i), 0x0E)));
  }
  writeFile(kStopName, "");
  WaitForSingleObject(watcher, 10000);
  CloseHandle(watcher);
  CloseHandle(watch.folder);
  std::vector<std::wstring> names = watch.made;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(static_cast<size_t>(kSaves), names.size());
  for (const std::wstring& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(0u, name.find(L"ZK~"));
  }
  DeleteFileW(kStopName);
}

TEST_F(WindowsEnvFileTest, ASaveOverAFileChangedSinceTheLoadFails) {
  const std::string old = image("OLD", 0x300, 0x0D);
  struct Case {
    const char* what;
    std::string meanwhile;  // written after the load
    bool recreated;         // as a new file under the name, which may get the same index
    bool saves;
  } cases[] = {
      {"other settings written in place", image("OTHER", 0x320, 0x0E), false, false},
      {"cut short", old.substr(0, 130), false, false},
      {"deleted and made again with other settings", image("OTHER", 0x320, 0x0E), true, false},
      {"the same bytes written again", old, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(L"ZELK.ENV", old);
    ASSERT_TRUE(load());
    if (c.recreated) {
      ASSERT_TRUE(DeleteFileW(L"ZELK.ENV"));
    }
    // TRUNCATE_EXISTING keeps the same file and changes only its content, while CREATE_NEW makes
    // another file under the name. The last case shows that rewriting alone is no obstacle: with
    // equal bytes the save goes ahead.
    HANDLE file = CreateFileW(L"ZELK.ENV", GENERIC_WRITE, 0, nullptr,
                              c.recreated ? CREATE_NEW : TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, c.meanwhile.data(), static_cast<DWORD>(c.meanwhile.size()), &written, nullptr);
    CloseHandle(file);
    EXPECT_EQ(c.saves, save(image("NEW", 0x310, 0x0E)));
    EXPECT_EQ(c.saves ? image("NEW", 0x310, 0x0E) : c.meanwhile, readFile(L"ZELK.ENV"));
    EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
  }
}

// Counts the moments in which ZELK.ENV is missing, until told to stop.
struct Watch {
  volatile LONG stop = 0;
  volatile LONG missing = 0;
};

DWORD WINAPI watchForZelkEnv(void* argument) {
  Watch* watch = static_cast<Watch*>(argument);
  // Polls without a pause, to catch even a short gap. The relative name works because threads
  // share the current directory of the process.
  while (!watch->stop) {
    if (GetFileAttributesW(L"ZELK.ENV") == INVALID_FILE_ATTRIBUTES) ++watch->missing;
  }
  return 0;
}

TEST_F(WindowsEnvFileTest, ZelkEnvIsNeverMissingDuringASave) {
  writeFile(L"ZELK.ENV", image("OLD", 0x300, 0x0D));
  Watch watch;
  HANDLE watcher = CreateThread(nullptr, 0, watchForZelkEnv, &watch, 0, nullptr);
  ASSERT_NE(nullptr, watcher);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(load());
    // The address runs from 0x300 to 0x3C7, so each save writes bytes that differ from those just
    // loaded.
    ASSERT_TRUE(save(image("NEW", static_cast<int16_t>(0x300 + i), 0x0E)));
  }
  watch.stop = 1;
  // The count is read only after the thread has ended, so it is final, and watch, which lives on
  // this stack, is no longer in use.
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  EXPECT_EQ(0, watch.missing);
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
}

TEST_F(WindowsEnvFileTest, AStartWithoutZelkEnvPutsBackWhatAKilledSaveLeftWhole) {
  const std::string older = image("OLDER", 0x300, 0x0D);
  const std::string newest = image("NEWEST", 0x310, 0x0E);
  writeFile(tempName(1000).c_str(), older);
  writeFile(tempName(1001).c_str(), newest);
  writeFile(tempName(1002).c_str(), "");
  // As long as a real settings file and fitting the name pattern, but not settings: size and name
  // must not be enough to restore or remove it.
  writeFile(L"~0readme", std::string(kEnvFileSize, 'r'));
  FILETIME later;
  GetSystemTimeAsFileTime(&later);
  // A FILETIME is two 32-bit halves; joining them lets the subtraction borrow across. An hour is
  // 3600 s times 10,000,000 units.
  ULARGE_INTEGER time = {{later.dwLowDateTime, later.dwHighDateTime}};
  time.QuadPart -= 36000000000ull;  // an hour, in 100 ns
  FILETIME earlier = {time.LowPart, time.HighPart};
  // The newer settings were written last.
  for (const auto& [name, time] : {std::pair{tempName(1000), earlier}, std::pair{tempName(1001), later}}) {
    HANDLE file = CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
  }
  unsigned char bytes[kEnvFileSize];
  bool failed = true;
  ASSERT_EQ(kEnvFileSize, readEnvFileBytes(bytes, &failed));
  EXPECT_EQ(newest, std::string(reinterpret_cast<char*>(bytes), kEnvFileSize));
  // The load itself has put the file back, before any save.
  EXPECT_EQ(newest, readFile(L"ZELK.ENV"));
  // A later save sweeps the rest; the operator's file stays.
  ASSERT_TRUE(save(image("NEW", 0x320, 0x0E)));
  std::vector<std::wstring> names = entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"ZELK.ENV", L"~0readme"}), names);
}

TEST_F(WindowsEnvFileTest, AStartTakesOnlyFilesOfTheMarkAsWhatAKilledSaveLeft) {
  // A user's copy of the settings under a name of "~" and seven letters.
  const std::string copy = image("COPY", 0x300, 0x0D);
  for (const wchar_t* name : {L"~default", L"~0000abc"}) writeFile(name, copy);
  EXPECT_FALSE(load());
  std::vector<std::wstring> names = entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"~0000abc", L"~default"}), names);
  EXPECT_EQ(copy, readFile(L"~default"));
}

TEST_F(WindowsEnvFileTest, AStartBesideAWholeZelkEnvRemovesWhatKilledSavesLeft) {
  // Else the settings of a save killed long ago come back as the file once
  // the operator deletes ZELK.ENV.
  const std::string current = image("NOW", 0x300, 0x0D);
  writeFile(L"ZELK.ENV", current);
  writeFile(tempName(5).c_str(), image("KILLED", 0x310, 0x0E));
  writeFile(tempName(6).c_str(), image("HELD", 0x320, 0x0E));
  writeFile(L"~default", image("COPY", 0x330, 0x0E));
  {
    LiveSaveHold live(tempName(6).c_str(), false);
    unsigned char bytes[kEnvFileSize];
    bool failed = true;
    ASSERT_EQ(kEnvFileSize, readEnvFileBytes(bytes, &failed));
    EXPECT_EQ(current, std::string(reinterpret_cast<char*>(bytes), kEnvFileSize));
  }
  std::vector<std::wstring> names = entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"ZELK.ENV", tempName(6), L"~default"}), names);
  ASSERT_TRUE(DeleteFileW(L"ZELK.ENV"));
  ASSERT_TRUE(DeleteFileW(tempName(6).c_str()));
  EXPECT_FALSE(load());
}

TEST_F(WindowsEnvFileTest, AStartReadsAFileAnotherProgramHoldsForReadingAlone) {
  // Another program reads it and shares no writing, as .NET's File.OpenRead
  // does: its settings show, and only the save fails.
  const std::string old = image("OLD", 0x300, 0x0D);
  writeFile(L"ZELK.ENV", old);
  HANDLE reader = CreateFileW(L"ZELK.ENV", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  EXPECT_EQ(1, loadEnvFile(EnvSettings.dataPath, &EnvSettings.baseAddr, &EnvSettings.intVect));
  EXPECT_STREQ("OLD", EnvSettings.dataPath);
  EXPECT_FALSE(envFileIsReadOnly());
  EXPECT_EQ(0, saveEnvFile("NEW", 0x310, 0x0E));
  CloseHandle(reader);
  EXPECT_EQ(old, readFile(L"ZELK.ENV"));
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
  // Let go, the file is saved.
  EXPECT_EQ(1, saveEnvFile("NEW", 0x310, 0x0E));
}

TEST_F(WindowsEnvFileTest, ASaveRenamesOnlyWhereTheSystemTellsWhichFileItReplaces) {
  // Without the call that tells which file a link names (Windows XP), the
  // loaded file is rewritten where it stands, and stays the same file.
  writeFile(L"ZELK.ENV", image("OLD", 0x300, 0x0D));
  auto fileIndex = [] {
    HANDLE file = CreateFileW(L"ZELK.ENV", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  };
  unsigned long long before = fileIndex();
  ASSERT_TRUE(load());
  ASSERT_TRUE(save(image("NEW", 0x310, 0x0E)));
  EXPECT_EQ(image("NEW", 0x310, 0x0E), readFile(L"ZELK.ENV"));
#ifdef ZELK_FINAL_PATH_CALL
  EXPECT_EQ(before, fileIndex());
#else
  EXPECT_NE(before, fileIndex());
#endif
}

TEST_F(WindowsEnvFileTest, AFileMarkedReadOnlyIsLoadedAndNeverReplaced) {
  const std::string old = image("OLD", 0x300, 0x0D);
  struct Case {
    const char* what;
    std::string bytes;
    int16_t loads;  // loadEnvFile's result
  } cases[] = {
      {"a whole file, shown as it is", old, 1},
      {"a file too short to load, which counts as none", old.substr(0, 100), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed between cases: writeFile could not open the read-only file of the case before for
    // writing.
    clearDirectory();
    writeFile(L"ZELK.ENV", c.bytes);
    ASSERT_TRUE(SetFileAttributesW(L"ZELK.ENV", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(c.loads, loadEnvFile(EnvSettings.dataPath, &EnvSettings.baseAddr,
                                   &EnvSettings.intVect));
    if (c.loads) {
      EXPECT_TRUE(envFileIsReadOnly());
      EXPECT_STREQ("OLD", EnvSettings.dataPath);
      EXPECT_EQ(0x300, EnvSettings.baseAddr);
    }
    // Refused in both cases, so a file that loads as none is still protected by its read-only
    // mark.
    EXPECT_EQ(0, saveEnvFile("NEW", 0x310, 0x0E));
    EXPECT_EQ(c.bytes, readFile(L"ZELK.ENV"));
    EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());  // no temporary file left
  }
  // A file that may be written is no read-only one.
  clearDirectory();
  writeFile(L"ZELK.ENV", old);
  ASSERT_TRUE(load());
  EXPECT_FALSE(envFileIsReadOnly());
}

TEST_F(WindowsEnvFileTest, ADirectoryOfThatNameIsNoFile) {
  ASSERT_TRUE(CreateDirectoryW(L"ZELK.ENV", nullptr));
  unsigned char bytes[kEnvFileSize];
  bool failed = false;
  // The folder counts as no file for the load, yet its name is taken, so the save must fail and
  // leave it in place.
  EXPECT_EQ(-1, readEnvFileBytes(bytes, &failed));
  EXPECT_EQ(0, saveEnvFile("NEW", 0x310, 0x0E));
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
  EXPECT_TRUE(GetFileAttributesW(L"ZELK.ENV") & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace
