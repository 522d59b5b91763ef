// The DOS settings-file layer against the fake of its DOS calls: the save
// through its journal with every call failing in turn, what each start
// finishes of a save cut short, a full disk, and files that were there but
// not loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "settings/env_file_io.h"
#include "tests/dos/dos_fake.h"
#include "tests/sample_files.h"

namespace {

using Folder = std::map<std::string, std::string>;

const std::string kOld = workedExampleFile();
const std::string kNew = withRecord(workedExampleFile(), 0, "0310x=base addr");
constexpr size_t kJournalSize = 256;  // the settings and the trailer
// Where the trailer of the journals before the folder was recorded ends, its
// CRC aside: the same fields as this one's up to there.
constexpr size_t kFolderlessCheckAt = 186;

// The folder as names and bytes, so that a stray file shows.
Folder folder() {
  Folder found;
  for (const auto& [name, file] : fakeDos.files) found[name] = file.bytes;
  return found;
}

bool save(const std::string& bytes) {
  unsigned char image[kEnvFileSize];
  bytes.copy(reinterpret_cast<char*>(image), kEnvFileSize);
  return replaceEnvFile(image);
}

// A start of the program: what it loads, or "none".
std::string start() {
  unsigned char image[kEnvFileSize];
  bool readFailed = false;
  int count = readEnvFileBytes(image, &readFailed);
  return count < 0 ? "none" : std::string(reinterpret_cast<char*>(image), count);
}

void startWith(const Folder& files) {
  resetFakeDos();
  for (const auto& [name, bytes] : files) fakeDos.files[name].bytes = bytes;
}

// A folder holding files, loaded as the program does before its save.
void loadedWith(const Folder& files) {
  startWith(files);
  start();
  fakeDos.calls.clear();
}

// The journal that a save of bytes leaves when the power fails right after
// it is whole: the save stopped at the rewrite of ZELK.ENV. Over kOld, or a
// first save.
std::string journalOf(const std::string& bytes, bool overAFile = true) {
  loadedWith(overAFile ? Folder{{"ZELK.ENV", kOld}} : Folder{});
  fakeDos.failCall = "write 0";  // the cut of ZELK.ENV to its new length
  save(bytes);
  return fakeDos.files.at("ZELK.$$$").bytes;
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string withCrc(std::string bytes) {
  uint32_t crc = crc32(bytes);
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(crc >> (8 * i));
  return bytes;
}

// The 184-byte journal that versions before the trailer named the file it
// replaces left: the bytes, a mark, their length and a CRC-32.
std::string earlierJournalOf(const std::string& bytes) {
  return withCrc(bytes + "ZJ\x1a" + std::string(1, static_cast<char>(bytes.size())));
}

// The 190-byte journal of the versions before the trailer named the folder:
// this one's without the folder, under another mark.
std::string folderlessJournalOf(const std::string& journal) {
  std::string trailer = journal.substr(0, kFolderlessCheckAt);
  trailer.replace(kEnvFileSize, 3, "ZK\x1a");
  return withCrc(trailer);
}

bool startsWith(const std::string& call, const std::string& prefix) {
  return call.compare(0, prefix.size(), prefix) == 0;
}

// What the calls logged did to the disk, in order: each write and commit
// named by the file it went to, each file made, removed, renamed or given
// attributes; a run of the same change counted once. Reads, looks and seeks
// change nothing. A cut at any call leaves what came before it.
std::vector<std::string> diskChanges(const std::vector<std::string>& calls) {
  std::vector<std::string> changes;
  std::string open;  // the layer has one file open at a time
  for (const std::string& call : calls) {
    std::string change;
    if (startsWith(call, "open ")) {
      open = call.substr(5);
    } else if (startsWith(call, "create ")) {
      open = call.substr(call.rfind(' ') + 1);
      change = "create " + open;
    } else if (call == "close") {
      open.clear();
    } else if (startsWith(call, "write ") || call == "commit") {
      change = call.substr(0, call.find(' ')) + " " + open;
    } else if (startsWith(call, "delete ") || startsWith(call, "rename ") ||
               startsWith(call, "set attributes ")) {
      change = call;
    }
    if (!change.empty() && (changes.empty() || changes.back() != change)) changes.push_back(change);
  }
  return changes;
}

// Over a file of the settings' size, and over one made longer before the
// load, which the rewrite cuts.
TEST(DosEnvFileSave, WritesTheJournalThenRewritesTheFileInPlace) {
  for (const std::string& old : {kOld, kOld + "tail"}) {
    SCOPED_TRACE(std::to_string(old.size()) + " bytes before");
    loadedWith({{"ZELK.ENV", old}});
    fakeDos.files["ZELK.ENV"].attributes = 0x26;  // hidden and system, kept
    ASSERT_TRUE(save(kNew));
    EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
    EXPECT_EQ(0x26, fakeDos.files["ZELK.ENV"].attributes);
    // The order that a cut relies on: the journal on the disk, written with
    // a check that cannot match and committed, then given the right one and
    // committed, before ZELK.ENV is touched; ZELK.ENV rewritten where it
    // stands, never removed or made anew, and committed before the journal's
    // mark is cleared; the cleared mark committed before the journal goes.
    const std::vector<std::string> expected = {
        "create ZELK.$$$", "write ZELK.$$$", "commit ZELK.$$$", "write ZELK.$$$",
        "commit ZELK.$$$", "write ZELK.ENV", "commit ZELK.ENV", "write ZELK.$$$",
        "commit ZELK.$$$", "delete ZELK.$$$"};
    EXPECT_EQ(expected, diskChanges(fakeDos.calls));
  }
}

TEST(DosEnvFileSave, AFirstSaveMakesTheFileOnlyWhereNoneIs) {
  loadedWith({});
  ASSERT_TRUE(save(kNew));
  EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
  EXPECT_EQ(1u, fakeDosCallsStartingWith("create new ZELK.ENV").size());

  // A file that appears between the load and the save is not replaced.
  loadedWith({});
  fakeDos.files["ZELK.ENV"].bytes = "theirs";
  EXPECT_FALSE(save(kNew));
  EXPECT_EQ((Folder{{"ZELK.ENV", "theirs"}}), folder());

  // A loaded file that is gone by the save is made anew.
  loadedWith({{"ZELK.ENV", kOld}});
  fakeDos.files.erase("ZELK.ENV");
  EXPECT_TRUE(save(kNew));
  EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
}

// Whether bytes are a journal whose mark and check agree.
bool isWholeJournal(const std::string& bytes) {
  return bytes.size() == kJournalSize && bytes.compare(kEnvFileSize, 3, "ZD\x1a") == 0 &&
         withCrc(bytes.substr(0, kJournalSize - 4)) == bytes;
}

// Whether calls[i] closes a file that was only read since it was opened:
// its failure loses nothing.
bool closesAFileOnlyRead(const std::vector<std::string>& calls, size_t i) {
  if (calls[i] != "close") return false;
  while (i > 0 && startsWith(calls[i - 1], "read ")) --i;
  return i > 0 && startsWith(calls[i - 1], "open ");
}

// A power cut or a failing disk at any call, over a whole file, over one too
// short to load (what a full disk may leave) and with no file yet, on a
// driver that puts a file's size on the disk before its bytes or after: the
// save says whether the new settings are in, the old ones stand where it
// says not (at the latest once the next start has finished the journal),
// and that start leaves no other file and keeps the hidden and system
// attributes.
TEST(DosEnvFileSave, EveryCallFailingInTurnLeavesTheOldOrTheNewSettings) {
  const Folder befores[] = {
      {{"ZELK.ENV", kOld}}, {{"ZELK.ENV", kOld.substr(0, 50)}}, {{"ZELK.ENV", ""}}, {}};
  for (const Folder& before : befores) {
    for (bool sizeBeforeBytes : {false, true}) {
      bool overAFile = !before.empty();
      SCOPED_TRACE((overAFile ? std::to_string(before.at("ZELK.ENV").size()) + " bytes before"
                              : std::string("no file yet")) +
                   (sizeBeforeBytes ? ", the size before the bytes" : ""));
      auto loaded = [&] {
        loadedWith(before);
        if (overAFile) fakeDos.files["ZELK.ENV"].attributes = 0x26;
        fakeDos.sizeBeforeBytes = sizeBeforeBytes;
      };
      loaded();
      ASSERT_TRUE(save(kNew));
      const std::vector<std::string> calls = fakeDos.calls;
      // The new settings are in once ZELK.ENV is closed after its rewrite;
      // only the removal of the journal may fail after that, and the close
      // of a file that was only read.
      auto rewrite =
          std::find(calls.begin(), calls.end(), "write " + std::to_string(kEnvFileSize));
      size_t rewritten = std::find(rewrite, calls.end(), "close") - calls.begin();
      for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == "current drive") continue;  // the one call that cannot fail
        SCOPED_TRACE(calls[i]);
        loaded();
        fakeDos.failAt = static_cast<int>(i);
        bool saved = save(kNew);
        Folder afterSave = folder();
        EXPECT_EQ(i > rewritten || closesAFileOnlyRead(calls, i), saved);
        bool journalWhole = afterSave.count("ZELK.$$$") && isWholeJournal(afterSave["ZELK.$$$"]);
        if (!journalWhole) {
          // No journal to finish: the file is as the save says.
          afterSave.erase("ZELK.$$$");
          EXPECT_EQ(saved ? (Folder{{"ZELK.ENV", kNew}}) : before, afterSave);
        }
        fakeDos.failAt = -1;
        start();
        Folder after = folder();
        EXPECT_TRUE(after == before || after == (Folder{{"ZELK.ENV", kNew}}));
        if (saved || journalWhole) {
          EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), after);
        }
        if (overAFile && after.count("ZELK.ENV")) {
          EXPECT_EQ(0x26, fakeDos.files["ZELK.ENV"].attributes & 0x26);
        }
      }
    }
  }
}

// A ZELK.ENV that held no byte takes its first cluster with the rewrite, and
// a cut may leave its entry on a cluster that the FAT never got: the next
// start makes the file anew, with its attributes. One of 50 bytes is
// rewritten in place. Both hold the new settings, not the bytes that the
// cut left past the old ones.
// The start that finishes it may itself be cut at any call.
TEST(DosEnvFileStart, ACutSaveOverAFileTooShortToLoadIsFinishedWithItsAttributes) {
  for (const std::string& old : {std::string(), kOld.substr(0, 50)}) {
    SCOPED_TRACE(std::to_string(old.size()) + " bytes");
    loadedWith({{"ZELK.ENV", old}});
    fakeDos.files["ZELK.ENV"].attributes = 0x26;
    fakeDos.sizeBeforeBytes = true;
    fakeDos.failCall = "write 176";
    EXPECT_FALSE(save(kNew));
    ASSERT_EQ(old + std::string(kEnvFileSize - old.size(), '\0'), fakeDos.files["ZELK.ENV"].bytes);
    const std::map<std::string, FakeDosFile> cut = fakeDos.files;
    fakeDos.failCall.clear();
    fakeDos.calls.clear();
    EXPECT_EQ(kNew, start());
    EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
    EXPECT_EQ(0x26, fakeDos.files["ZELK.ENV"].attributes);
    EXPECT_EQ(old.empty() ? 1u : 0u, fakeDosCallsStartingWith("create new ZELK.ENV").size());
    const std::vector<std::string> calls = fakeDos.calls;
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE("the start cut at " + calls[i]);
      resetFakeDos();
      fakeDos.files = cut;
      fakeDos.failAt = static_cast<int>(i);
      start();
      fakeDos.failAt = -1;
      EXPECT_EQ(kNew, start());
      EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
      EXPECT_EQ(0x26, fakeDos.files["ZELK.ENV"].attributes & 0x26);
    }
  }
}

TEST(DosEnvFileSave, AFullDiskLeavesTheOldFileAndNoJournal) {
  struct Case {
    const char* what;
    int room;           // bytes the disk takes
    int freeClusters;
    int clustersPerCreate;
  } cases[] = {
      {"no room at all", 0, 100, 0},
      {"room for part of the journal", 100, 100, 0},
      // Drivers that take what they have no room for: no cluster must be
      // free before the journal is made, or after its name took the last.
      {"no cluster free", -1, 0, 0},
      {"the journal's name takes the last cluster", -1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loadedWith({{"ZELK.ENV", kOld}});
    fakeDos.writeLimit = c.room;
    fakeDos.freeClusters = c.freeClusters;
    fakeDos.clustersPerCreate = c.clustersPerCreate;
    EXPECT_FALSE(save(kNew));
    EXPECT_EQ((Folder{{"ZELK.ENV", kOld}}), folder());
  }
  // A file without a byte has no cluster yet: the save needs one for it
  // beside the journal's, and so does a first save, whose name may also take
  // one for the folder. Where they are not there, nothing is written.
  struct FileCase {
    const char* what;
    Folder files;
    int freeClusters;
    int freeEntries;
  } fileCases[] = {
      {"a first save with one cluster free", {}, 1, 100},
      {"a first save, the folder full after the journal's name", {}, 2, 1},
      {"over an empty ZELK.ENV with one cluster free", {{"ZELK.ENV", ""}}, 1, 100},
  };
  for (const FileCase& c : fileCases) {
    SCOPED_TRACE(c.what);
    loadedWith(c.files);
    fakeDos.freeClusters = c.freeClusters;
    fakeDos.freeEntries = c.freeEntries;
    EXPECT_FALSE(save(kNew));
    EXPECT_EQ(c.files, folder());
    EXPECT_EQ(c.freeClusters, fakeDos.freeClusters) << "clusters taken and not given back";
  }
}

// One that the start could not remove, or that came after it.
TEST(DosEnvFileSave, AJournalLeftReadOnlyAndHiddenIsClearedAndRemoved) {
  loadedWith({{"ZELK.ENV", kOld}});
  fakeDos.files["ZELK.$$$"].bytes = "half";
  fakeDos.files["ZELK.$$$"].attributes = 0x23;
  fakeDos.files["ZELK.ENV"].attributes = 0x06;
  EXPECT_TRUE(save(kNew));
  EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
  EXPECT_EQ(0x06, fakeDos.files["ZELK.ENV"].attributes);
}

// A ZELK.$$$ that may share ZELK.ENV's cluster, left by an earlier
// version's rename, is neither cut nor removed: that would free the cluster.
TEST(DosEnvFileSave, NeverWritesOverAJournalThatMayShareTheFilesCluster) {
  loadedWith({{"ZELK.ENV", kOld}, {"ZELK.$$$", kOld}, {"ZELK$OLD.$$$", kOld}});
  const Folder before = folder();
  ASSERT_EQ(3u, before.size());
  EXPECT_FALSE(save(kNew));
  EXPECT_EQ(before, folder());
}

// A file marked read-only is shown as it is but never replaced, not even
// from a journal left beside it; one that could not be opened holds
// settings the operator never saw, and is not replaced by the defaults.
TEST(DosEnvFile, AFileMarkedReadOnlyOrNotOpenedIsNeverReplaced) {
  const std::string whole = journalOf(kNew);
  for (bool readOnly : {true, false}) {
    for (bool journal : {false, true}) {
      SCOPED_TRACE(std::string(readOnly ? "read-only" : "the open fails") +
                   (journal ? ", a whole journal beside it" : ""));
      startWith({{"ZELK.ENV", kOld}});
      if (journal) fakeDos.files["ZELK.$$$"].bytes = whole;
      if (readOnly) fakeDos.files["ZELK.ENV"].attributes = 0x21;
      if (!readOnly) fakeDos.failCall = "open ZELK.ENV";
      EXPECT_EQ(readOnly ? kOld : "none", start());
      EXPECT_EQ(readOnly, envFileIsReadOnly());
      if (readOnly) {
        EXPECT_EQ((Folder{{"ZELK.ENV", kOld}}), folder());
      }
      fakeDos.failCall.clear();
      EXPECT_FALSE(save(kNew));
      EXPECT_EQ(kOld, fakeDos.files["ZELK.ENV"].bytes);
      EXPECT_EQ(0u, folder().count("ZELK.$$$") - (journal && !readOnly ? 1u : 0u));
      EXPECT_EQ(readOnly ? 0x21 : 0x20, fakeDos.files["ZELK.ENV"].attributes);
      EXPECT_TRUE(fakeDosCallsStartingWith("set attributes ZELK.ENV").empty());
    }
  }
}

// DOS gives a file no identity: what the save replaces is the bytes that
// were loaded, and a file that holds others now is another program's.
TEST(DosEnvFileSave, AFileChangedSinceTheLoadIsLeftAsTheOtherProgramLeftIt) {
  const std::string theirs = withRecord(kOld, 16, "0007x=int vect");
  struct Case {
    const char* what;
    std::string now;
  } cases[] = {
      {"rewritten in place", theirs},
      {"cut short", kOld.substr(0, 150)},
      {"made longer", kOld + "more"},
      {"emptied", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loadedWith({{"ZELK.ENV", kOld}});
    fakeDos.files["ZELK.ENV"].bytes = c.now;
    EXPECT_FALSE(save(kNew));
    EXPECT_EQ((Folder{{"ZELK.ENV", c.now}}), folder());
  }
  // A file copied over it with the very bytes that were loaded is the same
  // settings, and is replaced.
  loadedWith({{"ZELK.ENV", kOld}});
  fakeDos.files["ZELK.ENV"] = FakeDosFile{kOld};
  EXPECT_TRUE(save(kNew));
  EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
}

// A ZELK.$$$ longer than any journal is no save's: neither a start nor a
// save touches it, and the save fails rather than write over it.
// A folder of that name is no save's either.
TEST(DosEnvFile, AFileUnderTheJournalsNameThatNoSaveMadeIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::string bytes;
    int attributes;
  } cases[] = {
      {"a read-only file longer than a journal", std::string(4000, 'x'), 0x21},
      {"a folder", "", 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startWith({{"ZELK.ENV", kOld}, {"ZELK.$$$", c.bytes}});
    fakeDos.files["ZELK.$$$"].attributes = c.attributes;
    EXPECT_EQ(kOld, start());
    EXPECT_FALSE(save(kNew));
    EXPECT_EQ((Folder{{"ZELK.ENV", kOld}, {"ZELK.$$$", c.bytes}}), folder());
    EXPECT_EQ(c.attributes, fakeDos.files["ZELK.$$$"].attributes);
    EXPECT_TRUE(fakeDosCallsStartingWith("set attributes").empty());
  }
}

// What a start makes of the files that a save cut short left, before it
// loads ZELK.ENV; rename-based saves of earlier versions left ZELK$OLD.$$$
// and a ZELK.$$$ of 176 bytes.
TEST(DosEnvFileStart, FinishesOrDropsWhatASaveLeft) {
  const std::string whole = journalOf(kNew);
  ASSERT_EQ(kJournalSize, whole.size());
  std::string badCheck = whole;
  badCheck[10] ^= 1;
  const std::string shortOld = kOld.substr(0, 100);
  const std::string firstSave = journalOf(kNew, false);
  const std::string theirs = withRecord(kOld, 16, "0007x=int vect");
  std::string checkNotYetPut = whole;
  for (size_t i = whole.size() - 4; i < whole.size(); ++i) checkNotYetPut[i] ^= 0xFF;
  // A start that made ZELK.ENV from the old copy of an earlier version's
  // save, cut before the copy went.
  startWith({{"ZELK$OLD.$$$", kOld}});
  fakeDos.failCall = "delete ZELK$OLD.$$$";
  start();
  const Folder tidyCut = folder();
  ASSERT_EQ(3u, tidyCut.size());
  struct Case {
    const char* what;
    Folder files;
    Folder expected;
  } cases[] = {
      {"a whole journal", {{"ZELK.ENV", kOld}, {"ZELK.$$$", whole}}, {{"ZELK.ENV", kNew}}},
      {"a journal of the version before the folder",
       {{"ZELK.ENV", kOld}, {"ZELK.$$$", folderlessJournalOf(whole)}}, {{"ZELK.ENV", kNew}}},
      {"a whole journal, ZELK.ENV cut short",
       {{"ZELK.ENV", kNew.substr(0, 60)}, {"ZELK.$$$", whole}},
       {{"ZELK.ENV", kNew}}},
      {"a whole journal, no ZELK.ENV", {{"ZELK.$$$", whole}}, {{"ZELK.ENV", kNew}}},
      // Beside a file that it was not made for (copied back, or written by
      // another program), the journal goes.
      {"a whole journal beside another file", {{"ZELK.ENV", theirs}, {"ZELK.$$$", whole}},
       {{"ZELK.ENV", theirs}}},
      {"a whole journal beside the new file", {{"ZELK.ENV", kNew}, {"ZELK.$$$", whole}},
       {{"ZELK.ENV", kNew}}},
      {"a whole journal beside an empty file", {{"ZELK.ENV", ""}, {"ZELK.$$$", whole}},
       {{"ZELK.ENV", kNew}}},
      // A first save's ZELK.ENV may stand on a cluster that the FAT never
      // got, holding whatever was there: it is made anew.
      {"a first save's journal beside stale bytes", {{"ZELK.ENV", theirs}, {"ZELK.$$$", firstSave}},
       {{"ZELK.ENV", kNew}}},
      {"a first save's journal, no ZELK.ENV", {{"ZELK.$$$", firstSave}}, {{"ZELK.ENV", kNew}}},
      {"a journal whose check was not yet put",
       {{"ZELK.ENV", kOld}, {"ZELK.$$$", checkNotYetPut}}, {{"ZELK.ENV", kOld}}},
      {"an earlier version's journal beside the old file",
       {{"ZELK.ENV", kOld}, {"ZELK.$$$", earlierJournalOf(kNew)}}, {{"ZELK.ENV", kOld}}},
      {"an earlier version's journal beside a part of the new file",
       {{"ZELK.ENV", kNew.substr(0, 100)}, {"ZELK.$$$", earlierJournalOf(kNew)}},
       {{"ZELK.ENV", kNew}}},
      {"an earlier version's journal, no ZELK.ENV", {{"ZELK.$$$", earlierJournalOf(kNew)}},
       {{"ZELK.ENV", kNew}}},
      {"old scheme: a tidy of the old copy cut before the copy went", tidyCut,
       {{"ZELK.ENV", kOld}}},
      {"a journal cut short", {{"ZELK.ENV", kOld}, {"ZELK.$$$", whole.substr(0, 183)}},
       {{"ZELK.ENV", kOld}}},
      {"an empty journal", {{"ZELK.ENV", kOld}, {"ZELK.$$$", ""}}, {{"ZELK.ENV", kOld}}},
      {"a journal whose check fails", {{"ZELK.ENV", kOld}, {"ZELK.$$$", badCheck}},
       {{"ZELK.ENV", kOld}}},
      {"a journal of zeros", {{"ZELK.ENV", kOld}, {"ZELK.$$$", std::string(kJournalSize, '\0')}},
       {{"ZELK.ENV", kOld}}},
      // No save writes more than a journal: the operator's own file.
      {"a file longer than a journal", {{"ZELK.ENV", kOld}, {"ZELK.$$$", whole + "x"}},
       {{"ZELK.ENV", kOld}, {"ZELK.$$$", whole + "x"}}},
      {"old scheme: cut before the swap",
       {{"ZELK.ENV", kOld}, {"ZELK.$$$", kNew}}, {{"ZELK.ENV", kOld}}},
      {"old scheme: cut between the renames",
       {{"ZELK$OLD.$$$", kOld}, {"ZELK.$$$", kNew}}, {{"ZELK.ENV", kNew}}},
      {"old scheme: cut between the renames, a new file cut short",
       {{"ZELK$OLD.$$$", kOld}, {"ZELK.$$$", kNew.substr(0, 90)}}, {{"ZELK.ENV", kOld}}},
      {"old scheme: only the new file", {{"ZELK.$$$", kNew}}, {{"ZELK.ENV", kNew}}},
      {"old scheme: the new file, its copy cut short",
       {{"ZELK.$$$", kNew}, {"ZELK$OLD.$$$", kNew.substr(0, 120)}}, {{"ZELK.ENV", kNew}}},
      // A copy beside it may have its bytes on the disk but not yet its
      // cluster in the FAT: it is made again.
      {"old scheme: the new file and its whole copy",
       {{"ZELK.$$$", kNew}, {"ZELK$OLD.$$$", kNew}}, {{"ZELK.ENV", kNew}}},
      {"old scheme: only the old copy", {{"ZELK$OLD.$$$", shortOld}}, {{"ZELK.ENV", shortOld}}},
      {"old scheme: the old copy left behind", {{"ZELK.ENV", kNew}, {"ZELK$OLD.$$$", kOld}},
       {{"ZELK.ENV", kNew}}},
      // With ZELK.ENV's very bytes, a leftover may be a second name on its
      // cluster, which a removal would free.
      {"old scheme: a copy with ZELK.ENV's bytes", {{"ZELK.ENV", kOld}, {"ZELK$OLD.$$$", kOld}},
       {{"ZELK.ENV", kOld}, {"ZELK$OLD.$$$", kOld}}},
      {"old scheme: a new file with ZELK.ENV's bytes", {{"ZELK.ENV", kNew}, {"ZELK.$$$", kNew}},
       {{"ZELK.ENV", kNew}, {"ZELK$OLD.$$$", kNew}}},
      {"old scheme: both with ZELK.ENV's bytes",
       {{"ZELK.ENV", kNew}, {"ZELK.$$$", kNew}, {"ZELK$OLD.$$$", kNew}},
       {{"ZELK.ENV", kNew}, {"ZELK.$$$", kNew}, {"ZELK$OLD.$$$", kNew}}},
      {"nothing left", {{"ZELK.ENV", kOld}}, {{"ZELK.ENV", kOld}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startWith(c.files);
    for (auto& [name, file] : fakeDos.files) {
      if (name != "ZELK.ENV") file.attributes = 0x23;  // read-only and hidden: cleared
    }
    EXPECT_EQ(c.expected.at("ZELK.ENV"), start());
    EXPECT_EQ(c.expected, folder());
  }
}

// A folder copied with its journal, or renamed between the cut and the next
// start, holds the same bytes of ZELK.ENV as the file that the save was
// rewriting, but is not that file: the journal goes, and the settings stay.
// The journals of earlier versions name no folder, and are finished as
// those versions did.
TEST(DosEnvFileStart, FinishesAJournalOnlyInTheFolderOfItsSave) {
  const std::string whole = journalOf(kNew);  // saved in the root of C:
  const std::string firstSave = journalOf(kNew, false);
  struct Case {
    const char* what;
    Folder files;
    std::string folder;
    int drive;
    Folder expected;
  } cases[] = {
      {"in another folder", {{"ZELK.ENV", kOld}, {"ZELK.$$$", whole}}, "WORK", 2,
       {{"ZELK.ENV", kOld}}},
      {"on another drive", {{"ZELK.ENV", kOld}, {"ZELK.$$$", whole}}, "", 0, {{"ZELK.ENV", kOld}}},
      {"a first save's, in another folder", {{"ZELK.$$$", firstSave}}, "WORK", 2, {}},
      {"in the folder of the save", {{"ZELK.ENV", kOld}, {"ZELK.$$$", whole}}, "", 2,
       {{"ZELK.ENV", kNew}}},
      {"an earlier version's, in another folder",
       {{"ZELK.ENV", kOld}, {"ZELK.$$$", folderlessJournalOf(whole)}}, "WORK", 2,
       {{"ZELK.ENV", kNew}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startWith(c.files);
    fakeDos.folder = c.folder;
    fakeDos.drive = c.drive;
    EXPECT_EQ(c.expected.count("ZELK.ENV") ? c.expected.at("ZELK.ENV") : "none", start());
    EXPECT_EQ(c.expected, folder());
  }
}

// A start cut short, or one whose disk fails, leaves what the next start
// finishes all the same.
TEST(DosEnvFileStart, EveryCallFailingInTurnIsFinishedByTheNextStart) {
  const std::string whole = journalOf(kNew);
  const Folder cases[] = {
      {{"ZELK.ENV", kOld}, {"ZELK.$$$", whole}},
      {{"ZELK.$$$", whole}},
      {{"ZELK.ENV", kOld}, {"ZELK.$$$", journalOf(kNew, false)}},
      {{"ZELK$OLD.$$$", kOld}, {"ZELK.$$$", kNew}},
      {{"ZELK$OLD.$$$", kOld}},
  };
  for (const Folder& files : cases) {
    SCOPED_TRACE(&files - cases);
    startWith(files);
    start();
    const Folder finished = folder();
    ASSERT_EQ(1u, finished.size());
    const std::vector<std::string> calls = fakeDos.calls;
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(calls[i]);
      startWith(files);
      fakeDos.failAt = static_cast<int>(i);
      start();
      fakeDos.failAt = -1;
      start();
      EXPECT_EQ(finished, folder());
    }
  }
}

// The new settings that an earlier version's save left alone in ZELK.$$$
// stay whole in a file that a start keeps, whichever call of the start the
// power fails at, and of the next start, even where the size of a file
// reaches the disk before its bytes.
TEST(DosEnvFileStart, TheRenameSchemesNewFileSurvivesACutAtEveryCallOfTwoStarts) {
  const Folder cases[] = {
      {{"ZELK.$$$", kNew}},
      {{"ZELK.$$$", kNew}, {"ZELK$OLD.$$$", kOld}},
      {{"ZELK.$$$", kNew}, {"ZELK$OLD.$$$", kNew.substr(0, 120)}},
      {{"ZELK.$$$", kNew}, {"ZELK$OLD.$$$", kNew}},
  };
  for (const Folder& files : cases) {
    SCOPED_TRACE(&files - cases);
    startWith(files);
    start();
    const std::vector<std::string> calls = fakeDos.calls;
    for (size_t i = 0; i < calls.size(); ++i) {
      startWith(files);
      fakeDos.sizeBeforeBytes = true;
      fakeDos.failAt = static_cast<int>(i);
      start();
      const Folder cut = folder();
      fakeDos.failAt = -1;
      fakeDos.calls.clear();
      start();
      const std::vector<std::string> next = fakeDos.calls;
      for (size_t j = 0; j < next.size(); ++j) {
        SCOPED_TRACE(calls[i] + " failing, then the next start's " + next[j]);
        startWith(cut);
        fakeDos.sizeBeforeBytes = true;
        fakeDos.failAt = static_cast<int>(j);
        start();
        fakeDos.failAt = -1;
        EXPECT_EQ(kNew, start());
        EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
      }
    }
  }
}

TEST(DosEnvFileLoad, ReadsTheFileInPiecesAndTellsAReadError) {
  struct Case {
    const char* what;
    std::string file;
    int readLimit;
    const char* failCall;
    int count;
    bool readFailed;
  };
  const Case cases[] = {
      {"whole", kOld, 0, "", 176, false},
      {"eleven bytes a read", kOld, 11, "", 176, false},
      {"longer than 176 bytes", kOld + "more", 0, "", 176, false},
      {"cut short", kOld.substr(0, 140), 0, "", 140, false},
      {"the second read fails", kOld, 100, "read", 100, true},
      {"the open fails", kOld, 0, "open ZELK.ENV", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startWith({{"ZELK.ENV", c.file}});
    fakeDos.readLimit = c.readLimit;
    if (std::string(c.failCall) == "read") {
      // The second read of the file, found by a start that fails nowhere.
      start();
      std::vector<std::string> calls = fakeDos.calls;
      startWith({{"ZELK.ENV", c.file}});
      fakeDos.readLimit = c.readLimit;
      auto open = std::find(calls.begin(), calls.end(), "open ZELK.ENV");
      fakeDos.failAt = static_cast<int>(open - calls.begin()) + 2;
    } else {
      fakeDos.failCall = c.failCall;
    }
    unsigned char image[kEnvFileSize];
    bool readFailed = false;
    int count = readEnvFileBytes(image, &readFailed);
    EXPECT_EQ(c.count, count);
    EXPECT_EQ(c.readFailed, readFailed);
    if (count > 0) {
      EXPECT_EQ(c.file.substr(0, count), std::string(reinterpret_cast<char*>(image), count));
    }
    EXPECT_TRUE(fakeDosCallsStartingWith("close").size() == (count >= 0 ? 1u : 0u));
    EXPECT_EQ(c.file, fakeDos.files["ZELK.ENV"].bytes);  // never written
  }
}

}  // namespace
