// The settings file through the Windows file calls, in a directory of its own.
#include <windows.h>

#include <gtest/gtest.h>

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
    SetCurrentDirectoryW(previous.c_str());
    for (const std::wstring& name : entries()) {
      std::wstring path = directory + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    }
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

TEST_F(WindowsEnvFileTest, SaveReplacesTheFileWholeAndKeepsItsSpelling) {
  writeFile(L"zelk.env", std::string(300, 'x'));
  ASSERT_TRUE(replaceEnvFile(reinterpret_cast<const unsigned char*>(image("", 1, 2).data())));
  EXPECT_EQ(std::vector<std::wstring>{L"zelk.env"}, entries());
  EXPECT_EQ(image("", 1, 2), readFile(L"zelk.env"));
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
