// ZELK.ENV on DOS, through the calls of dos/dos_calls.h. DOS ignores the case
// of names, so the name stands as it is. The 176 bytes are read and written
// through handles, which know no text mode.
//
// DOS has no rename that replaces a file in one step, and a rename on FAT is
// itself two directory writes, so a save renames nothing. It goes through a
// journal, ZELK.$$$, instead:
//   1. write the new bytes and a trailer with their check value to ZELK.$$$,
//      commit and close it;
//   2. rewrite ZELK.ENV in place: open it, write the bytes at its start, cut
//      it there, commit and close it; its directory entry, attributes and
//      cluster stay as they were. A first save makes ZELK.ENV where no file
//      of that name is;
//   3. remove ZELK.$$$.
// Should the power fail in step 1, ZELK.ENV is as it was and the journal is
// not whole; in step 2 or 3 the journal is whole. Each start, before the
// load, finishes what a save left (finishInterruptedSave), so ZELK.ENV holds
// the old or the new settings whole, and the operator has nothing to do.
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

// The journal: kEnvFileSize bytes of which the first `length` are the file's,
// then a mark, that length, and a CRC-32 of all that precedes it, low byte
// first. Only a file of exactly kJournalSize bytes whose mark, length and CRC
// agree, and whose unused bytes are zero, is whole: one cut short, or a
// cluster that still holds another file's bytes, is not. (A cluster that
// still holds an earlier journal holds settings that its save had put in
// ZELK.ENV already.)
constexpr int kMarkSize = 3;
constexpr unsigned char kMark[kMarkSize] = {'Z', 'J', 0x1A};
constexpr int kTrailerSize = kMarkSize + 1 + 4;
constexpr int kJournalSize = kEnvFileSize + kTrailerSize;

// Helpers called from several places are kept out of line ([[gnu::noinline]]):
// inlined, each copy costs room in a program that must fit in 16 KiB.

// True once this run has loaded ZELK.ENV (or made it): only that file may be
// replaced. A file that was there but could not be loaded holds settings the
// operator never saw.
bool envFileLoaded = false;

// A file marked read-only is neither found nor replaced.
bool mayBeWritten(int attributes) {
  return (attributes & (kDosReadOnly | kDosDirectory | kDosVolumeLabel)) == 0;
}

uint32_t crc32(const unsigned char* bytes, int count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

[[gnu::noinline]] int readUpTo(int handle, unsigned char* buf, int count, bool* failed) {
  return ::readUpTo(buf, count, failed,
                  [handle](unsigned char* bytes, int size) { return dosRead(handle, bytes, size); });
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

// A file that is neither read-only, hidden nor system, or that is not there.
// Whether it is there is asked first: not every DOS says so when setting
// attributes fails.
[[gnu::noinline]] bool clearAttributes(const char* name) {
  int attributes = dosGetAttributes(name);
  if (attributes == -kDosFileNotFound) return true;
  if (attributes < 0) return false;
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

// ZELK.ENV rewritten in place, or made where there is none, with the first
// length bytes of image. *touched is false when the file was never opened or
// made, so that it is as it was.
[[gnu::noinline]] bool putInEnvFile(const unsigned char* image, int length, bool exists,
                                    bool* touched) {
  *touched = false;
  int handle;
  if (exists) {
    handle = dosOpen(kEnvFileName, kDosOpenReadWrite);
  } else {
    // A new file needs a cluster of its own beside the journal's.
    if (dosFreeClusters() <= 0) return false;
    handle = dosCreateNew(kEnvFileName);  // never over a file that appeared
  }
  if (handle < 0) return false;
  *touched = true;
  unsigned char none = 0;
  bool written = writeAll(handle, image, length) && dosWrite(handle, &none, 0) == 0;
  return commitAndClose(handle, written);
}

// The journal's kJournalSize bytes for the first length bytes of image.
void buildJournal(const unsigned char image[kEnvFileSize], int length,
                  unsigned char journal[kJournalSize]) {
  memset(journal, 0, kJournalSize);
  memcpy(journal, image, static_cast<size_t>(length));
  unsigned char* trailer = journal + kEnvFileSize;
  memcpy(trailer, kMark, kMarkSize);
  trailer[kMarkSize] = static_cast<unsigned char>(length);
  uint32_t crc = crc32(journal, kEnvFileSize + kMarkSize + 1);
  for (int i = 0; i < 4; ++i) {
    trailer[kMarkSize + 1 + i] = static_cast<unsigned char>(crc >> (8 * i));
  }
}

// ZELK.$$$ whole on the disk and closed, holding the first length bytes of
// image; on failure it is removed.
[[gnu::noinline]] bool writeJournal(const unsigned char image[kEnvFileSize], int length) {
  unsigned char journal[kJournalSize];
  buildJournal(image, length, journal);
  // Not every driver tells a full disk by a short write: DOSBox's FAT images
  // take all the bytes and keep none. The journal needs a cluster of its
  // own, and making its name may take the last one for the directory, so
  // there must be one free before and after.
  if (dosFreeClusters() <= 0 || !clearAttributes(kJournalName)) return false;
  int handle = dosCreate(kJournalName);
  if (handle < 0) return false;
  bool written = dosFreeClusters() > 0 && writeAll(handle, journal, kJournalSize);
  if (commitAndClose(handle, written)) return true;
  removeFile(kJournalName);
  return false;
}

// A journal of the old format, its 176 bytes in image, made whole by adding
// the trailer behind them: they stay on the disk all the while.
bool addTrailer(const unsigned char image[kEnvFileSize]) {
  unsigned char journal[kJournalSize];
  buildJournal(image, kEnvFileSize, journal);
  if (!clearAttributes(kJournalName)) return false;
  int handle = dosOpen(kJournalName, kDosOpenReadWrite);
  if (handle < 0) return false;
  // Reading to the end leaves the position there.
  unsigned char rest[kEnvFileSize + 1];
  bool failed;
  bool written = readUpTo(handle, rest, sizeof rest, &failed) == kEnvFileSize && !failed &&
                 writeAll(handle, journal + kEnvFileSize, kTrailerSize);
  return commitAndClose(handle, written);
}

enum class Journal {
  none,
  unknown,     // there may be one, but it cannot be read
  whole,       // its bytes are in image, their count in *length
  oldFormat,   // 176 bytes without a trailer, from a rename-based save
  notWhole,
};

[[gnu::noinline]] Journal readJournal(unsigned char image[kEnvFileSize], int* length) {
  int handle = dosOpen(kJournalName, kDosOpenRead);
  if (handle < 0) return handle == -kDosFileNotFound ? Journal::none : Journal::unknown;
  unsigned char journal[kJournalSize + 1];
  bool failed;
  int count = readUpTo(handle, journal, sizeof journal, &failed);
  dosClose(handle);
  if (failed) return Journal::unknown;
  memcpy(image, journal, kEnvFileSize);
  *length = kEnvFileSize;
  if (count == kEnvFileSize) return Journal::oldFormat;
  const unsigned char* trailer = journal + kEnvFileSize;
  if (count != kJournalSize || trailer[kMarkSize] > kEnvFileSize) return Journal::notWhole;
  // Built again from the bytes it holds, a whole journal is the same.
  unsigned char expected[kJournalSize];
  buildJournal(journal, trailer[kMarkSize], expected);
  for (int i = 0; i < kJournalSize; ++i) {
    if (journal[i] != expected[i]) return Journal::notWhole;
  }
  *length = trailer[kMarkSize];
  return Journal::whole;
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
    int handle = dosOpen(names[i], kDosOpenRead);
    if (handle < 0) return false;
    bool failed;
    counts[i] = readUpTo(handle, bytes[i], kJournalSize + 1, &failed);
    dosClose(handle);
    if (failed) return true;  // nothing is removed on a doubt
  }
  if (counts[0] != counts[1]) return false;
  for (int i = 0; i < counts[0]; ++i) {
    if (bytes[0][i] != bytes[1][i]) return false;
  }
  return true;
}

// The first (up to) 176 bytes of the old copy, as a new journal.
bool journalFromOldCopy() {
  int handle = dosOpen(kOldCopyName, kDosOpenRead);
  if (handle < 0) return false;
  unsigned char image[kEnvFileSize];
  bool failed;
  int count = readUpTo(handle, image, kEnvFileSize, &failed);
  dosClose(handle);
  return !failed && writeJournal(image, count);
}

// Runs before every load. What a save may have left, and what becomes of it:
//   - a whole journal: its bytes go into ZELK.ENV (rewritten in place, or
//     made when missing), then the journal is removed;
//   - a journal that is not whole: removed; ZELK.ENV was not yet touched;
//   - from a rename-based save of an earlier version, with ZELK.ENV missing:
//     a ZELK.$$$ of 176 bytes holds the new settings whole, so they win (it
//     gets its trailer, then is finished); without it, ZELK$OLD.$$$
//     holds the old settings, which become a journal; with ZELK.ENV
//     there, its ZELK.$$$ is removed as not whole and ZELK$OLD.$$$ as an old
//     copy, unless either has ZELK.ENV's very bytes and so may share its
//     cluster: such a ZELK$OLD.$$$ stays, and such a ZELK.$$$ becomes
//     ZELK$OLD.$$$ (a rename frees no cluster), out of the way of the save.
//     Nothing else is renamed: a rename cut short leaves two names on one
//     cluster.
// Anything that cannot be done is left for the next start.
void finishInterruptedSave() {
  int attributes = dosGetAttributes(kEnvFileName);
  if (attributes < 0 && attributes != -kDosFileNotFound) return;
  bool missing = attributes < 0;
  bool madeNow = missing;  // a ZELK.ENV made here shares no cluster
  unsigned char image[kEnvFileSize];
  int length = 0;
  Journal journal = readJournal(image, &length);
  if (journal == Journal::unknown) return;
  if (journal == Journal::oldFormat && missing) {
    if (!addTrailer(image)) return;
    journal = readJournal(image, &length);
  }
  if (journal == Journal::oldFormat && mayShareTheEnvFilesCluster(kJournalName)) {
    if (dosRename(kJournalName, kOldCopyName) < 0) return;
    journal = Journal::none;
  }
  if (journal == Journal::oldFormat || journal == Journal::notWhole) {
    if (!removeFile(kJournalName)) return;
    journal = Journal::none;
  }
  if (journal == Journal::none && missing && dosGetAttributes(kOldCopyName) >= 0) {
    // Once the journal holds the old copy whole, the copy goes first, so
    // that no start ever finds it beside a ZELK.ENV made from it.
    if (!journalFromOldCopy()) return;
    journal = readJournal(image, &length);
    if (journal != Journal::whole || !removeFile(kOldCopyName)) return;
  }
  if (journal == Journal::whole) {
    bool touched;
    if (!putInEnvFile(image, length, !missing, &touched) || !removeFile(kJournalName)) return;
    missing = false;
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
  if (attributes < 0 || !mayBeWritten(attributes)) return -1;
  // Opened for writing too, as the utility always has: a file that may not
  // be written counts as not found, since a save could not replace it.
  int handle = dosOpen(kEnvFileName, kDosOpenReadWrite);
  if (handle < 0) return -1;
  int count = readUpTo(handle, image, kEnvFileSize, readFailed);
  dosClose(handle);
  envFileLoaded = true;
  return count;
}

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) {
  int attributes = dosGetAttributes(kEnvFileName);
  // Only a file that is not there is made new; any other failure to look at
  // it leaves it alone, and so does a file that this run did not load.
  bool exists = attributes >= 0;
  if (!exists && attributes != -kDosFileNotFound) return false;
  if (exists && (!envFileLoaded || !mayBeWritten(attributes))) return false;
  // A ZELK.$$$ that the start had to leave, as it may share ZELK.ENV's
  // cluster, is not written over.
  if (exists && mayShareTheEnvFilesCluster(kJournalName)) return false;
  if (!writeJournal(image, kEnvFileSize)) return false;
  bool touched;
  if (!putInEnvFile(image, kEnvFileSize, exists, &touched)) {
    // ZELK.ENV never opened stays as it was, and the journal goes. One
    // written part way is finished from the journal at the next start.
    if (!touched) removeFile(kJournalName);
    return false;
  }
  envFileLoaded = true;
  // Should the removal fail, the next start finds the journal whole and
  // writes the same bytes again.
  removeFile(kJournalName);
  return true;
}

// Until this layer loads a file that it may not write, every file it loads
// may be written.
bool envFileIsReadOnly() { return false; }
