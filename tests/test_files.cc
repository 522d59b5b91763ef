/*
 * Makes, fills, lists and removes scratch folders for tests, and moves the whole process into one
 * and back around each fixture test.
 */
#include "tests/test_files.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string makeTempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's, so it needs this writable string.
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

void removeDirectory(const std::string& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

std::string readFileBytes(const std::string& path) {
  // A file that cannot be opened reads as "", the same as an empty one.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> directoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives names in no set order.
  std::sort(names.begin(), names.end());
  return names;
}

void TempFolderTest::SetUp() {
  directory = makeTempDirectory();
  ASSERT_FALSE(directory.empty());
  previous = std::filesystem::current_path().string();
  std::filesystem::current_path(directory);
}

void TempFolderTest::TearDown() {
  // SetUp stopped before it stored previous, so there is no folder to return to.
  if (directory.empty()) return;
  std::filesystem::current_path(previous);
  removeDirectory(directory);
}

void TempFolderTest::emptyFolder() {
  // The names are collected before the first removal, so no iterator is open while entries go.
  for (const std::string& name : directoryEntries(directory)) {
    std::filesystem::remove_all(directory + "/" + name);
  }
}
