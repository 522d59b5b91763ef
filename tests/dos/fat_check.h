// What fsck.fat -n says of a FAT floppy image after a power cut, for the
// tests that cut it in DOSBox and on FreeDOS.
#pragma once

#include <sstream>
#include <string>

// What fsck.fat -n found wrong, less what any cut inside an allocation
// leaves on FAT, whatever the program: a cluster marked taken that no file
// holds (the table is written before the directory entry, and a cut between
// them loses the cluster), and the two copies of the table differing (each is
// a write of its own). CHKDSK mends both; neither puts a file at risk.
inline std::string fsckProblems(const std::string& report) {
  std::istringstream lines(report);
  std::string problems;
  for (std::string line; std::getline(lines, line);) {
    bool harmless = line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
                    line.rfind("Reclaimed ", 0) == 0 ||
                    line == "FATs differ but appear to be intact." ||
                    line == "  Using first FAT." ||
                    line == "Leaving filesystem unchanged." ||
                    line.find(" files, ") != std::string::npos;
    if (!harmless) problems += line + "\n";
  }
  return problems;
}
