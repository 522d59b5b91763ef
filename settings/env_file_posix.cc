// ZELK.ENV on a POSIX file system, which tells upper and lower case apart
// where the file's first home did not: the file is found whatever the case
// of its name, and a save replaces it whole by a rename wherever the new file
// can be given everything of the old one but its bytes; elsewhere it is
// rewritten where it stands.
#include "settings/env_file_io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>  // rename only
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <initializer_list>

namespace {

constexpr const char* kEnvFileName = "ZELK.ENV";
constexpr const char* kLowerCaseName = "zelk.env";
// One page: a hundred entries or so a call; a larger directory takes more
// calls, never more memory.
constexpr int kDirectoryBufferSize = 4096;
// Far more than the ACL and labels a settings file carries. A file with more
// is rewritten in place, so that nothing of it is lost.
constexpr int kAttributeListSize = 4096;
constexpr int kAttributeValueSize = 4096;

// Appends text to out, which holds *length characters and room for size
// with its NUL; false, and out unchanged, when it does not fit.
bool appendText(char* out, int size, int* length, const char* text) {
  int count = static_cast<int>(strlen(text));
  if (*length + count >= size) return false;
  memcpy(out + *length, text, count + 1);
  *length += count;
  return true;
}

bool appendNumber(char* out, int size, int* length, unsigned long value) {
  char digits[24];
  int first = sizeof digits - 1;
  digits[first] = '\0';
  do {
    digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return appendText(out, size, length, digits + first);
}

void copyName(char* name, int size, const char* from) {
  int length = static_cast<int>(strnlen(from, size - 1));
  memcpy(name, from, length);
  name[length] = '\0';
}

// Of two spellings, ZELK.ENV comes first, then zelk.env, then any other in
// byte order.
int spellingRank(const char* name) {
  if (strcmp(name, kEnvFileName) == 0) return 0;
  if (strcmp(name, kLowerCaseName) == 0) return 1;
  return 2;
}

bool comesBefore(const char* name, const char* other) {
  int rank = spellingRank(name);
  int otherRank = spellingRank(other);
  return rank != otherRank ? rank < otherRank : strcmp(name, other) < 0;
}

// A directory, a pipe or a device under the name is no settings file; a
// symbolic link is the file it points to. The entry's type saves a stat
// where the file system gives it.
bool isRegularFile(const char* name, unsigned char type) {
  if (type == DT_REG) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat status;
  return stat(name, &status) == 0 && S_ISREG(status.st_mode);
}

// ZELK.ENV in any case. Compared here rather than by strcasecmp, whose
// locale tables would be paged in for this one name.
bool isEnvFileSpelling(const char* name) {
  for (const char* wanted = kLowerCaseName; *wanted; ++name, ++wanted) {
    char c = (*name >= 'A' && *name <= 'Z') ? static_cast<char>(*name - 'A' + 'a') : *name;
    if (c != *wanted) return false;
  }
  return *name == '\0';
}

// Takes name as the file's name when it is a spelling of ZELK.ENV, a file,
// and comes before the one found so far.
void considerEntry(const char* name, unsigned char type, char* best, int size, bool* found) {
  if (!isEnvFileSpelling(name)) return;
  if (*found && !comesBefore(name, best)) return;
  if (!isRegularFile(name, type)) return;
  copyName(best, size, name);
  *found = true;
}

// Reads the current directory with getdents64 into a buffer of its own, as
// opendir would with memory it allocates. False when it could not be read
// to its end.
bool scanDirectory(char* best, int size, bool* found) {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buffer[kDirectoryBufferSize];
  long got;
  while ((got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
    // Each record: inode, offset, its own length, the type, then the name.
    for (long at = 0; at < got;) {
      unsigned short length;
      memcpy(&length, buffer + at + offsetof(struct dirent64, d_reclen), sizeof length);
      unsigned char type = static_cast<unsigned char>(buffer[at + offsetof(struct dirent64, d_type)]);
      considerEntry(buffer + at + offsetof(struct dirent64, d_name), type, best, size, found);
      at += length;
    }
  }
  close(fd);
  return got == 0;
}

bool hasWriteBit(const struct stat& status) { return (status.st_mode & 0222) != 0; }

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

// Where a rename cannot replace the file without changing who may use it,
// or at all, it is overwritten where it stands.
bool rewriteInPlace(int fd, const unsigned char* image) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  return writeAll(fd, image, kEnvFileSize) && ftruncate(fd, kEnvFileSize) == 0 && fsync(fd) == 0;
}

// "<target>.new-<pid>-<attempt>"; false when it does not fit.
bool makeTempName(const char* target, int attempt, char* temp, int size) {
  int length = 0;
  temp[0] = '\0';
  return appendText(temp, size, &length, target) && appendText(temp, size, &length, ".new-") &&
         appendNumber(temp, size, &length, static_cast<unsigned long>(getpid())) &&
         appendText(temp, size, &length, "-") && appendNumber(temp, size, &length, attempt);
}

// A new file beside target, created exclusively, so no other file or link is
// ever written through; 0666 less the umask, as any new file.
int createTempBeside(const char* target, char* temp, int size) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!makeTempName(target, attempt, temp, size)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool isInList(const char* name, const char* list, ssize_t length) {
  for (const char* at = list; at < list + length; at += strlen(at) + 1) {
    if (strcmp(at, name) == 0) return true;
  }
  return false;
}

// What the new file was given at its creation and the old one lacks, an
// ACL from the directory's default ACL above all, is taken off again.
bool removeAttributesNotIn(int fd, const char* kept, ssize_t keptLength) {
  char names[kAttributeListSize];
  ssize_t length = flistxattr(fd, names, sizeof names);
  if (length < 0) return errno == ENOTSUP;
  for (const char* name = names; name < names + length; name += strlen(name) + 1) {
    if (!isInList(name, kept, keptLength) && fremovexattr(fd, name) != 0) return false;
  }
  return true;
}

// Every extended attribute of from, its ACL among them, set on to.
bool copyExtendedAttributes(int from, int to) {
  char names[kAttributeListSize];
  ssize_t length = flistxattr(from, names, sizeof names);
  if (length < 0) return errno == ENOTSUP;  // a file system without them
  char value[kAttributeValueSize];
  for (const char* name = names; name < names + length; name += strlen(name) + 1) {
    ssize_t size = fgetxattr(from, name, value, sizeof value);
    if (size < 0 || fsetxattr(to, name, value, size, 0) != 0) return false;
  }
  return removeAttributesNotIn(to, names, length);
}

// Gives the new file the old one's owner, group, permission bits and
// extended attributes. True only when it then has them all, so that the
// rename changes nobody's access to the file.
bool copyFileAttributes(int from, int to, const struct stat& old) {
  if (fchown(to, old.st_uid, old.st_gid) != 0) return false;
  // The mode before the ACL: set afterwards, it would make the ACL's mask
  // the group bits of the mode.
  if (fchmod(to, old.st_mode & 07777) != 0) return false;
  if (!copyExtendedAttributes(from, to)) return false;
  struct stat made;
  return fstat(to, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
         (made.st_mode & 07777) == (old.st_mode & 07777);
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
// oldFd and old are those of the file there before, or -1 and nullptr.
bool replaceFile(const char* target, int oldFd, const struct stat* old,
                 const unsigned char* image) {
  char temp[PATH_MAX];
  int fd = createTempBeside(target, temp, sizeof temp);
  if (fd < 0) {
    bool mayNotCreate = (errno == EACCES || errno == EPERM);
    return oldFd >= 0 && mayNotCreate && rewriteInPlace(oldFd, image);
  }
  if (old && !copyFileAttributes(oldFd, fd, *old)) {
    close(fd);
    unlink(temp);
    return rewriteInPlace(oldFd, image);
  }
  bool written = writeAll(fd, image, kEnvFileSize) && fsync(fd) == 0;
  written = (close(fd) == 0) && written;
  if (!written) {
    unlink(temp);
    return false;
  }
  if (rename(temp, target) != 0) {
    // A sticky directory lets a file of another user be written but not
    // replaced.
    bool refused = (errno == EACCES || errno == EPERM);
    unlink(temp);
    return oldFd >= 0 && refused && rewriteInPlace(oldFd, image);
  }
  syncDirectoryOf(target);
  return true;
}

// The first save: a new ZELK.ENV, but never in place of whatever the lookup
// passed over under that name (a directory, a pipe, a link to nothing).
bool createEnvFile(const char* name, const unsigned char* image) {
  struct stat status;
  if (lstat(name, &status) == 0 || errno != ENOENT) return false;
  return replaceFile(name, -1, nullptr, image);
}

bool writeEnvFile(const unsigned char* image) {
  char name[NAME_MAX + 1];
  if (!findEnvFileName(name, sizeof name)) return createEnvFile(name, image);
  // Through a symbolic link, the file it points to is the one replaced.
  char target[PATH_MAX];
  if (!realpath(name, target)) return false;
  // A file that may not be written is never replaced.
  int oldFd = open(target, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (oldFd < 0) return false;
  struct stat old;
  bool saved = false;
  if (fstat(oldFd, &old) == 0 && S_ISREG(old.st_mode) && hasWriteBit(old)) {
    // A rename would leave the other links with the old settings.
    saved = old.st_nlink > 1 ? rewriteInPlace(oldFd, image) : replaceFile(target, oldFd, &old, image);
  }
  close(oldFd);
  return saved;
}

}  // namespace

bool findEnvFileName(char* name, int size) {
  copyName(name, size, kEnvFileName);
  bool found = false;
  if (!scanDirectory(name, size, &found)) {
    // A directory that may be searched but not listed still shows the two
    // usual spellings.
    for (const char* spelling : {kEnvFileName, kLowerCaseName}) {
      considerEntry(spelling, DT_UNKNOWN, name, size, &found);
    }
  }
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
  // Without any write bit the file is read-only to root as well, whom the
  // open above does not stop.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && hasWriteBit(status)) {
    count = readUpTo(fd, image, kEnvFileSize, readFailed);
  }
  close(fd);
  return count;
}

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) { return writeEnvFile(image); }
