// Files and folders for tests: each test works in a fresh temporary folder
// and compares files byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A new empty folder under the system's temporary folder; "" on failure.
std::string makeTempDirectory();
void removeDirectory(const std::string& directory);

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

// The names in directory, sorted, so a stray temporary file shows.
std::vector<std::string> directoryEntries(const std::string& directory);

// Runs each test in a new empty folder of its own, made the current folder
// while the test runs, so that code that works in the current folder finds
// nothing else and leaves its files where the test can look at them. The
// folder goes with all it holds once the test is over.
class TempFolderTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Removes all the folder holds, for the next case of a table.
  void emptyFolder();

  std::string directory;  // the folder's path

 private:
  std::string previous;  // the folder that was current
};
