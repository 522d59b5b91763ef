// ZELK.ENV on DOS, through the calls of dos/dos_calls.h. DOS ignores the case
// of names, so the name stands as it is. The 176 bytes are read and written
// through handles, which know no text mode.
//
// DOS cannot rename over a file, so a save swaps the files in steps that
// leave the old or the new settings whole in a file at every moment:
//   1. see that the disk has a cluster free for ZELK.$$$, write the new bytes
//      to it, see that all of them went to the disk (a full disk takes
//      fewer), commit and close it;
//   2. rename ZELK.ENV to ZELK$OLD.$$$, then ZELK.$$$ to ZELK.ENV;
//   3. remove ZELK$OLD.$$$.
// Any failure up to step 2 removes ZELK.$$$ and leaves ZELK.ENV as it was.
// Should the power fail within step 2, ZELK$OLD.$$$ holds the old settings
// and ZELK.$$$ the new ones, whole.
#include "settings/env_file_io.h"

#include "dos/dos_calls.h"

namespace {

constexpr const char* kEnvFileName = "ZELK.ENV";
constexpr const char* kNewFileName = "ZELK.$$$";
constexpr const char* kOldFileName = "ZELK$OLD.$$$";

// A file marked read-only is neither found nor replaced: DOS would rename
// and delete it all the same.
bool mayBeWritten(int attributes) {
  return (attributes & (kDosReadOnly | kDosDirectory | kDosVolumeLabel)) == 0;
}

// Reads until count bytes, the end of the file or an error.
int readUpTo(int handle, unsigned char* buf, int count, bool* failed) {
  int got = 0;
  *failed = false;
  while (got < count) {
    int n = dosRead(handle, buf + got, count - got);
    if (n < 0) *failed = true;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Step 1: true once ZELK.$$$ holds image whole on the disk and is closed.
bool writeNewFile(const unsigned char image[kEnvFileSize]) {
  int handle = dosCreate(kNewFileName);
  if (handle < 0) return false;
  bool written = dosWrite(handle, image, kEnvFileSize) == kEnvFileSize && dosCommit(handle) >= 0;
  return dosClose(handle) >= 0 && written;
}

// Step 2 and 3, with the old file put back where the new one cannot follow.
bool swapInNewFile() {
  dosDelete(kOldFileName);  // left by a swap that the power cut short
  if (dosRename(kEnvFileName, kOldFileName) < 0) return false;
  if (dosRename(kNewFileName, kEnvFileName) < 0) {
    dosRename(kOldFileName, kEnvFileName);
    return false;
  }
  // The new settings are in place; an old copy that stays does no harm.
  dosDelete(kOldFileName);
  return true;
}

}  // namespace

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  int attributes = dosGetAttributes(kEnvFileName);
  if (attributes < 0 || !mayBeWritten(attributes)) return -1;
  // Opened for writing too, as the utility always has: a file that may not
  // be written counts as not found, since a save could not replace it.
  int handle = dosOpen(kEnvFileName, kDosOpenReadWrite);
  if (handle < 0) return -1;
  int count = readUpTo(handle, image, kEnvFileSize, readFailed);
  dosClose(handle);
  return count;
}

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) {
  int attributes = dosGetAttributes(kEnvFileName);
  // Only a file that is not there is made new; any other failure to look at
  // it leaves it alone.
  bool exists = attributes >= 0;
  if (!exists && attributes != -kDosFileNotFound) return false;
  if (exists && !mayBeWritten(attributes)) return false;
  // Not every driver tells a full disk by a short write: DOSBox's FAT images
  // take all 176 bytes and keep none, which the swap would turn into an
  // empty ZELK.ENV. While the old file stands the new one needs a cluster of
  // its own, so without one the save stops here.
  if (dosFreeClusters() <= 0) return false;
  if (!writeNewFile(image)) {
    dosDelete(kNewFileName);
    return false;
  }
  bool swapped = exists ? swapInNewFile() : dosRename(kNewFileName, kEnvFileName) >= 0;
  if (!swapped) dosDelete(kNewFileName);
  return swapped;
}
