// ZELK.ENV on a POSIX file system, which tells upper and lower case apart
// where the file's first home did not: the file is found whatever the case
// of its name, and a save replaces it whole by a rename wherever the new file
// can be given everything of the old one but its bytes; elsewhere it is
// rewritten where it stands.
//
// A save writes only to the file the load read, or makes a new one where
// there is none. Every name is looked up from a descriptor of its folder, one
// step at a time, so that a link swapped in after the load cannot lead the
// save anywhere else, and so that neither the depth of the folder nor a
// folder above it that may not be searched stands in the way.
#include "settings/env_file_io.h"
#include "settings/env_file_names.h"
#include "settings/file_transfer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>  // renameat2 only
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <initializer_list>

namespace {

constexpr const char* kEnvFileName = kEnvFileSpelling;
constexpr const char* kLowerCaseName = kLowerCaseSpelling;
// One page: a hundred entries or so a call; a larger directory takes more
// calls, never more memory.
constexpr int kDirectoryBufferSize = 4096;
// Far more than the ACL and labels a settings file carries. A file with more
// is rewritten in place, so that nothing of it is lost.
constexpr int kAttributeListSize = 4096;
constexpr int kAttributeValueSize = 4096;
// As the kernel counts symbolic links on one path.
constexpr int kMaxLinkHops = 40;

// The new file's name while it is being put in place: "Z<pid>.NEW", the
// process id in seven digits. Twelve characters whatever the name it
// replaces, so it fits wherever the settings file does, even on a file
// system of short names.
constexpr const char* kTempPrefix = "Z";
constexpr const char* kTempSuffix = ".NEW";
constexpr int kTempDigits = 7;
constexpr int kTempNameSize = 16;

// What the load found, for the save: the name, and which file it was
// (device and inode), so that the save can tell whether the name still leads
// to it. The file itself is not held open between the two.
enum class Found { kNothing, kNotLoaded, kLoaded };
Found found = Found::kNothing;
char foundName[NAME_MAX + 1] = "ZELK.ENV";
struct stat loadedFile;

void copyName(char* name, int size, const char* from) {
  int length = static_cast<int>(strnlen(from, size - 1));
  memcpy(name, from, length);
  name[length] = '\0';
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

// Takes name as the file's name when it is a spelling of ZELK.ENV, a file,
// and comes before the one found so far.
void considerEntry(const char* name, unsigned char type, char* best, int size, bool* found) {
  if (!isEnvFileSpelling(name)) return;
  if (*found && !comesBefore(name, best)) return;
  if (!isRegularFile(name, type)) return;
  copyName(best, size, name);
  *found = true;
}

// Calls visit(name, type) for each entry of the directory open on fd, read
// with getdents64 into a buffer of its own, as readdir would with memory it
// allocates, until visit returns false. False when it could not be read to
// its end (or to where visit stopped).
template <typename Visit>
bool forEachEntry(int fd, Visit visit) {
  alignas(8) char buffer[kDirectoryBufferSize];
  long got;
  while ((got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
    // Each record: inode, offset, its own length, the type, then the name.
    for (long at = 0; at < got;) {
      unsigned short length;
      memcpy(&length, buffer + at + offsetof(struct dirent64, d_reclen), sizeof length);
      unsigned char type = static_cast<unsigned char>(buffer[at + offsetof(struct dirent64, d_type)]);
      if (!visit(buffer + at + offsetof(struct dirent64, d_name), type)) return true;
      at += length;
    }
  }
  return got == 0;
}

// Reads the current directory until its end, or until an exact ZELK.ENV,
// which no other spelling comes before.
bool scanDirectory(char* best, int size, bool* found) {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool read = forEachEntry(fd, [&](const char* name, unsigned char type) {
    considerEntry(name, type, best, size, found);
    return !(*found && strcmp(best, kEnvFileName) == 0);
  });
  close(fd);
  return read;
}

bool hasWriteBit(const struct stat& status) { return (status.st_mode & 0222) != 0; }

bool isSameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int readUpTo(int fd, unsigned char* buf, int count, bool* failed) {
  return ::readUpTo(buf, count, failed, [fd](unsigned char* bytes, int size) {
    ssize_t n;
    while ((n = read(fd, bytes, size)) < 0 && errno == EINTR) {
    }
    return static_cast<int>(n);
  });
}

bool writeAll(int fd, const unsigned char* data, int count) {
  return ::writeAll(data, count, [fd](const unsigned char* bytes, int size) {
    ssize_t n;
    while ((n = write(fd, bytes, size)) < 0 && errno == EINTR) {
    }
    return static_cast<int>(n);
  });
}

// Where a rename cannot replace the file without changing who may use it,
// or at all, it is overwritten where it stands.
bool rewriteInPlace(int fd, const unsigned char* image) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  return writeAll(fd, image, kEnvFileSize) && ftruncate(fd, kEnvFileSize) == 0 && fsync(fd) == 0;
}

void makeTempName(pid_t pid, char* temp) {
  char* at = temp;
  for (const char* c = kTempPrefix; *c;) *at++ = *c++;
  unsigned long value = static_cast<unsigned long>(pid);
  for (int i = kTempDigits - 1; i >= 0; --i, value /= 10) {
    at[i] = static_cast<char>('0' + value % 10);
  }
  at += kTempDigits;
  for (const char* c = kTempSuffix; *c;) *at++ = *c++;
  *at = '\0';
}

// The process whose temporary file name is, or -1 for any other name.
pid_t tempNameOwner(const char* name) {
  if (strncmp(name, kTempPrefix, strlen(kTempPrefix)) != 0) return -1;
  const char* digits = name + strlen(kTempPrefix);
  long pid = 0;
  for (int i = 0; i < kTempDigits; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    pid = pid * 10 + (digits[i] - '0');
  }
  return strcmp(digits + kTempDigits, kTempSuffix) == 0 ? static_cast<pid_t>(pid) : -1;
}

// A save killed between naming its new file and renaming it leaves that
// file behind; where the file system has no unnamed files, that is any
// killed save. Those whose process is gone are removed, never another's.
void removeLeftovers(int folder) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  pid_t self = getpid();
  forEachEntry(fd, [&](const char* name, unsigned char) {
    pid_t owner = tempNameOwner(name);
    if (owner > 0 && (owner == self || (kill(owner, 0) != 0 && errno == ESRCH))) {
      unlinkat(folder, name, 0);  // in a sticky folder, another user's stays
    }
    return true;
  });
  close(fd);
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

void syncFolder(int folder) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The new file, made so that nobody but this process can open it before it
// is whole: unnamed where the file system allows (*named false), else under
// the temporary name with no permission bits at all. A first save's unnamed
// file has the usual 0666 less the umask; nobody can reach it before it is
// given its name.
int createNewFile(int folder, bool unnamed, bool firstSave, char* temp, bool* named) {
  if (unnamed) {
    int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, firstSave ? 0666 : 0);
    *named = false;
    if (fd >= 0) return fd;
    // Other errors (a full disk, a folder that may not be written) would
    // stop a named file as well.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  *named = true;
  removeLeftovers(folder);
  makeTempName(getpid(), temp);
  return openat(folder, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
}

// A named first save gets the mode it would have had at its creation, once
// its bytes are all in.
bool giveUsualMode(int fd) {
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0666 & ~mask) == 0;
}

// Gives an unnamed file the name to, which must not exist. ENOENT where
// neither way of naming it is open to this process.
int linkUnnamed(int fd, int folder, const char* to) {
  if (linkat(fd, "", folder, to, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
  // Without the capability that AT_EMPTY_PATH needs, the file is reached
  // through this process's own descriptor.
  char path[32] = "/proc/self/fd/";
  int length = static_cast<int>(strlen(path));
  char digits[12];
  int count = 0;
  for (unsigned value = static_cast<unsigned>(fd); count == 0 || value != 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  while (count > 0) path[length++] = digits[--count];
  path[length] = '\0';
  return linkat(AT_FDCWD, path, folder, to, AT_SYMLINK_FOLLOW);
}

// Renames from onto to only where to does not exist: renameat2 where the
// system has it, else a link, which never replaces, and an unlink.
int renameNoReplace(int folder, const char* from, const char* to) {
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL) return -1;
  if (linkat(folder, from, folder, to, 0) != 0) return -1;
  unlinkat(folder, from, 0);
  return 0;
}

enum class Outcome { kSaved, kFailed, kRewriteInPlace, kTryNamed };

// Writes image to a new file in folder and puts it under name: in place of
// the old file (oldFd, old) or, for a first save (oldFd -1), only where the
// name is free. On success *newFd is the new file, open.
Outcome putNewFile(int folder, const char* name, int oldFd, const struct stat* old,
                   const unsigned char* image, bool unnamed, int* newFd) {
  bool firstSave = oldFd < 0;
  char temp[kTempNameSize];
  bool named;
  int fd = createNewFile(folder, unnamed, firstSave, temp, &named);
  if (fd < 0) {
    bool mayNotCreate = (errno == EACCES || errno == EPERM);
    return !firstSave && mayNotCreate ? Outcome::kRewriteInPlace : Outcome::kFailed;
  }
  auto fail = [&](Outcome outcome) {
    int savedErrno = errno;
    close(fd);
    if (named) unlinkat(folder, temp, 0);
    errno = savedErrno;
    return outcome;
  };
  if (old && !copyFileAttributes(oldFd, fd, *old)) return fail(Outcome::kRewriteInPlace);
  if (!writeAll(fd, image, kEnvFileSize) || (named && firstSave && !giveUsualMode(fd)) ||
      fsync(fd) != 0) {
    return fail(Outcome::kFailed);
  }
  if (!named) {
    // A first save names the file itself, which never replaces anything;
    // a replacement first names it beside the old one.
    if (!firstSave) makeTempName(getpid(), temp);
    const char* first = firstSave ? name : temp;
    int linked = linkUnnamed(fd, folder, first);
    if (linked != 0 && errno == EEXIST && !firstSave) {
      unlinkat(folder, temp, 0);  // left by a process of the same id, long gone
      linked = linkUnnamed(fd, folder, first);
    }
    if (linked != 0) return fail(errno == ENOENT ? Outcome::kTryNamed : Outcome::kFailed);
    named = !firstSave;
  }
  if (firstSave) {
    if (named && renameNoReplace(folder, temp, name) != 0) return fail(Outcome::kFailed);
  } else if (renameat(folder, temp, folder, name) != 0) {
    // A sticky directory lets a file of another user be written but not
    // replaced.
    bool refused = (errno == EACCES || errno == EPERM);
    return fail(refused ? Outcome::kRewriteInPlace : Outcome::kFailed);
  }
  syncFolder(folder);
  *newFd = fd;
  return Outcome::kSaved;
}

// putNewFile, unnamed first and named where that cannot be; in place where
// no new file can take the old one's name without changing who may use it.
bool replaceOrCreate(int folder, const char* name, int oldFd, const struct stat* old,
                     const unsigned char* image) {
  int newFd = -1;
  Outcome outcome = putNewFile(folder, name, oldFd, old, image, true, &newFd);
  if (outcome == Outcome::kTryNamed) {
    outcome = putNewFile(folder, name, oldFd, old, image, false, &newFd);
  }
  if (outcome == Outcome::kRewriteInPlace) return rewriteInPlace(oldFd, image);
  if (outcome != Outcome::kSaved) return false;
  // A later save in this run replaces the file this one made.
  bool known = fstat(newFd, &loadedFile) == 0;
  close(newFd);
  found = known ? Found::kLoaded : Found::kNothing;
  return true;
}

// Follows name, in the folder open on *folder, through symbolic links, a
// step at a time, to what it finally names: *folder and name become that
// entry's folder and name, *status its own status. False, with errno set,
// where a step is missing or no entry is left (a link to a folder).
bool followLinks(int* folder, char* name, struct stat* status) {
  char target[PATH_MAX];
  for (int hop = 0;; ++hop) {
    if (fstatat(*folder, name, status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(status->st_mode)) return true;
    if (hop == kMaxLinkHops) {
      errno = ELOOP;
      return false;
    }
    ssize_t length = readlinkat(*folder, name, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    char* slash = strrchr(target, '/');
    const char* base = slash ? slash + 1 : target;
    if (strlen(base) > NAME_MAX || *base == '\0') {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(name, base, strlen(base) + 1);
    if (slash) {
      // "/x" is x in the root folder.
      if (slash == target) slash[1] = '\0';
      else *slash = '\0';
      int next = openat(*folder, target, O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) return false;
      close(*folder);
      *folder = next;
    }
  }
}

// The save of the file the load read: only while its name still leads to
// it, through any links; where the name itself is gone, a new file.
bool saveLoadedFile(int folder, const unsigned char* image) {
  char name[NAME_MAX + 1];
  copyName(name, sizeof name, foundName);
  struct stat now;
  int target = folder;
  if (!followLinks(&target, name, &now)) {
    bool gone = errno == ENOENT && target == folder && strcmp(name, foundName) == 0;
    if (target != folder) close(target);
    return gone && replaceOrCreate(folder, foundName, -1, nullptr, image);
  }
  bool saved = false;
  // Opened without following a link, and checked again on the descriptor: a
  // name changed between the look and the open cannot lead elsewhere.
  int fd = S_ISREG(now.st_mode) && isSameFile(now, loadedFile)
               ? openat(target, name, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
               : -1;
  struct stat old;
  // A file that has lost every write bit since is read-only now, to root too.
  if (fd >= 0 && fstat(fd, &old) == 0 && S_ISREG(old.st_mode) && isSameFile(old, loadedFile) &&
      hasWriteBit(old)) {
    // A rename would leave the other links with the old settings.
    saved = old.st_nlink > 1 ? rewriteInPlace(fd, image)
                             : replaceOrCreate(target, name, fd, &old, image);
  }
  if (fd >= 0) close(fd);
  if (target != folder) close(target);
  return saved;
}

bool writeEnvFile(const unsigned char* image) {
  int folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  bool saved = false;
  if (found == Found::kLoaded) {
    saved = saveLoadedFile(folder, image);
  } else {
    // Nothing was loaded: a new ZELK.ENV, never in place of whatever is
    // there now, nor beside a file that was there but could not be read.
    struct stat status;
    bool stillThere =
        found == Found::kNotLoaded &&
        (fstatat(folder, foundName, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT);
    saved = !stillThere && replaceOrCreate(folder, kEnvFileName, -1, nullptr, image);
    if (saved) copyName(foundName, sizeof foundName, kEnvFileName);
  }
  close(folder);
  return saved;
}

// The name under which the file exists, whatever its case: ZELK.ENV, then
// zelk.env, then the first other spelling in byte order. Only a regular
// file, or a symbolic link to one, counts. False, with the name ZELK.ENV for
// a new file, when there is none. Allocates nothing.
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

}  // namespace

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  found = Found::kNothing;
  if (!findEnvFileName(foundName, sizeof foundName)) return -1;
  found = Found::kNotLoaded;
  // Opened for writing too, as the utility always has: a file that may not
  // be written counts as not found, since a save could not replace it.
  int fd = open(foundName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  // Without any write bit the file is read-only to root as well, whom the
  // open above does not stop.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !hasWriteBit(status)) {
    close(fd);
    return -1;
  }
  // The save writes to this file and no other.
  loadedFile = status;
  found = Found::kLoaded;
  int count = readUpTo(fd, image, kEnvFileSize, readFailed);
  close(fd);
  return count;
}

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) { return writeEnvFile(image); }

// Until this layer loads a file that it may not write, every file it loads
// may be written.
bool envFileIsReadOnly() { return false; }
