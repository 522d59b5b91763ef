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

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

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

constexpr const char* kEnvFileName = "ZELK.ENV";
constexpr const char* kLowerCaseName = "zelk.env";

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void putNumberRecord(unsigned char* record, const char* format, int16_t value) {
  snprintf(reinterpret_cast<char*>(record), kRecordSize, format,
           static_cast<unsigned>(static_cast<uint16_t>(value)));
}

bool entryExists(const char* name) {
  struct stat status;
  return lstat(name, &status) == 0;
}

// Reads until count bytes, the end of the file or an error.
int readUpTo(int fd, unsigned char* buf, int count, bool* failed) {
  int got = 0;
  *failed = false;
  while (got < count) {
    ssize_t n = read(fd, buf + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *failed = true;
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

bool writeAll(int fd, const unsigned char* data, int count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<int>(n);
  }
  return true;
}

// Where a rename cannot replace the file (a directory the operator may not
// write, a file with several links), it is overwritten where it stands.
bool rewriteInPlace(int fd, const unsigned char* image) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  return writeAll(fd, image, kEnvFileSize) && ftruncate(fd, kEnvFileSize) == 0 && fsync(fd) == 0;
}

// A new file beside target, created exclusively, so no other file or link is
// ever written through; 0666 less the umask, as any new file.
int createTempBeside(const char* target, char* temp, int size) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (snprintf(temp, size, "%s.new-%d-%d", target, static_cast<int>(getpid()), attempt) >= size) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The new file takes the old one's owner, group and permission bits, as far
// as this user may give them.
void copyOwnerAndMode(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of the file's group: the file keeps this user's group.
    }
  }
  fchmod(fd, old.st_mode & 07777);
}

void syncDirectoryOf(const char* path) {
  char directory[PATH_MAX];
  const char* slash = strrchr(path, '/');
  if (!slash) {
    strcpy(directory, ".");
  } else {
    int length = slash == path ? 1 : static_cast<int>(slash - path);
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Writes image to a temporary file beside target, then renames it onto
// target, so that a failure at any step leaves the previous file whole.
bool replaceFile(const char* target, int oldFd, const struct stat* old,
                 const unsigned char* image) {
  char temp[PATH_MAX];
  int fd = createTempBeside(target, temp, sizeof temp);
  if (fd < 0) {
    bool mayNotCreate = (errno == EACCES || errno == EPERM);
    return oldFd >= 0 && mayNotCreate && rewriteInPlace(oldFd, image);
  }
  if (old) copyOwnerAndMode(fd, *old);
  bool written = writeAll(fd, image, kEnvFileSize) && fsync(fd) == 0;
  written = (close(fd) == 0) && written;
  if (!written || rename(temp, target) != 0) {
    unlink(temp);
    return false;
  }
  syncDirectoryOf(target);
  return true;
}

bool writeEnvFile(const unsigned char* image) {
  char name[NAME_MAX + 1];
  if (!findEnvFileName(name, sizeof name)) return replaceFile(name, -1, nullptr, image);
  // Through a symbolic link, the file it points to is the one replaced.
  char target[PATH_MAX];
  if (!realpath(name, target)) return false;
  // A file that may not be written is never replaced.
  int oldFd = open(target, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (oldFd < 0) return false;
  struct stat old;
  bool saved = false;
  if (fstat(oldFd, &old) == 0 && S_ISREG(old.st_mode)) {
    // A rename would leave the other links with the old settings.
    saved = old.st_nlink > 1 ? rewriteInPlace(oldFd, image) : replaceFile(target, oldFd, &old, image);
  }
  close(oldFd);
  return saved;
}

}  // namespace

bool scanRecordHex(const unsigned char* record, int size, int16_t* target) {
  int i = 0;
  while (i < size && isBlank(record[i])) ++i;
  int end = i + kScanWidth < size ? i + kScanWidth : size;
  bool negative = false;
  if (i < end && (record[i] == '+' || record[i] == '-')) negative = (record[i++] == '-');
  bool found = false;
  if (i + 1 < end && record[i] == '0' && (record[i + 1] == 'x' || record[i + 1] == 'X')) {
    i += 2;
    found = true;  // the 0 of the prefix counts as a digit
  }
  unsigned value = 0;
  for (int digit; i < end && (digit = hexDigitValue(record[i])) >= 0; ++i) {
    value = value * 16 + static_cast<unsigned>(digit);
    found = true;
  }
  if (!found) return false;
  if (negative) value = 0u - value;
  *target = static_cast<int16_t>(static_cast<uint16_t>(value));
  return true;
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
  char name[NAME_MAX + 1];
  if (!findEnvFileName(name, sizeof name)) return 0;
  // Opened for writing too, as the utility always has: a file that may not
  // be written counts as not found, since a save could not replace it.
  int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat status;
  int16_t result = 0;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    unsigned char image[kEnvFileSize];
    bool failed;
    int count = readUpTo(fd, image, kEnvFileSize, &failed);
    result = loadEnvImage(image, count, failed, path, baseAddr, intVect);
  }
  close(fd);
  return result;
}

void buildEnvImage(const char* path, int16_t baseAddr, int16_t intVect,
                   unsigned char image[kEnvFileSize]) {
  memset(image, 0, kEnvFileSize);
  putNumberRecord(image, "%04xx=base addr", baseAddr);
  putNumberRecord(image + kRecordSize, "%04xx=int vect", intVect);
  unsigned char* video = image + 2 * kRecordSize;
  memcpy(video, "VGA", 3);
  memcpy(video + 4, "=VID MODE", 9);
  unsigned char* pathRecord = image + kPathRecordOffset;
  int length = 0;
  while (length < kMaxStoredPath && path[length] != '\0') ++length;
  memcpy(pathRecord, path, length);
  if (length <= kLastLabelIndex) memcpy(pathRecord + length + 1, "=data path", 10);
  putNumberRecord(image + kJogOutOffset, "%04xx=jogout ad", EnvSettings.jogOutAddr);
  putNumberRecord(image + kBitPortOffset, "%04xx=bitportad", EnvSettings.bitPortAddr);
  putNumberRecord(image + kBitPolarityOffset, "%04xx=bitpolar ", EnvSettings.bitPolarity);
}

int16_t saveEnvFile(const char* path, int16_t baseAddr, int16_t intVect) {
  unsigned char image[kEnvFileSize];
  buildEnvImage(path, baseAddr, intVect, image);
  return writeEnvFile(image) ? 1 : 0;
}

bool findEnvFileName(char* name, int size) {
  for (const char* spelling : {kEnvFileName, kLowerCaseName}) {
    if (entryExists(spelling)) {
      snprintf(name, size, "%s", spelling);
      return true;
    }
  }
  snprintf(name, size, "%s", kEnvFileName);
  DIR* directory = opendir(".");
  if (!directory) return false;
  bool found = false;
  while (struct dirent* entry = readdir(directory)) {
    if (strcasecmp(entry->d_name, kEnvFileName) != 0) continue;
    if (!found || strcmp(entry->d_name, name) < 0) snprintf(name, size, "%s", entry->d_name);
    found = true;
  }
  closedir(directory);
  return found;
}
