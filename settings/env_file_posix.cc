// ZELK.ENV on a POSIX file system, which tells upper and lower case apart
// where the file's first home did not: the file is found whatever the case
// of its name, and a save replaces it whole by a rename.
#include "settings/env_file_io.h"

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

namespace {

constexpr const char* kEnvFileName = "ZELK.ENV";
constexpr const char* kLowerCaseName = "zelk.env";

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

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  char name[NAME_MAX + 1];
  if (!findEnvFileName(name, sizeof name)) return -1;
  // Opened for writing too, as the utility always has: a file that may not
  // be written counts as not found, since a save could not replace it.
  int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  int count = -1;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    count = readUpTo(fd, image, kEnvFileSize, readFailed);
  }
  close(fd);
  return count;
}

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) { return writeEnvFile(image); }
