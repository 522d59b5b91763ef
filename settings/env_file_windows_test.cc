// The settings file through the Windows file calls, in a directory of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/env_file.h"
#include "settings/env_file_io.h"
#include "settings/env_settings.h"

namespace {

class WindowsEnvFileTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    for (int attempt = 0; directory.empty() && attempt < 100; ++attempt) {
      std::wstring candidate = std::wstring(temp) + L"zelk-test-" +
                               std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(attempt);
      if (CreateDirectoryW(candidate.c_str(), nullptr)) directory = candidate;
    }
    ASSERT_FALSE(directory.empty());
    DWORD length = GetCurrentDirectoryW(MAX_PATH, temp);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    previous = temp;
    ASSERT_TRUE(SetCurrentDirectoryW(directory.c_str()));
    EnvSettings = EnvSettingsRecord{};
  }

  void TearDown() override {
    for (const std::wstring& name : entries()) {
      std::wstring path = directory + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    }
    SetCurrentDirectoryW(previous.c_str());
    RemoveDirectoryW(directory.c_str());
  }

  // The names in the directory, as the directory spells them.
  std::vector<std::wstring> entries() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

  static std::string readFile(const wchar_t* name) {
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<no file>";
    std::string bytes;
    char buf[512];
    DWORD got;
    while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    CloseHandle(file);
    return bytes;
  }

  static void writeFile(const wchar_t* name, const std::string& bytes) {
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(bytes.size(), written);
    CloseHandle(file);
  }

  static std::string image(const char* path, int16_t baseAddr, int16_t intVect) {
    unsigned char bytes[kEnvFileSize];
    buildEnvImage(path, baseAddr, intVect, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kEnvFileSize);
  }

  std::wstring directory;
  std::wstring previous;
};

TEST_F(WindowsEnvFileTest, SaveWritesTheSameBytesAndLoadReadsThemBack) {
  EnvSettings.jogOutAddr = 0x378;
  EnvSettings.bitPolarity = -1;
  // Line ends and Ctrl-Z in the path pass both ways as they stand.
  const char* path = "C:\\MOVES\\\r\n\x1a*.*\n";
  ASSERT_EQ(1, saveEnvFile(path, 0x300, 0x0D));
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
  EXPECT_EQ(image(path, 0x300, 0x0D), readFile(L"ZELK.ENV"));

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
  bool failed = true;
  ASSERT_EQ(150, readEnvFileBytes(bytes, &failed));
  EXPECT_FALSE(failed);
  EXPECT_EQ(cut, std::string(reinterpret_cast<char*>(bytes), 150));
}

bool load() {
    unsigned char bytes[kEnvFileSize];
    bool failed = false;
    return readEnvFileBytes(bytes, &failed) >= 0;
  }

bool save(const std::string& bytes) {
    return replaceEnvFile(reinterpret_cast<const unsigned char*>(bytes.data()));
  }

TEST_F(WindowsEnvFileTest, SaveReplacesTheFileWholeAndKeepsItsSpelling) {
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
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    if (c.swappedAfter) {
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
  ASSERT_TRUE(DeleteFileW(L"ZELK.ENV"));
  ASSERT_TRUE(save(image("NEW", 0x310, 0x0E)));
  EXPECT_EQ(image("NEW", 0x310, 0x0E), readFile(L"ZELK.ENV"));
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
}

TEST_F(WindowsEnvFileTest, AFirstSaveMakesANewFileOnlyWhereThereIsNone) {
  ASSERT_FALSE(load());
  writeFile(L"zelk.env", image("MEANWHILE", 0x320, 0x0E));  // made after the load
  EXPECT_FALSE(save(image("NEW", 0x310, 0x0E)));
  EXPECT_EQ(image("MEANWHILE", 0x320, 0x0E), readFile(L"zelk.env"));
  EXPECT_EQ(std::vector<std::wstring>{L"zelk.env"}, entries());
}

TEST_F(WindowsEnvFileTest, AFileWithTwoNamesIsRewrittenUnderBoth) {
  writeFile(L"ZELK.ENV", image("OLD", 0x300, 0x0D));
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
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

TEST_F(WindowsEnvFileTest, ASaveRemovesWhatKilledSavesLeftAndNothingElse) {
  // "~" and a process id in seven base-36 digits: 0xfffffff0, which no
  // process has, and this one's own, which no other running process has.
  auto tempName = [](unsigned long pid) {
    std::wstring digits;
    for (int i = 0; i < 7; ++i, pid /= 36) {
      digits.insert(digits.begin(), L"0123456789abcdefghijklmnopqrstuvwxyz"[pid % 36]);
    }
    return L"~" + digits;
  };
  const std::wstring gone = tempName(0xfffffff0ul);
  writeFile(gone.c_str(), "part of a sav");
  writeFile(L"~notours", "kept");
  writeFile(L"ZELK.ENV", image("OLD", 0x300, 0x0D));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(load());
    ASSERT_TRUE(save(image("NEW", 0x310, 0x0E)));
    std::vector<std::wstring> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"ZELK.ENV", L"~notours"}), names);
  }
}

TEST_F(WindowsEnvFileTest, AFileThatMayNotBeWrittenIsNeitherFoundNorReplaced) {
  const std::string old = image("OLD", 0x300, 0x0D);
  writeFile(L"ZELK.ENV", old);
  ASSERT_TRUE(SetFileAttributesW(L"ZELK.ENV", FILE_ATTRIBUTE_READONLY));
  unsigned char bytes[kEnvFileSize];
  bool failed = false;
  EXPECT_EQ(-1, readEnvFileBytes(bytes, &failed));
  EXPECT_EQ(0, saveEnvFile("NEW", 0x310, 0x0E));
  EXPECT_EQ(old, readFile(L"ZELK.ENV"));
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());  // no temporary file left
}

TEST_F(WindowsEnvFileTest, ADirectoryOfThatNameIsNoFile) {
  ASSERT_TRUE(CreateDirectoryW(L"ZELK.ENV", nullptr));
  unsigned char bytes[kEnvFileSize];
  bool failed = false;
  EXPECT_EQ(-1, readEnvFileBytes(bytes, &failed));
  EXPECT_EQ(0, saveEnvFile("NEW", 0x310, 0x0E));
  EXPECT_EQ(std::vector<std::wstring>{L"ZELK.ENV"}, entries());
  EXPECT_TRUE(GetFileAttributesW(L"ZELK.ENV") & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace
