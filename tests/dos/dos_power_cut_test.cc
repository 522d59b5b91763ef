// ZELKSET.COM's save in DOSBox with the power cut at each of its writes to
// a FAT floppy image, before the write and in the middle of it (a library
// loaded into DOSBox, tests/dos/cut_disk_writes.cc, drops every write to the
// image from there on). Then a fresh DOSBox starts the program again, which
// finishes what the save left. Every cut must end with the old or the new
// settings in ZELK.ENV, no other file, and a file system that fsck.fat finds
// sound.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dos/fat_check.h"
#include "tests/program_runner.h"
#include "tests/sample_files.h"
#include "tests/screens.h"

namespace {

const std::string kSaveInput = "1\n310\n\n6\ny\n";  // base address 310, then save
const std::string kStartInput = "6\n";              // to the save question, then the end
constexpr int kSectorSize = 512;  // and a cluster of a 1.44 MB floppy
constexpr size_t kJournalSize = 256;  // the settings and the trailer

// The tools of dosfstools may live in /sbin, which a user's PATH may lack.
const std::string kPath = "PATH=\"$PATH:/sbin:/usr/sbin\" ";

std::string freshImage(const std::string& directory, const std::string* envFile) {
  std::string image = directory + "/DISK.IMG";
  EXPECT_EQ(0, shellCommand(kPath + "mkfs.fat -C " + shellQuoted(image) + " 1440"));
  if (envFile) {
    writeFileBytes(directory + "/ZELK.ENV", *envFile);
    EXPECT_EQ(0, shellCommand("mcopy -i " + shellQuoted(image) + " " +
                              shellQuoted(directory + "/ZELK.ENV") + " ::ZELK.ENV"));
    std::filesystem::remove(directory + "/ZELK.ENV");
  }
  return image;
}

struct Cut {
  long after = -1;  // writes that reach the image; -1: all
  int part = 0;     // bytes of the next one that still do
};

// One DOSBox start: the floppy image in A:, the program and its input and
// output on C:, so that only the program's file calls write to the image.
// Every start has its own deadline (tests/dos/run_dosbox.sh). False when
// DOSBox did not end by itself.
bool runOnFloppy(const std::string& directory, const std::string& input, Cut cut,
                 std::string* output, const std::string& folder = "\\") {
  writeFileBytes(directory + "/IN.TXT", input);
  std::filesystem::remove(directory + "/OUT.TXT");
  std::string command = "LD_PRELOAD=" + shellQuoted(CUT_LIBRARY) + " ZELK_CUT_IMAGE=/DISK.IMG" +
                        " ZELK_CUT_LOG=" + shellQuoted(directory + "/WRITES.LOG") +
                        " ZELK_CUT_AFTER=" + std::to_string(cut.after) +
                        " ZELK_CUT_PART=" + std::to_string(cut.part) + " DOSBOX_TIMEOUT=40 " +
                        shellQuoted(DOSBOX_RUNNER) + " " + shellQuoted(directory) +
                        " 'IMGMOUNT A C:\\DISK.IMG -t floppy' 'A:' " + shellQuoted("CD " + folder) +
                        " 'C:\\ZELKSET.COM < C:\\IN.TXT > C:\\OUT.TXT'";
  bool finished = shellCommand(command) == 0;
  *output = unixLineEnds(readFileBytes(directory + "/OUT.TXT"));
  return finished;
}

int writesLogged(const std::string& directory) {
  std::istringstream log(readFileBytes(directory + "/WRITES.LOG"));
  int lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  return lines;
}

// The names on the image, and ZELK.ENV's bytes ("" when there is none).
struct Floppy {
  std::vector<std::string> names;
  std::string envFile;
  bool hasEnvFile = false;
  int fsckStatus = -1;
  std::string fsckOutput;
};

Floppy readFloppy(const std::string& directory) {
  Floppy floppy;
  std::string image = shellQuoted(directory + "/DISK.IMG");
  std::string listing;
  shellCommand("mdir -b -a -i " + image + " ::", &listing);
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("::/", 0) == 0) floppy.names.push_back(line.substr(3));
  }
  std::sort(floppy.names.begin(), floppy.names.end());
  std::string copy = directory + "/ZELK.GOT";
  std::filesystem::remove(copy);
  floppy.hasEnvFile =
      shellCommand("mcopy -n -i " + image + " ::ZELK.ENV " + shellQuoted(copy)) == 0 &&
      std::filesystem::exists(copy);
  if (floppy.hasEnvFile) floppy.envFile = readFileBytes(copy);
  floppy.fsckStatus = shellCommand(kPath + "fsck.fat -n " + image, &floppy.fsckOutput);
  return floppy;
}

// What one series of cuts came to, for the main thread to judge.
struct CutResult {
  std::vector<Cut> cuts;
  bool finished = true;  // every DOSBox ended by itself
  std::string startOutput;
  Floppy floppy;
};

// The save with cuts[0], a start with each later cut, then a start without
// one, on a fresh image.
CutResult cutAndStart(const std::string& directory, const std::string* oldFile,
                      std::vector<Cut> cuts) {
  CutResult result;
  result.cuts = cuts;
  freshImage(directory, oldFile);
  std::string output;
  for (size_t i = 0; i < cuts.size(); ++i) {
    result.finished &= runOnFloppy(directory, i == 0 ? kSaveInput : kStartInput, cuts[i], &output);
  }
  result.finished &= runOnFloppy(directory, kStartInput, Cut(), &result.startOutput);
  result.floppy = readFloppy(directory);
  return result;
}

std::string describe(const std::vector<Cut>& cuts) {
  std::string text;
  for (size_t i = 0; i < cuts.size(); ++i) {
    text += (i == 0 ? "the save cut after " : ", the next start cut after ") +
            std::to_string(cuts[i].after) + " writes and " + std::to_string(cuts[i].part) +
            " bytes of the next";
  }
  return text;
}

class DosPowerCutTest : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& directory : directories) removeDirectory(directory);
  }
  // A folder for one DOSBox session, holding ZELKSET.COM.
  std::string sessionFolder() {
    std::string directory = makeTempDirectory();
    directories.push_back(directory);
    std::filesystem::copy_file(DOS_SETUP_BINARY, directory + "/ZELKSET.COM");
    return directory;
  }

  // What a save over oldFile (none: a first save) makes when nothing cuts
  // it, and what a start prints after it and without it.
  void learnTheSave(const std::string* oldFile) {
    // The settings that the save makes, as the native build makes them.
    std::string native = sessionFolder();
    if (oldFile) writeFileBytes(native + "/ZELK.ENV", *oldFile);
    ASSERT_EQ(0, runNativeProgram(native, kSaveInput).exitStatus);
    saved = readFileBytes(native + "/ZELK.ENV");
    ASSERT_EQ(176u, saved.size());
    ASSERT_NE(workedExampleFile(), saved);

    std::string reference = sessionFolder();
    freshImage(reference, oldFile);
    std::string output;
    ASSERT_TRUE(runOnFloppy(reference, kSaveInput, Cut(), &output));
    Floppy whole = readFloppy(reference);
    ASSERT_EQ(saved, whole.envFile);
    ASSERT_EQ(0, whole.fsckStatus) << whole.fsckOutput;
    ASSERT_EQ(std::vector<std::string>{"ZELK.ENV"}, whole.names);
    saveWrites = writesLogged(reference);
    ASSERT_GT(saveWrites, 3);
    ASSERT_TRUE(runOnFloppy(reference, kStartInput, Cut(), &newStart));
    std::string untouched = sessionFolder();
    freshImage(untouched, oldFile);
    ASSERT_TRUE(runOnFloppy(untouched, kStartInput, Cut(), &oldStart));
  }

  // The cuts of the save after which ZELK.$$$ has its full size.
  std::vector<long> cutsLeavingAFullJournal(const std::string* oldFile) {
    std::vector<std::future<bool>> probes;
    for (long n = 0; n < saveWrites; ++n) {
      std::string directory = sessionFolder();
      probes.push_back(std::async(std::launch::async, [directory, oldFile, n] {
        freshImage(directory, oldFile);
        std::string output;
        runOnFloppy(directory, kSaveInput, Cut{n, 0}, &output);
        std::string journal = directory + "/JOURNAL";
        return shellCommand("mcopy -n -i " + shellQuoted(directory + "/DISK.IMG") +
                            " '::ZELK.$$$' " + shellQuoted(journal)) == 0 &&
               std::filesystem::exists(journal) &&
               std::filesystem::file_size(journal) == kJournalSize;
      }));
    }
    std::vector<long> cuts;
    for (long n = 0; n < saveWrites; ++n) {
      if (probes[n].get()) cuts.push_back(n);
    }
    return cuts;
  }

  // DOSBox sessions side by side, a few at a time.
  std::vector<CutResult> runAll(const std::string* oldFile,
                                const std::vector<std::vector<Cut>>& series) {
    constexpr size_t kAtOnce = 4;
    std::vector<CutResult> results;
    for (size_t first = 0; first < series.size(); first += kAtOnce) {
      std::vector<std::future<CutResult>> running;
      for (size_t i = first; i < std::min(series.size(), first + kAtOnce); ++i) {
        running.push_back(
            std::async(std::launch::async, cutAndStart, sessionFolder(), oldFile, series[i]));
      }
      for (auto& r : running) results.push_back(r.get());
    }
    return results;
  }

  // The old or the new settings, no other file, and a sound file system.
  void expectOldOrNew(const CutResult& r, const std::string* oldFile) {
    SCOPED_TRACE(describe(r.cuts));
    EXPECT_TRUE(r.finished) << "DOSBox did not end by itself";
    bool isNew = r.floppy.hasEnvFile && r.floppy.envFile == saved;
    bool isOld =
        oldFile ? r.floppy.hasEnvFile && r.floppy.envFile == *oldFile : !r.floppy.hasEnvFile;
    EXPECT_TRUE(isNew || isOld) << "ZELK.ENV: " << r.floppy.envFile.size() << " bytes";
    EXPECT_EQ(isNew ? newStart : oldStart, r.startOutput);
    std::vector<std::string> expectedNames;
    if (r.floppy.hasEnvFile) expectedNames.push_back("ZELK.ENV");
    EXPECT_EQ(expectedNames, r.floppy.names);
    EXPECT_EQ("", fsckProblems(r.floppy.fsckOutput)) << r.floppy.fsckOutput;
    EXPECT_NE(-1, r.floppy.fsckStatus);
  }

  std::vector<std::string> directories;
  std::string saved;  // the new settings
  int saveWrites = 0;
  std::string newStart, oldStart;  // what a start prints with each
};

const std::string kOld = workedExampleFile();
const std::string* const kOverAFileOrNot[] = {&kOld, nullptr};

TEST_F(DosPowerCutTest, ACutAtAnyWriteOfASaveLeavesTheOldOrTheNewSettings) {
  for (const std::string* oldFile : kOverAFileOrNot) {
    SCOPED_TRACE(oldFile ? "over a file" : "a first save");
    learnTheSave(oldFile);
    if (HasFatalFailure()) return;
    std::vector<std::vector<Cut>> series;
    for (long n = 0; n < saveWrites; ++n) {
      series.push_back({Cut{n, 0}});
      series.push_back({Cut{n, kSectorSize / 2}});
    }
    for (const CutResult& r : runAll(oldFile, series)) expectOldOrNew(r, oldFile);
  }
}

// The start that finishes a save writes too, and a cut there leaves what the
// start after it finishes: for the first and the last cut of the save that
// leave the journal whole, a cut at each write of the start that follows.
TEST_F(DosPowerCutTest, ACutWhileAStartFinishesTheSaveIsFinishedByTheNextStart) {
  for (const std::string* oldFile : kOverAFileOrNot) {
    SCOPED_TRACE(oldFile ? "over a file" : "a first save");
    learnTheSave(oldFile);
    if (HasFatalFailure()) return;
    std::vector<long> wholeJournal = cutsLeavingAFullJournal(oldFile);
    ASSERT_FALSE(wholeJournal.empty());
    std::vector<std::vector<Cut>> series;
    for (long n : {wholeJournal.front(), wholeJournal.back()}) {
      // How many writes the start makes that finishes this save.
      std::string directory = sessionFolder();
      freshImage(directory, oldFile);
      std::string output;
      ASSERT_TRUE(runOnFloppy(directory, kSaveInput, Cut{n, 0}, &output));
      std::filesystem::remove(directory + "/WRITES.LOG");
      ASSERT_TRUE(runOnFloppy(directory, kStartInput, Cut(), &output));
      int startWrites = writesLogged(directory);
      ASSERT_GT(startWrites, 0);
      for (long m = 0; m < startWrites; ++m) {
        series.push_back({Cut{n, 0}, Cut{m, 0}});
        series.push_back({Cut{n, 0}, Cut{m, kSectorSize / 2}});
      }
    }
    for (const CutResult& r : runAll(oldFile, series)) expectOldOrNew(r, oldFile);
  }
}

// A journal left read-only and hidden, with bytes that are not whole, goes
// at the start; the save keeps ZELK.ENV's own hidden and system attributes.
TEST_F(DosPowerCutTest, ALeftoverJournalTakesNothingFromTheSavedFile) {
  const std::string& old = kOld;
  std::string native = sessionFolder();
  writeFileBytes(native + "/ZELK.ENV", old);
  ASSERT_EQ(0, runNativeProgram(native, kSaveInput).exitStatus);

  std::string directory = sessionFolder();
  std::string image = shellQuoted(freshImage(directory, &old));
  writeFileBytes(directory + "/JOURNAL", "left by a save cut short");
  ASSERT_EQ(0, shellCommand("mcopy -i " + image + " " + shellQuoted(directory + "/JOURNAL") +
                            " '::ZELK.$$$'"));
  ASSERT_EQ(0, shellCommand("mattrib -i " + image + " +r +h '::ZELK.$$$'"));
  ASSERT_EQ(0, shellCommand("mattrib -i " + image + " +h +s ::ZELK.ENV"));
  std::string output;
  ASSERT_TRUE(runOnFloppy(directory, kSaveInput, Cut(), &output));
  Floppy floppy = readFloppy(directory);
  EXPECT_EQ(readFileBytes(native + "/ZELK.ENV"), floppy.envFile);
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, floppy.names);
  EXPECT_EQ(0, floppy.fsckStatus) << floppy.fsckOutput;
  std::string attributes;
  shellCommand("mattrib -i " + image + " ::ZELK.ENV", &attributes);
  EXPECT_NE(std::string::npos, attributes.find(" SH ")) << attributes;
}

// A power cut inside a rename of an earlier version's save could leave a
// second name on ZELK.ENV's cluster. Removing it would free the cluster that
// ZELK.ENV still uses, so the start keeps it (a ZELK.$$$ moves aside to
// ZELK$OLD.$$$), and the save leaves that cluster taken.
TEST_F(DosPowerCutTest, ASecondNameOnTheFilesClusterKeepsTheClusterTaken) {
  std::string native = sessionFolder();
  writeFileBytes(native + "/ZELK.ENV", kOld);
  ASSERT_EQ(0, runNativeProgram(native, kSaveInput).exitStatus);
  for (const char* twin : {"ZELK    $$$", "ZELK$OLD$$$"}) {
    SCOPED_TRACE(twin);
    std::string directory = sessionFolder();
    std::string image = freshImage(directory, &kOld);
    {
      // ZELK.ENV's directory entry, the first of the root folder of a
      // 1.44 MB floppy (sector 19), copied under the second name.
      FILE* file = fopen(image.c_str(), "r+b");
      ASSERT_NE(nullptr, file);
      constexpr long kRootFolder = 19 * kSectorSize;
      char entry[32];
      ASSERT_EQ(0, fseek(file, kRootFolder, SEEK_SET));
      ASSERT_EQ(1u, fread(entry, sizeof entry, 1, file));
      memcpy(entry, twin, 11);
      ASSERT_EQ(0, fseek(file, kRootFolder + 32, SEEK_SET));
      ASSERT_EQ(1u, fwrite(entry, sizeof entry, 1, file));
      fclose(file);
    }
    std::string output;
    ASSERT_TRUE(runOnFloppy(directory, kSaveInput, Cut(), &output));
    Floppy floppy = readFloppy(directory);
    EXPECT_EQ(readFileBytes(native + "/ZELK.ENV"), floppy.envFile);
    EXPECT_EQ((std::vector<std::string>{"ZELK$OLD.$$$", "ZELK.ENV"}), floppy.names);
    EXPECT_NE(std::string::npos, floppy.fsckOutput.find(": 2 files, 1/")) << floppy.fsckOutput;
    EXPECT_EQ(std::string::npos, floppy.fsckOutput.find("free cluster")) << floppy.fsckOutput;
  }
}

// A journal left whole is finished only over the file it was made for: not
// over a ZELK.ENV that another program wrote (or the operator copied back)
// after the cut, and not over one marked read-only, which is shown as it is.
TEST_F(DosPowerCutTest, AJournalLeftWholeIsFinishedOnlyOverTheFileItWasMadeFor) {
  learnTheSave(&kOld);
  if (HasFatalFailure()) return;
  std::vector<long> wholeJournal = cutsLeavingAFullJournal(&kOld);
  ASSERT_FALSE(wholeJournal.empty());
  const std::string theirs = withRecord(kOld, 16, "0007x=int vect");
  struct Case {
    const char* what;
    long cut;
    bool readOnly;  // else theirs is copied over ZELK.ENV
  } cases[] = {
      {"another file copied over ZELK.ENV after the rewrite", wholeJournal.back(), false},
      {"ZELK.ENV marked read-only before the rewrite", wholeJournal.front(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string directory = sessionFolder();
    std::string image = shellQuoted(freshImage(directory, &kOld));
    std::string output;
    ASSERT_TRUE(runOnFloppy(directory, kSaveInput, Cut{c.cut, 0}, &output));
    if (c.readOnly) {
      ASSERT_EQ(0, shellCommand("mattrib -i " + image + " +r ::ZELK.ENV"));
    } else {
      writeFileBytes(directory + "/THEIRS", theirs);
      ASSERT_EQ(0, shellCommand("mcopy -o -i " + image + " " + shellQuoted(directory + "/THEIRS") +
                                " ::ZELK.ENV"));
    }
    ASSERT_TRUE(runOnFloppy(directory, kStartInput, Cut(), &output));
    Floppy floppy = readFloppy(directory);
    EXPECT_EQ(c.readOnly ? kOld : theirs, floppy.envFile);
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, floppy.names);
    EXPECT_EQ(0, floppy.fsckStatus) << floppy.fsckOutput;
    if (c.readOnly) {
      EXPECT_EQ(kReadOnly + oldStart, output);
    }
  }
}

// Free bytes on a floppy image, as mdir gives them.
long freeBytes(const std::string& image) {
  std::string listing;
  shellCommand("mdir -i " + shellQuoted(image) + " ::", &listing);
  size_t at = listing.find(" bytes free");
  if (at == std::string::npos) return -1;
  std::string number;
  for (size_t i = listing.rfind('\n', at) + 1; i < at; ++i) {
    if (isdigit(static_cast<unsigned char>(listing[i]))) number += listing[i];
  }
  return number.empty() ? -1 : std::stol(number);
}

// A save that the disk has no room for, on a drive that takes the bytes of
// a full disk without a word (DOSBox's own FAT driver), is refused before it
// writes, with the error line and errorlevel 1; no file of the operator's
// loses a byte, and the floppy stays sound.
TEST_F(DosPowerCutTest, ASaveWithoutRoomOnTheDiskIsRefusedAndTouchesNoOtherFile) {
  struct Case {
    const char* what;
    std::string folder;  // where the thirteen files and the program's files go
    bool emptyEnvFile;   // else none
    int freeClusters;
  } cases[] = {
      {"over a ZELK.ENV of 0 bytes, one cluster free", "", true, 1},
      // The thirteen files, with . and .., leave one free entry in SUB's
      // cluster: the journal takes it, and ZELK.ENV's name would need another.
      {"a first save in a folder with one free entry, two clusters free", "SUB", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string directory = sessionFolder();
    std::string image = freshImage(directory, nullptr);
    std::string quotedImage = shellQuoted(image);
    std::string at = "::" + (c.folder.empty() ? "" : c.folder + "/");
    if (!c.folder.empty()) {
      ASSERT_EQ(0, shellCommand("mmd -i " + quotedImage + " ::" + c.folder));
    }
    std::map<std::string, std::string> theirs;
    for (int i = 0; i < 13; ++i) {
      std::string name = "F" + std::to_string(i) + ".DAT";
      theirs[name] = std::string(300 + 97 * i, static_cast<char>('a' + i));
      writeFileBytes(directory + "/" + name, theirs[name]);
      ASSERT_EQ(0,
                shellCommand("mcopy -i " + quotedImage + " " + shellQuoted(directory + "/" + name) +
                             " " + shellQuoted(at + name)));
    }
    if (c.emptyEnvFile) {
      writeFileBytes(directory + "/EMPTY", "");
      ASSERT_EQ(0,
                shellCommand("mcopy -i " + quotedImage + " " + shellQuoted(directory + "/EMPTY") +
                             " " + shellQuoted(at + "ZELK.ENV")));
    }
    long filler = freeBytes(image) - c.freeClusters * kSectorSize;
    ASSERT_GT(filler, 0);
    writeFileBytes(directory + "/FILLER", std::string(filler, '\0'));
    ASSERT_EQ(0, shellCommand("mcopy -i " + quotedImage + " " + shellQuoted(directory + "/FILLER") +
                              " ::FILLER.BIN"));
    ASSERT_EQ(c.freeClusters * kSectorSize, freeBytes(image));

    std::string native = sessionFolder();
    if (c.emptyEnvFile) writeFileBytes(native + "/ZELK.ENV", "");
    ProgramRun expected = runNativeProgram(native, kSaveInput);
    std::string output;
    ASSERT_TRUE(runOnFloppy(directory, kSaveInput, Cut(), &output,
                            c.folder.empty() ? "\\" : "\\" + c.folder));
    EXPECT_EQ(expected.output + kSaveFailed, output);
    EXPECT_EQ("1", readFileBytes(directory + "/ERRLEVEL.TXT").substr(0, 1));

    std::string fsck;
    EXPECT_EQ(0, shellCommand(kPath + "fsck.fat -n " + quotedImage, &fsck)) << fsck;
    std::string listing;
    shellCommand("mdir -b -a -i " + quotedImage + " " + shellQuoted(at), &listing);
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("/.") == std::string::npos && !line.empty()) {
        names.push_back(line.substr(line.rfind('/') + 1));
      }
    }
    std::vector<std::string> wanted;
    for (const auto& [name, bytes] : theirs) wanted.push_back(name);
    if (c.folder.empty()) wanted.push_back("FILLER.BIN");
    if (c.emptyEnvFile) wanted.push_back("ZELK.ENV");
    if (!c.folder.empty()) names.erase(std::remove(names.begin(), names.end(), c.folder), names.end());
    std::sort(names.begin(), names.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(wanted, names);
    for (const auto& [name, bytes] : theirs) {
      std::string copy = directory + "/GOT";
      std::filesystem::remove(copy);
      shellCommand("mcopy -n -i " + quotedImage + " " + shellQuoted(at + name) + " " +
                   shellQuoted(copy));
      EXPECT_TRUE(readFileBytes(copy) == bytes) << name << " is damaged";
    }
  }
}

}  // namespace
