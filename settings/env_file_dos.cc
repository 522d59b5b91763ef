// ZELK.ENV on DOS, through the calls of dos/dos_calls.h. DOS ignores the case
// of names, so the name stands as it is. The 176 bytes are read and written
// through handles, which know no text mode.
//
// DOS has no rename that replaces a file in one step, and a rename on FAT is
// itself two directory writes, so a save renames nothing. It goes through a
// journal, ZELK.$$$, instead, in the steps that env_file.cc takes for every
// system:
//   takeLoadedFile: ZELK.ENV must still hold the bytes that were loaded. DOS
//      runs one program at a time, so nothing changes it during the save,
//      and the compare comes first: the journal records the old bytes' count
//      and CRC, so that it is finished only over the file it was made for;
//   makeNewFile: write the new bytes and a trailer to ZELK.$$$ with a check
//      value that cannot match, commit; then write the right check value,
//      commit and close. A driver that puts the file's size on the disk
//      before its bytes cannot leave a journal that looks whole but is not.
//      The trailer also keeps ZELK.ENV's hidden and system attributes and
//      names the drive and folder of the save;
//   syncNewFile, lockSave, loadedFileUnchanged: nothing left to do;
//   putNewFile: rewrite ZELK.ENV in place: open it, write the bytes at its
//      start, cut it there, commit and close it; its directory entry,
//      attributes and cluster stay as they were. A first save makes ZELK.ENV
//      where no file of that name is;
//   endSave: clear the journal's mark and commit, then remove ZELK.$$$.
// Should the power fail while the journal is written, ZELK.ENV is as it was
// and the journal is not whole; later on the journal is whole. Each start,
// before the load, finishes what a save left (finishInterruptedSave), so
// ZELK.ENV holds the old or the new settings whole, and the operator has
// nothing to do. A journal is made not whole before it goes, so that the
// cluster it leaves never holds a whole journal that a later save's journal,
// given that cluster and cut before its own bytes reach it, would show.
#include "settings/env_file_io.h"

#include <cstdint>
#include <cstring>

#include "dos/dos_calls.h"
#include "settings/file_transfer.h"

namespace {

constexpr const char* kEnvFileName = "ZELK.ENV";
constexpr const char* kJournalName = "ZELK.$$$";
// The copy of the old file that the rename-based saves of earlier versions
// kept while they swapped the files.
constexpr const char* kOldCopyName = "ZELK$OLD.$$$";

// The journal: kEnvFileSize bytes of which the first `length` are the new
// file's, then the trailer: a mark, that length, the kind of save, the count
// and CRC-32 of the bytes that ZELK.ENV held before it, its hidden and
// system attributes, the drive (0 for A:) and folder of the save as DOS
// names them, zero-filled, and a CRC-32 of all that precedes it, numbers low
// byte first. Only a file of exactly kJournalSize bytes whose mark, length
// and CRC agree, and whose unused bytes are zero, is whole: one cut short,
// or a cluster that still holds another file's bytes, is not.
constexpr int kMarkSize = 3;
constexpr unsigned char kMark[kMarkSize] = {'Z', 'D', 0x1A};
constexpr int kLengthAt = kEnvFileSize + kMarkSize;
constexpr int kKindAt = kLengthAt + 1;
constexpr int kOldCountAt = kKindAt + 1;
constexpr int kOldCheckAt = kOldCountAt + 1;
constexpr int kAttributesAt = kOldCheckAt + 4;
constexpr int kFolderAt = kAttributesAt + 1;
constexpr int kFolderSize = 1 + 64;  // the drive, then what int 21h 47h gives
constexpr int kCheckAt = kFolderAt + kFolderSize;
constexpr int kJournalSize = kCheckAt + 4;
// A save over a file, which the journal may finish only while ZELK.ENV holds
// what it held before the save, or a part of the new bytes; and a first save,
// which makes ZELK.ENV anew whatever stands under its name, since a cut may
// have left its entry on a cluster that the FAT never got.
constexpr unsigned char kOverAFile = 0;
constexpr unsigned char kFirstSave = 1;
// The journals of earlier versions, finished wherever they are found, as
// those versions did. Before the folder was recorded: 190 bytes, another
// mark, the trailer without the folder. Before the trailer said what it
// replaces: 184 bytes, a third mark, the length and the CRC; finished only
// where ZELK.ENV is missing or holds a part of its bytes.
constexpr unsigned char kFolderlessMark[kMarkSize] = {'Z', 'K', 0x1A};
constexpr int kFolderlessJournalSize = kAttributesAt + 4;
constexpr unsigned char kEarlierMark[kMarkSize] = {'Z', 'J', 0x1A};
constexpr int kEarlierJournalSize = kEnvFileSize + kMarkSize + 1 + 4;
constexpr unsigned char kNoFileCount = 0xFF;  // a count that no file's bytes have

// The clusters that a save takes: the journal's, one for a ZELK.ENV that
// holds no byte yet, and for a new name one more, as the folder may have to
// grow for it (DOS cannot tell how many names a folder has room for).
constexpr int kSaveClusters = 1;
constexpr int kEmptyFileClusters = 2;
constexpr int kFirstSaveClusters = 3;

// Helpers called from several places are kept out of line ([[gnu::noinline]]):
// inlined, each copy costs room in a program that has to fit in 20 KiB.

// What this run loaded of ZELK.ENV: only that file may be replaced, and only
// while it still holds those bytes. A file that was there but could not be
// loaded holds settings the operator never saw.
bool envFileLoaded = false;
bool envFileMarkedReadOnly = false;
unsigned char loadedBytes[kEnvFileSize + 1];
int loadedCount = 0;
bool loadedReadFailed = false;

// The save under way, from takeLoadedFile to endSave.
bool savingOverAFile = false;
int envFileAttributes = 0;  // of the file taken
const unsigned char* newImage = nullptr;
bool journalMade = false;
bool envFileTouched = false;  // opened or made for the rewrite

// A file marked read-only is shown but never replaced; a directory or a
// volume label under the name is no file at all.
bool isAFile(int attributes) { return (attributes & (kDosDirectory | kDosVolumeLabel)) == 0; }
bool mayBeWritten(int attributes) { return isAFile(attributes) && !(attributes & kDosReadOnly); }

uint32_t crc32(const unsigned char* bytes, int count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putNumber(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t numberAt(const unsigned char* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

[[gnu::noinline]] bool sameBytes(const unsigned char* one, const unsigned char* other, int count) {
  for (int i = 0; i < count; ++i) {
    if (one[i] != other[i]) return false;
  }
  return true;
}

[[gnu::noinline]] int readUpTo(int handle, unsigned char* buf, int count, bool* failed) {
  return ::readUpTo(buf, count, failed,
                  [handle](unsigned char* bytes, int size) { return dosRead(handle, bytes, size); });
}

// Up to count bytes of the file name, opened for reading only; the count, or
// -code where it could not be opened.
[[gnu::noinline]] int readFile(const char* name, unsigned char* buf, int count, bool* failed) {
  *failed = false;
  int handle = dosOpen(name, kDosOpenRead);
  if (handle < 0) return handle;
  int got = readUpTo(handle, buf, count, failed);
  dosClose(handle);
  return got;
}

// One call takes all: DOS writes less only when the disk is full, and a
// second call would take nothing either.
bool writeAll(int handle, const unsigned char* bytes, int count) {
  return dosWrite(handle, bytes, count) == count;
}

[[gnu::noinline]] bool commitAndClose(int handle, bool written) {
  written = written && dosCommit(handle) >= 0;
  return dosClose(handle) >= 0 && written;
}

// Not every driver tells a full disk by a short write: DOSBox's FAT images
// take all the bytes and keep none, and the data of a file without a cluster
// lands on other files'. So each step that may take a cluster looks first.
[[gnu::noinline]] bool clustersFree(int needed) { return dosFreeClusters() >= needed; }

// A file that is neither read-only, hidden nor system, or that is not there.
// Whether it is there is asked first: not every DOS says so when setting
// attributes fails.
[[gnu::noinline]] bool clearAttributes(const char* name) {
  int attributes = dosGetAttributes(name);
  if (attributes == -kDosFileNotFound) return true;
  if (attributes < 0 || !isAFile(attributes)) return false;
  if ((attributes & (kDosReadOnly | kDosHidden | kDosSystem)) == 0) return true;
  return dosSetAttributes(name, 0) >= 0;
}

// Whatever attributes a journal was left with, they go first: DOS would not
// delete it while it is read-only.
[[gnu::noinline]] bool removeFile(const char* name) {
  if (!clearAttributes(name)) return false;
  int result = dosDelete(name);
  return result >= 0 || result == -kDosFileNotFound;
}

// ZELK.ENV rewritten in place, or made where there is none with attributes,
// with the first length bytes of image. hasCluster: the file holds a byte,
// so writing into it takes no cluster. *touched is false when the file is as
// it was.
[[gnu::noinline]] bool putInEnvFile(const unsigned char* image, int length, bool exists,
                                    bool hasCluster, int attributes, bool* touched) {
  *touched = false;
  int handle = exists ? dosOpen(kEnvFileName, kDosOpenReadWrite)
                      : dosCreateNew(kEnvFileName, attributes);  // never over a file that appeared
  if (handle < 0) return false;
  // Making the name may have taken the last cluster for the folder.
  if (!hasCluster && !clustersFree(1)) {
    dosClose(handle);
    if (!exists) removeFile(kEnvFileName);
    return false;
  }
  *touched = true;
  unsigned char none = 0;
  bool written = writeAll(handle, image, length) && dosWrite(handle, &none, 0) == 0;
  return commitAndClose(handle, written);
}

struct JournalBytes {
  unsigned char bytes[kJournalSize + 1];  // one more, to tell a longer file
  int length;  // of the new file's bytes
};

// Whether bytes are a journal of size bytes with mark and a whole trailer.
bool checksOut(const unsigned char* bytes, int size, const unsigned char* mark) {
  int length = bytes[kLengthAt];
  if (!sameBytes(bytes + kEnvFileSize, mark, kMarkSize) || length > kEnvFileSize) return false;
  for (int i = length; i < kEnvFileSize; ++i) {
    if (bytes[i] != 0) return false;
  }
  return crc32(bytes, size - 4) == numberAt(bytes + size - 4);
}

// The current drive and folder, as the trailer records them.
[[gnu::noinline]] bool currentFolder(unsigned char folder[kFolderSize]) {
  memset(folder, 0, kFolderSize);
  folder[0] = static_cast<unsigned char>(dosCurrentDrive());
  return dosCurrentFolder(reinterpret_cast<char*>(folder + 1)) >= 0;
}

// The journal for the first length bytes of image, over a file whose first
// oldCount bytes were old; false when the folder cannot be told.
bool buildJournal(const unsigned char image[kEnvFileSize], int length, unsigned char kind,
                  const unsigned char* old, int oldCount, int attributes,
                  unsigned char journal[kJournalSize]) {
  memset(journal, 0, kJournalSize);
  if (!currentFolder(journal + kFolderAt)) return false;
  memcpy(journal, image, static_cast<size_t>(length));
  memcpy(journal + kEnvFileSize, kMark, kMarkSize);
  journal[kLengthAt] = static_cast<unsigned char>(length);
  journal[kKindAt] = kind;
  journal[kOldCountAt] = static_cast<unsigned char>(oldCount);
  putNumber(journal + kOldCheckAt, crc32(old, oldCount));
  journal[kAttributesAt] = static_cast<unsigned char>(attributes & (kDosHidden | kDosSystem));
  putNumber(journal + kCheckAt, crc32(journal, kCheckAt));
  return true;
}

// ZELK.$$$ whole on the disk and closed; on failure it is removed. needed:
// the clusters that the whole save takes, counted before the first write.
[[gnu::noinline]] bool writeJournal(const unsigned char journal[kJournalSize], int needed) {
  // Making the name may take the last cluster for the folder, so there must
  // be room before and after.
  if (!clustersFree(needed) || !clearAttributes(kJournalName)) return false;
  int handle = dosCreate(kJournalName);
  if (handle < 0) return false;
  unsigned char first[kJournalSize];
  memcpy(first, journal, kJournalSize);
  putNumber(first + kCheckAt, ~numberAt(journal + kCheckAt));
  bool written = clustersFree(needed) && writeAll(handle, first, kJournalSize) &&
                 dosCommit(handle) >= 0 && dosSeek(handle, kCheckAt) == kCheckAt &&
                 writeAll(handle, journal + kCheckAt, 4);
  if (commitAndClose(handle, written)) return true;
  removeFile(kJournalName);
  return false;
}

// ZELK.$$$ removed once its mark is cleared and that is on the disk: DOS
// leaves a deleted file's bytes in its cluster, which the next file made
// may be given before its own bytes reach it.
[[gnu::noinline]] bool removeJournal() {
  if (!clearAttributes(kJournalName)) return false;
  int handle = dosOpen(kJournalName, kDosOpenReadWrite);
  if (handle < 0) return handle == -kDosFileNotFound;
  unsigned char none[kMarkSize] = {};
  bool written = dosSeek(handle, kEnvFileSize) == kEnvFileSize && writeAll(handle, none, kMarkSize);
  return commitAndClose(handle, written) && removeFile(kJournalName);
}

enum class Journal {
  none,
  unknown,     // there may be one, but it cannot be read
  foreign,     // a file that no save made: left as it is
  whole,       // its bytes and trailer in the JournalBytes
  elsewhere,   // whole, but made by a save in another folder
  oldFormat,   // 176 bytes without a trailer, from a rename-based save
  notWhole,
};

[[gnu::noinline]] Journal readJournal(JournalBytes* journal) {
  int attributes = dosGetAttributes(kJournalName);
  if (attributes == -kDosFileNotFound) return Journal::none;
  if (attributes < 0) return Journal::unknown;
  if (!isAFile(attributes)) return Journal::foreign;
  bool failed;
  unsigned char* bytes = journal->bytes;
  int count = readFile(kJournalName, bytes, kJournalSize + 1, &failed);
  if (count < 0 || failed) return Journal::unknown;
  if (count > kJournalSize) return Journal::foreign;  // longer than any save writes
  memset(bytes + count, 0, static_cast<size_t>(kJournalSize + 1 - count));
  journal->length = kEnvFileSize;
  if (count == kEnvFileSize) return Journal::oldFormat;
  if (count == kEarlierJournalSize && checksOut(bytes, count, kEarlierMark)) {
    // Its CRC stands where the new trailer goes on: the new fields as for a
    // save over a file whose old bytes no file has.
    bytes[kKindAt] = kOverAFile;
    bytes[kOldCountAt] = kNoFileCount;
  } else if (count == kFolderlessJournalSize && checksOut(bytes, count, kFolderlessMark)) {
    bytes[kAttributesAt] = 0;  // its CRC stands there
  } else {
    if (count != kJournalSize || !checksOut(bytes, count, kMark)) return Journal::notWhole;
    // A folder copied with its journal, or renamed after the cut, holds the
    // same ZELK.ENV bytes as the one that the journal was made for.
    unsigned char here[kFolderSize];
    if (!currentFolder(here)) return Journal::unknown;
    if (!sameBytes(here, bytes + kFolderAt, kFolderSize)) return Journal::elsewhere;
  }
  journal->length = bytes[kLengthAt];
  return Journal::whole;
}

// Whether the journal may be finished over a ZELK.ENV whose first count
// bytes are current: the file it was made for, before its rewrite or part
// way through it. The rewrite of a file shorter than the settings (what a
// full disk may leave) may have put the new size on the disk before the new
// bytes, so that what lies past the old bytes may be anything.
bool madeFor(const JournalBytes& journal, const unsigned char* current, int count) {
  const unsigned char* trailer = journal.bytes;
  int oldCount = trailer[kOldCountAt];
  int kept = count > oldCount ? oldCount : count;
  if (kept == oldCount && crc32(current, kept) == numberAt(trailer + kOldCheckAt)) return true;
  return kept <= journal.length && sameBytes(current, journal.bytes, kept);
}

// Whether name may be a second name on ZELK.ENV's cluster, which a rename of
// an earlier version's save leaves when the power fails inside it (the new
// directory entry is written before the old one goes). Removing or cutting
// such a file would free the cluster that ZELK.ENV still uses. DOS cannot
// tell whether two names share a cluster; they have the same bytes, and a
// file with other bytes certainly shares nothing.
[[gnu::noinline]] bool mayShareTheEnvFilesCluster(const char* name) {
  unsigned char bytes[2][kJournalSize + 1];
  int counts[2];
  const char* names[2] = {name, kEnvFileName};  // mostly there is no such file
  for (int i = 0; i < 2; ++i) {
    bool failed;
    counts[i] = readFile(names[i], bytes[i], kJournalSize + 1, &failed);
    if (counts[i] < 0) return false;
    if (failed) return true;  // nothing is removed on a doubt
  }
  return counts[0] == counts[1] && sameBytes(bytes[0], bytes[1], counts[0]);
}

// A journal for a first save of the first (up to) 176 bytes of the old
// copy, which a start puts in the missing ZELK.ENV.
bool journalFromOldCopy() {
  unsigned char image[kEnvFileSize];
  bool failed;
  int count = readFile(kOldCopyName, image, kEnvFileSize, &failed);
  if (count < 0 || failed) return false;
  unsigned char journal[kJournalSize];
  return buildJournal(image, count, kFirstSave, image, 0, 0, journal) &&
         writeJournal(journal, kFirstSaveClusters);
}

// The new settings that ZELK.$$$ of an earlier version's save holds alone,
// its 176 bytes in image, made the old copy, from which a journal is then
// made as for any old copy; ZELK.$$$ goes only once the copy is committed.
// The journal is never made by adding a trailer to that file: DOS may put
// the longer size on the disk before the trailer's bytes, and a cut between
// would leave a journal that is not whole, removed with the only copy of the
// settings. Nor is it renamed, which may leave two names on one cluster.
// While ZELK.$$$ stays, a copy beside it is made again even when it has the
// very bytes: DOS may put a new file's bytes on the disk before the FAT gets
// its cluster, which the journal would then be given. An old copy from
// before the save holds the settings that the new ones beat.
bool newSettingsToOldCopy(const unsigned char image[kEnvFileSize]) {
  // The copy's cluster, and one that its name may take for the folder.
  if (!removeFile(kOldCopyName) || !clustersFree(2)) return false;
  int handle = dosCreateNew(kOldCopyName, 0);
  if (handle < 0) return false;
  bool written = clustersFree(1) && writeAll(handle, image, kEnvFileSize);
  if (!commitAndClose(handle, written)) {
    removeFile(kOldCopyName);
    return false;
  }
  return removeFile(kJournalName);
}

// Runs before every load. What a save may have left, and what becomes of it:
//   - a whole journal: its bytes go into ZELK.ENV (rewritten in place, made
//     when missing, or made anew for a first save and over a file that held
//     no byte, keeping that file's hidden and system attributes), then the
//     journal is removed; but beside a ZELK.ENV that holds neither what the
//     journal's save found nor a part of the new bytes (another program
//     wrote it, or the operator copied one back), or one marked read-only,
//     or in a folder other than the save's, the journal goes and ZELK.ENV
//     stays;
//   - a journal that is not whole: removed; ZELK.ENV was not yet touched;
//   - a ZELK.$$$ that no save made (longer than a journal, or a folder):
//     left as it is, and saves fail while it stays;
//   - from a rename-based save of an earlier version, with ZELK.ENV missing: a
//     ZELK.$$$ of 176 bytes holds the new settings whole, so they win (they
//     become the old copy, and ZELK.$$$ goes); without it, ZELK$OLD.$$$ holds
//     the old settings; the old copy becomes a journal, finished before the
//     copy goes; with ZELK.ENV there, its ZELK.$$$ is removed as not whole and
//     ZELK$OLD.$$$ as an old copy, unless either has ZELK.ENV's very bytes and
//     so may share its cluster: such a ZELK$OLD.$$$ stays, and such a ZELK.$$$
//     becomes ZELK$OLD.$$$ (a rename frees no cluster), out of the way of the
//     save. Nothing else is renamed: a rename cut short leaves two names on one
//     cluster.
// Anything that cannot be done is left for the next start.
void finishInterruptedSave() {
  int attributes = dosGetAttributes(kEnvFileName);
  if (attributes < 0 && attributes != -kDosFileNotFound) return;
  bool missing = attributes < 0;
  bool madeNow = missing;  // a ZELK.ENV made here shares no cluster
  JournalBytes journal;
  Journal state = readJournal(&journal);
  if (state == Journal::unknown || state == Journal::foreign) return;
  if (state == Journal::oldFormat && missing) {
    if (!newSettingsToOldCopy(journal.bytes)) return;
    state = Journal::none;
  }
  if (state == Journal::oldFormat && mayShareTheEnvFilesCluster(kJournalName)) {
    if (dosRename(kJournalName, kOldCopyName) < 0) return;
    state = Journal::none;
  }
  if (state == Journal::oldFormat || state == Journal::notWhole) {
    if (!removeFile(kJournalName)) return;
    state = Journal::none;
  }
  if (state == Journal::elsewhere) {
    if (!removeJournal()) return;
    state = Journal::none;
  }
  if (state == Journal::none && missing && dosGetAttributes(kOldCopyName) >= 0) {
    if (!journalFromOldCopy()) return;
    state = readJournal(&journal);
  }
  if (state == Journal::whole) {
    bool finish = mayBeWritten(attributes) || missing;
    unsigned char current[kEnvFileSize];
    int count = 0;
    if (finish && !missing) {
      bool failed;
      count = readFile(kEnvFileName, current, kEnvFileSize, &failed);
      if (count < 0 || failed) return;
      finish = journal.bytes[kKindAt] == kFirstSave || madeFor(journal, current, count);
    }
    // A file that had no cluster may have been given one by the cut
    // rewrite that the FAT never got: it goes, and is made anew with the
    // attributes that the save found (a cut between the removal and the
    // making loses the file's own).
    bool anew = journal.bytes[kKindAt] == kFirstSave || journal.bytes[kOldCountAt] == 0;
    int kept = journal.bytes[kAttributesAt];
    if (!missing) kept |= attributes & (kDosHidden | kDosSystem);
    if (finish && anew && !missing) {
      if (!removeFile(kEnvFileName)) return;
      missing = true;
      count = 0;
    }
    bool touched;
    if (finish) {
      if (!putInEnvFile(journal.bytes, journal.length, !missing, count > 0, kept, &touched)) {
        return;
      }
      madeNow = madeNow || missing;
      missing = false;
    }
    // The old copy goes while the journal stays to tell a later start that
    // the ZELK.ENV beside it was made from it, not renamed.
    if (madeNow && !removeFile(kOldCopyName)) return;
    if (!removeJournal()) return;
  }
  if (!missing && (madeNow || !mayShareTheEnvFilesCluster(kOldCopyName))) {
    removeFile(kOldCopyName);
  }
}

}  // namespace

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  finishInterruptedSave();
  envFileLoaded = false;
  int attributes = dosGetAttributes(kEnvFileName);
  if (attributes < 0 || !isAFile(attributes)) return -1;
  // Opened for reading only: a file marked read-only is shown as it is. Not
  // every FAT driver refuses to write one, so the mark itself is what counts.
  // One byte more than the settings tells a file made longer before the save.
  int count = readFile(kEnvFileName, loadedBytes, kEnvFileSize + 1, readFailed);
  if (count < 0) return -1;
  envFileLoaded = true;
  envFileMarkedReadOnly = !mayBeWritten(attributes);
  loadedCount = count;
  loadedReadFailed = *readFailed;
  if (count > kEnvFileSize) count = kEnvFileSize;
  memcpy(image, loadedBytes, static_cast<size_t>(count));
  return count;
}

SaveStart takeLoadedFile() {
  journalMade = false;
  envFileTouched = false;
  int attributes = dosGetAttributes(kEnvFileName);
  // Only a file that is not there is made new; any other failure to look at
  // it leaves it alone, and so does a file that this run did not load, or
  // one marked read-only.
  bool exists = attributes >= 0;
  if (!exists && attributes != -kDosFileNotFound) return SaveStart::kRefused;
  if (exists && (!envFileLoaded || !mayBeWritten(attributes))) return SaveStart::kRefused;
  // Another program may have written the file since the load, or put another
  // in its place (DOS gives a file no identity to tell by): only the bytes
  // that were loaded are replaced.
  if (exists) {
    unsigned char current[kEnvFileSize + 1];
    bool failed;
    int count = readFile(kEnvFileName, current, kEnvFileSize + 1, &failed);
    if (count != loadedCount || failed != loadedReadFailed ||
        !sameBytes(current, loadedBytes, count)) {
      return SaveStart::kRefused;
    }
  }
  // A ZELK.$$$ that no save made, or that the start had to leave as it may
  // share ZELK.ENV's cluster, is not written over.
  JournalBytes left;
  Journal state = readJournal(&left);
  if (state == Journal::unknown || state == Journal::foreign) return SaveStart::kRefused;
  if (exists && state == Journal::oldFormat && mayShareTheEnvFilesCluster(kJournalName)) {
    return SaveStart::kRefused;
  }
  savingOverAFile = exists;
  envFileAttributes = exists ? attributes : 0;
  return exists ? SaveStart::kOverLoaded : SaveStart::kFirstSave;
}

NewFile makeNewFile(const unsigned char image[kEnvFileSize]) {
  newImage = image;
  int count = savingOverAFile ? (loadedCount > kEnvFileSize ? kEnvFileSize : loadedCount) : 0;
  unsigned char journal[kJournalSize];
  int needed = kFirstSaveClusters;
  if (savingOverAFile) needed = count > 0 ? kSaveClusters : kEmptyFileClusters;
  journalMade =
      buildJournal(image, kEnvFileSize, savingOverAFile ? kOverAFile : kFirstSave, loadedBytes,
                   count, envFileAttributes, journal) &&
      writeJournal(journal, needed);
  return journalMade ? NewFile::kMade : NewFile::kFailed;
}

#ifndef ZELK_ONE_PROGRAM_AT_A_TIME
// The native tests link the core that every other system's build has: the
// steps that ZELKSET.COM's build leaves out (settings/env_file_io.h) are
// calls there, which say yes as those inline ones do.
bool syncNewFile() { return true; }
bool lockSave() { return true; }
bool loadedFileUnchanged() { return true; }
#endif

Placed putNewFile() {
  bool hasCluster = savingOverAFile && loadedCount > 0;
  bool put = putInEnvFile(newImage, kEnvFileSize, savingOverAFile, hasCluster, 0, &envFileTouched);
  return put ? Placed::kSaved : Placed::kFailed;
}

// Never reached: the journal always takes ZELK.ENV's place.
bool rewriteLoadedFile(const unsigned char*) { return false; }

void endSave(bool saved, const unsigned char image[kEnvFileSize]) {
  if (saved) {
    memcpy(loadedBytes, image, kEnvFileSize);
    loadedCount = kEnvFileSize;
    loadedReadFailed = false;
    envFileLoaded = true;
  }
  // A ZELK.ENV written part way is finished from the journal at the next
  // start; one never opened stays as it was, and the journal goes, even
  // should its mark not clear. After a save, a journal whose removal fails
  // is found whole by the next start, which writes the same bytes again.
  if (journalMade && (saved || !envFileTouched) && !removeJournal() && !saved) {
    removeFile(kJournalName);
  }
  journalMade = false;
}

bool envFileIsReadOnly() { return envFileLoaded && envFileMarkedReadOnly; }
