// Files and folders for tests: each test works in a fresh temporary folder
// and compares files byte for byte.
#pragma once

#include <string>
#include <vector>

// A new empty folder under the system's temporary folder; "" on failure.
std::string makeTempDirectory();
void removeDirectory(const std::string& directory);

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

// The names in directory, sorted, so a stray temporary file shows.
std::vector<std::string> directoryEntries(const std::string& directory);
