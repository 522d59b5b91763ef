// ZELK.ENV: 176 bytes, seven fixed records, no header and no line ends.
// Each record holds a text that ends with a zero byte; every byte behind the
// text is zero.
//
//   record  offset  size  contents
//   1       0       16    "%04xx=base addr"   baseAddr
//   2       16      16    "%04xx=int vect"    intVect (one byte of fill)
//   3       32      16    "VGA" at 0, "=VID MODE" at 4: written, never read
//   4       48      80    the path, at most 79 characters; when its zero byte
//                         lies at index 68 or lower, "=data path" follows it
//   5       128     16    "%04xx=jogout ad"   jogOutAddr
//   6       144     16    "%04xx=bitportad"   bitPortAddr
//   7       160     16    "%04xx=bitpolar "   bitPolarity
//
// Numbers are written as four lower-case hex digits and read back with a
// four-character hex scan, so the x behind the digits is never taken.
#include "settings/env_file.h"

#include <string.h>

#include "text/format.h"
#include "text/hex_scan.h"
#include "settings/env_file_io.h"
#include "settings/env_settings.h"

namespace {

constexpr int kRecordSize = 16;
constexpr int kPathRecordOffset = 48;
constexpr int kPathRecordSize = 80;
constexpr int kMaxStoredPath = kPathRecordSize - 1;
constexpr int kLastLabelIndex = 68;  // "=data path" and its zero byte end at 79
constexpr int kJogOutOffset = 128;
constexpr int kBitPortOffset = 144;
constexpr int kBitPolarityOffset = 160;
constexpr int16_t kFallbackJogOutAddr = 0x278;
constexpr int16_t kFallbackBitPolarity = -1;  // ffff
constexpr int kScanWidth = 4;
constexpr int kVideoOffset = 2 * kRecordSize;
// Record 3, written whatever the settings are.
constexpr unsigned char kVideoRecord[kRecordSize] = {'V', 'G', 'A', 0,   '=', 'V', 'I', 'D',
                                                     ' ', 'M', 'O', 'D', 'E', 0,   0,   0};

void putNumberRecord(unsigned char* record, const char* format, int16_t value) {
  formatText(reinterpret_cast<char*>(record), kRecordSize, format,
             static_cast<unsigned>(static_cast<uint16_t>(value)));
}

}  // namespace

// The tests try the scan on its own: tests/record_scan.h declares it for
// them.
bool scanRecordHex(const unsigned char* record, int size, int16_t* target) {
  return scanHex(reinterpret_cast<const char*>(record), size, kScanWidth, target);
}

int16_t loadEnvImage(const unsigned char* bytes, int count, bool readFailed, char* path,
                     int16_t* baseAddr, int16_t* intVect) {
  // A file without its first four records whole is no settings file: the
  // caller puts in the defaults, as when there is no file at all.
  if (count < kJogOutOffset) return 0;
  // Zeroed first: a record cut short is scanned from the bytes it has.
  unsigned char image[kEnvFileSize] = {};
  memcpy(image, bytes, count < kEnvFileSize ? count : kEnvFileSize);
  scanRecordHex(image, kRecordSize, baseAddr);
  scanRecordHex(image + kRecordSize, kRecordSize, intVect);
  const unsigned char* pathRecord = image + kPathRecordOffset;
  int length = 0;
  while (length < kPathRecordSize && pathRecord[length] != 0) ++length;
  memcpy(path, pathRecord, length);
  memset(path + length, 0, kPathRecordSize - length);

  // After a read error, the fields from the failed record on stay as they are.
  auto readable = [&](int offset) { return !readFailed || count >= offset + kRecordSize; };
  if (!readable(kJogOutOffset)) return 1;
  scanRecordHex(image + kJogOutOffset, kRecordSize, &EnvSettings.jogOutAddr);
  if (!isPortInRange(EnvSettings.jogOutAddr)) EnvSettings.jogOutAddr = kFallbackJogOutAddr;
  EnvSettings.bitPortAddr = 0;
  if (!readable(kBitPortOffset)) return 1;
  scanRecordHex(image + kBitPortOffset, kRecordSize, &EnvSettings.bitPortAddr);
  if (!isPortInRange(EnvSettings.bitPortAddr)) EnvSettings.bitPortAddr = 0;
  EnvSettings.bitPolarity = kFallbackBitPolarity;
  if (!readable(kBitPolarityOffset)) return 1;
  scanRecordHex(image + kBitPolarityOffset, kRecordSize, &EnvSettings.bitPolarity);
  return 1;
}

int16_t loadEnvFile(char* path, int16_t* baseAddr, int16_t* intVect) {
  unsigned char image[kEnvFileSize];
  bool readFailed = false;
  int count = readEnvFileBytes(image, &readFailed);
  if (count < 0) return 0;
  return loadEnvImage(image, count, readFailed, path, baseAddr, intVect);
}

void buildEnvImage(const char* path, int16_t baseAddr, int16_t intVect,
                   unsigned char image[kEnvFileSize]) {
  memset(image, 0, kEnvFileSize);
  putNumberRecord(image, "%04xx=base addr", baseAddr);
  putNumberRecord(image + kRecordSize, "%04xx=int vect", intVect);
  memcpy(image + kVideoOffset, kVideoRecord, kRecordSize);
  unsigned char* pathRecord = image + kPathRecordOffset;
  int length = 0;
  while (length < kMaxStoredPath && path[length] != '\0') ++length;
  memcpy(pathRecord, path, length);
  if (length <= kLastLabelIndex) memcpy(pathRecord + length + 1, "=data path", 10);
  putNumberRecord(image + kJogOutOffset, "%04xx=jogout ad", EnvSettings.jogOutAddr);
  putNumberRecord(image + kBitPortOffset, "%04xx=bitportad", EnvSettings.bitPortAddr);
  putNumberRecord(image + kBitPolarityOffset, "%04xx=bitpolar ", EnvSettings.bitPolarity);
}

bool isSettingsImage(const unsigned char* bytes) {
  // Compared a byte at a time: the DOS runtime has no memcmp.
  for (int i = 0; i < kRecordSize; ++i) {
    if (bytes[kVideoOffset + i] != kVideoRecord[i]) return false;
  }
  return true;
}

#ifdef ZELK_SAVE_STEP_HOOK
void saveStepReached(SaveStep step);
#else
inline void saveStepReached(SaveStep) {}
#endif

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) {
  // Of two saves that meet, at most one gets past the lock and the compare;
  // whatever another program does meanwhile, the replace follows the compare
  // at once.
  bool saved = false;
  SaveStart start = takeLoadedFile();
  if (start != SaveStart::kRefused) {
    saveStepReached(SaveStep::kTaken);
    NewFile made = makeNewFile(image);
    bool ready = made != NewFile::kFailed;
    if (ready) saveStepReached(SaveStep::kMade);
    ready = ready && (made == NewFile::kInPlace || syncNewFile());
    if (ready) saveStepReached(SaveStep::kSynced);
    ready = ready && lockSave();
    if (ready) saveStepReached(SaveStep::kLocked);
    ready = ready && loadedFileUnchanged();
    if (ready) {
      saveStepReached(SaveStep::kCompared);
      Placed placed = made == NewFile::kInPlace ? Placed::kInPlace : putNewFile();
      // Only a file that is there is rewritten in place: a first save never
      // writes into a file it did not make.
      saved = placed == Placed::kSaved ||
              (placed == Placed::kInPlace && start == SaveStart::kOverLoaded &&
               rewriteLoadedFile(image));
      saveStepReached(SaveStep::kPlaced);
    }
  }
  endSave(saved, image);
  saveStepReached(SaveStep::kEnded);
  return saved;
}

int16_t saveEnvFile(const char* path, int16_t baseAddr, int16_t intVect) {
  unsigned char image[kEnvFileSize];
  buildEnvImage(path, baseAddr, intVect, image);
  return replaceEnvFile(image) ? 1 : 0;
}
