// ZELK.ENV on a POSIX file system, which tells upper and lower case apart
// where the file's first home did not: the file is found whatever the case
// of its name, and a save replaces it whole by a rename wherever the new file
// can be given everything of the old one but its bytes; elsewhere it is
// rewritten where it stands.
//
// A save writes only to the file the load read, and only while that file
// still holds the bytes the load read, or makes a new one where there is
// none; a file that may be read but not written is loaded and never
// replaced. The save's steps (env_file_io.h) take the loaded file again and
// sweep beside it, make and sync the new file, lock the loaded file, look at
// the name and the bytes once more, and rename at once. Every name is looked up from a descriptor of its folder, one step
// at a time, so that a link swapped in after the load cannot lead the save
// anywhere else, and so that neither the depth of the folder nor a folder
// above it that may not be searched stands in the way.
#include "settings/env_file_io.h"
#include "settings/env_file_names.h"
#include "settings/file_transfer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/random.h>
#include <stddef.h>
#include <stdio.h>  // renameat2 only
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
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

// The new file's name while it is being put in place: "Z<digits>.NEW", seven
// digits that nobody can foretell, drawn again where the name is taken (by
// another save, or by anyone who may write the folder, who could otherwise
// make every name a save will try in advance). Twelve characters whatever
// the name it replaces, so it fits wherever the settings file does, even on
// a file system of short names.
constexpr const char* kTempPrefix = "Z";
constexpr const char* kTempSuffix = ".NEW";
constexpr int kTempDigits = 7;
constexpr int kTempNameSize = 16;
constexpr unsigned long kTempNumbers = 10000000;
constexpr int kTempNameTries = 100;

// What the load found, for the save: the name, which file it was (device and
// inode), and the bytes it read, so that the save can tell whether the name
// still leads to that file and whether the file still holds them. The file
// itself is not held open between the two.
enum class Found { kNothing, kNotLoaded, kReadOnly, kLoaded };
Found loadFound = Found::kNothing;
char foundName[NAME_MAX + 1] = "ZELK.ENV";
struct stat loadedFile;
unsigned char loadedBytes[kEnvFileSize];
int loadedCount = 0;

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

// Calls visit(name, type, next) for each entry of the directory open on fd
// (next: the offset of the entry after it), read with getdents64 into a
// buffer of its own, as readdir would with memory it allocates, until visit
// returns false. False when it could not be read to its end (or to where
// visit stopped).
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
      long long next;
      memcpy(&next, buffer + at + offsetof(struct dirent64, d_off), sizeof next);
      if (!visit(buffer + at + offsetof(struct dirent64, d_name), type, next)) return true;
      at += length;
    }
  }
  return got == 0;
}

bool hasWriteBit(const struct stat& status) { return (status.st_mode & 0222) != 0; }

bool isSameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What an open for writing says of a file that may be read but not written:
// no write right, a read-only mount, an immutable or append-only file, a
// program's running image.
bool isWriteRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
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

// "/proc/self/fd/<fd>": the file open on fd, reached through this process's
// own descriptor rather than through any folder.
void descriptorPath(int fd, char path[32]) {
  const char* prefix = "/proc/self/fd/";
  int length = static_cast<int>(strlen(prefix));
  memcpy(path, prefix, length);
  char digits[12];
  int count = 0;
  for (unsigned value = static_cast<unsigned>(fd); count == 0 || value != 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  while (count > 0) path[length++] = digits[--count];
  path[length] = '\0';
}

// Opens with flags the file that handle (an O_PATH descriptor) stands for,
// and no other: through the descriptor's own link. Where /proc is missing, by
// name without following a link, and kept only where it is the same file.
int reopen(int handle, int folder, const char* name, int flags) {
  char path[32];
  descriptorPath(handle, path);
  int fd = open(path, flags | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = openat(folder, name, flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat opened, meant;
  if (fd >= 0 && (fstat(fd, &opened) != 0 || fstat(handle, &meant) != 0 ||
                  !isSameFile(opened, meant))) {
    close(fd);
    errno = ENOENT;
    return -1;
  }
  return fd;
}

// Where a rename cannot replace the file without changing who may use it,
// or at all, it is overwritten where it stands.
bool rewriteInPlace(int fd, const unsigned char* image) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  return writeAll(fd, image, kEnvFileSize) && ftruncate(fd, kEnvFileSize) == 0 && fsync(fd) == 0;
}

void makeTempName(unsigned long number, char* temp) {
  char* at = temp;
  for (const char* c = kTempPrefix; *c;) *at++ = *c++;
  for (int i = kTempDigits - 1; i >= 0; --i, number /= 10) {
    at[i] = static_cast<char>('0' + number % 10);
  }
  at += kTempDigits;
  for (const char* c = kTempSuffix; *c;) *at++ = *c++;
  *at = '\0';
}

bool isTempName(const char* name) {
  if (strncmp(name, kTempPrefix, strlen(kTempPrefix)) != 0) return false;
  const char* digits = name + strlen(kTempPrefix);
  for (int i = 0; i < kTempDigits; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
  }
  return strcmp(digits + kTempDigits, kTempSuffix) == 0;
}

// A number that nobody can foretell: from the kernel's random source where
// it has one, else the clock's nanoseconds mixed with the process id.
unsigned long unforeseeableNumber() {
  unsigned long number = 0;
  if (syscall(SYS_getrandom, &number, sizeof number, GRND_NONBLOCK) ==
      static_cast<long>(sizeof number)) {
    return number;
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  number = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(now.tv_sec) << 20);
  number ^= static_cast<unsigned long>(getpid()) * 2654435761ul;
  // A multiply and a shift spread each bit over all the digits.
  number *= 0x9E3779B1ul;
  return number ^ (number >> 15);
}

// A leftover of a killed save may lie under a temporary name: a regular file,
// or one whose type the listing does not give.
bool mayBeLeftover(const char* name, unsigned char type) {
  return (type == DT_REG || type == DT_UNKNOWN) && isTempName(name);
}

// What the load's listing of the current folder saw, so that the save's
// sweep looks the leftovers up by name rather than list the folder again:
// the temporary names among the entries, and how far the listing read.
constexpr int kNotedLeftovers = 16;
struct Listing {
  bool read = false;       // the load listed the current folder
  bool whole = false;      // to its end
  long long resumeAt = 0;  // else the offset of the first entry it did not read
  int count = 0;           // the temporary names noted
  bool overflow = false;   // more of them than there is room for
  char names[kNotedLeftovers][kTempNameSize];
};
Listing listing;

void noteIfLeftover(const char* name, unsigned char type) {
  if (!mayBeLeftover(name, type)) return;
  if (listing.count == kNotedLeftovers) {
    listing.overflow = true;
    return;
  }
  copyName(listing.names[listing.count++], kTempNameSize, name);
}

// Reads the current directory until its end, or until an exact ZELK.ENV,
// which no other spelling comes before.
bool scanDirectory(char* best, int size, bool* found) {
  listing = Listing{};
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool stopped = false;
  bool read = forEachEntry(fd, [&](const char* name, unsigned char type, long long next) {
    noteIfLeftover(name, type);
    considerEntry(name, type, best, size, found);
    stopped = *found && strcmp(best, kEnvFileName) == 0;
    if (stopped) listing.resumeAt = next;
    return !stopped;
  });
  close(fd);
  listing.read = read;
  listing.whole = read && !stopped;
  return read;
}

// Calls use(temp) with one temporary name after another, each drawn anew,
// until it no longer fails with EEXIST.
template <typename Use>
int withFreeTempName(char* temp, Use use) {
  for (int tried = 0; tried < kTempNameTries; ++tried) {
    makeTempName(unforeseeableNumber() % kTempNumbers, temp);
    int result = use(temp);
    if (result >= 0 || errno != EEXIST) return result;
  }
  return -1;
}

// Removes name from folder where it is surely what a killed save left: a
// regular file (no link, no folder) of this user (or, for root, of the owner
// of the file it was to replace, whom the save gave it), empty or holding a
// settings image, and held by no save. Every save holds a lock on its new
// file for as long as it lives, so a lock that can be taken proves the save
// gone, whatever pid namespace or process it ran in.
void removeIfLeftover(int folder, const char* name, uid_t fileOwner) {
  struct stat entry;
  if (fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode)) return;
  uid_t self = geteuid();
  if (entry.st_uid != self && !(self == 0 && entry.st_uid == fileOwner)) return;
  if (entry.st_size != 0 && entry.st_size != kEnvFileSize) return;
  int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  unsigned char bytes[kEnvFileSize];
  bool failed;
  bool leftover = fstat(fd, &opened) == 0 && isSameFile(opened, entry) &&
                  flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                  (opened.st_size == 0 ||
                   (readUpTo(fd, bytes, kEnvFileSize, &failed) == kEnvFileSize &&
                    isSettingsImage(bytes)));
  // Still the file under that name: the lock stops any save from taking it.
  struct stat now;
  if (leftover && fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      isSameFile(now, opened)) {
    unlinkat(folder, name, 0);
  }
  close(fd);
}

// Before a save writes in folder: removes what killed saves left there, on
// every path (a rename, a rewrite in place, a first save), and tells whether
// the folder is append-only, where a rename and a removal fail, so that
// nothing is made there that could not be taken away again. In the current
// folder (current), which the load listed, the names it noted are looked up
// and only the part it did not read is listed, so that no save reads an
// entry twice; a leftover made since the load waits for a later save.
bool tidyFolder(int folder, uid_t fileOwner, bool current) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool appendOnly = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  bool noted = current && listing.read && !listing.overflow;
  if (!appendOnly && noted) {
    for (int i = 0; i < listing.count; ++i) removeIfLeftover(folder, listing.names[i], fileOwner);
  }
  // Where the offset cannot be taken again, the whole folder is read.
  if (!appendOnly && noted && !listing.whole) lseek(fd, listing.resumeAt, SEEK_SET);
  if (!appendOnly && !(noted && listing.whole)) {
    forEachEntry(fd, [&](const char* name, unsigned char type, long long) {
      if (mayBeLeftover(name, type)) removeIfLeftover(folder, name, fileOwner);
      return true;
    });
  }
  close(fd);
  return appendOnly;
}

// The ACL a file's mode does not show, which some file systems (ntfs-3g)
// keep without listing it among the extended attributes: taken by name.
constexpr const char* kAccessAcl = "system.posix_acl_access";

bool isInList(const char* name, const char* list, ssize_t length) {
  for (const char* at = list; at < list + length; at += strlen(at) + 1) {
    if (strcmp(at, name) == 0) return true;
  }
  return false;
}

bool isMissingAttribute(int error) { return error == ENODATA || error == ENOTSUP; }

// What the new file was given at its creation and the old one lacks is taken
// off again.
bool removeAttributesNotIn(int fd, const char* kept, ssize_t keptLength) {
  char names[kAttributeListSize];
  ssize_t length = flistxattr(fd, names, sizeof names);
  if (length < 0) return errno == ENOTSUP;
  for (const char* name = names; name < names + length; name += strlen(name) + 1) {
    if (strcmp(name, kAccessAcl) == 0 || isInList(name, kept, keptLength)) continue;
    if (fremovexattr(fd, name) != 0) return false;
  }
  return true;
}

// The old file's ACL on the new one, or, where the old one has none, none:
// never the one the folder's default ACL gave the new file.
bool copyAccessAcl(int from, int to, char* value) {
  ssize_t size = fgetxattr(from, kAccessAcl, value, kAttributeValueSize);
  if (size >= 0) return fsetxattr(to, kAccessAcl, value, size, 0) == 0;
  if (!isMissingAttribute(errno)) return false;
  return fremovexattr(to, kAccessAcl) == 0 || isMissingAttribute(errno);
}

// Every extended attribute of from, its ACL among them, set on to.
bool copyExtendedAttributes(int from, int to) {
  char names[kAttributeListSize];
  ssize_t length = flistxattr(from, names, sizeof names);
  if (length < 0 && errno != ENOTSUP) return false;
  if (length < 0) length = 0;  // a file system without them
  char value[kAttributeValueSize];
  for (const char* name = names; name < names + length; name += strlen(name) + 1) {
    if (strcmp(name, kAccessAcl) == 0) continue;
    ssize_t size = fgetxattr(from, name, value, sizeof value);
    if (size < 0 || fsetxattr(to, name, value, size, 0) != 0) return false;
  }
  return copyAccessAcl(from, to, value) && removeAttributesNotIn(to, names, length);
}

// Gives the new file the old one's owner, group, extended attributes and
// permission bits. True only when it then has them all, so that the rename
// changes nobody's access to the file.
bool copyFileAttributes(int from, int to, const struct stat& old) {
  if (fchown(to, old.st_uid, old.st_gid) != 0) return false;
  // The attributes while the new file has no permission bits for anyone
  // but its owner: an ACL from the folder's default lets nobody in then, and
  // the old file's ACL gives nobody more than the old file does. The mode
  // comes last and sets the ACL's mask to its group bits, which for a file
  // with an ACL are that mask already.
  if (!copyExtendedAttributes(from, to)) return false;
  if (fchmod(to, old.st_mode & 07777) != 0) return false;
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

// A named new file under a free temporary name, open and locked (the lock
// tells every sweep that this save lives). Open to its owner alone, who may
// change its mode anyway, so that a sweep of the owner's can read it should
// the save be killed. A name whose file a sweep took meanwhile is given up
// for the next one; where the file system takes no lock at all, the name is
// taken away again and the save fails, as it would at its own lock.
int createTempFile(int folder, char* temp) {
  for (int tried = 0; tried < kTempNameTries; ++tried) {
    int fd = withFreeTempName(temp, [&](const char* name) {
      return openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd < 0) return -1;
    struct stat made;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (fstat(fd, &made) == 0 && made.st_nlink > 0) return fd;
    } else if (errno != EWOULDBLOCK) {
      int lockError = errno;
      unlinkat(folder, temp, 0);
      close(fd);
      errno = lockError;
      return -1;
    }
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// The new file, made so that nobody but its owner can open it before it is
// whole: unnamed where the file system allows (*named false), else under a
// temporary name. Either way its owner may read and write it (extended
// attributes of the user class are set only with write right), and nobody
// else, whatever the folder's default ACL grants. A first save's unnamed
// file has the usual 0666 less the umask; nobody can reach it before it is
// given its name.
int createNewFile(int folder, bool unnamed, bool namedToo, bool firstSave, char* temp,
                  bool* named) {
  if (unnamed) {
    int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, firstSave ? 0666 : 0600);
    *named = false;
    if (fd >= 0) {
      // Nobody else can reach it yet, so the lock comes at once, or the file
      // system takes none.
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
      int lockError = errno;
      close(fd);
      errno = lockError;
      return -1;
    }
    // Other errors (a full disk, a folder that may not be written) would
    // stop a named file as well.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    if (!namedToo) {
      errno = EOPNOTSUPP;
      return -1;
    }
  }
  *named = true;
  return createTempFile(folder, temp);
}

// The ACL that a folder gives each file made in it.
constexpr const char* kDefaultAcl = "system.posix_acl_default";
// An ACL as the kernel keeps it: a version, then entries of a tag, the
// rights and an id, each in the machine's byte order.
constexpr int kAclHeaderSize = 4;
constexpr int kAclEntrySize = 8;
constexpr unsigned short kAclOwner = 0x01, kAclOwningGroup = 0x04, kAclMask = 0x10,
                         kAclOthers = 0x20;

// The folder's default ACL as the access ACL of a file made there with
// 0666: each class's rights masked by rw- (the mask's, where there is one,
// else the owning group's). Its size, 0 where the folder has none, -1 where
// it could not be read. Read through the folder's own descriptor, which
// needs no right to list the folder; where /proc is missing, from the
// folder opened for reading.
ssize_t aclOfNewFile(int folder, char* acl) {
  char path[32];
  descriptorPath(folder, path);
  ssize_t size = getxattr(path, kDefaultAcl, acl, kAttributeValueSize);
  if (size < 0 && errno == ENOENT) {
    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    size = fgetxattr(fd, kDefaultAcl, acl, kAttributeValueSize);
    int readError = errno;
    close(fd);
    errno = readError;
  }
  if (size < 0) return isMissingAttribute(errno) ? 0 : -1;
  bool hasMask = false;
  for (ssize_t at = kAclHeaderSize; at + kAclEntrySize <= size; at += kAclEntrySize) {
    unsigned short tag;
    memcpy(&tag, acl + at, sizeof tag);
    hasMask = hasMask || tag == kAclMask;
  }
  for (ssize_t at = kAclHeaderSize; at + kAclEntrySize <= size; at += kAclEntrySize) {
    unsigned short tag, rights;
    memcpy(&tag, acl + at, sizeof tag);
    memcpy(&rights, acl + at + 2, sizeof rights);
    bool classEntry = tag == kAclOwner || tag == kAclOthers ||
                      tag == (hasMask ? kAclMask : kAclOwningGroup);
    if (classEntry) rights &= 06;
    memcpy(acl + at + 2, &rights, sizeof rights);
  }
  return size;
}

// A named first save gets, once its bytes are all in, what it would have had
// had it been made with 0666 at once: where the folder has a default ACL,
// that ACL so masked (the umask does not count there), else 0666 less the
// umask.
bool giveUsualMode(int fd, int folder) {
  char acl[kAttributeValueSize];
  ssize_t size = aclOfNewFile(folder, acl);
  if (size < 0) return false;
  if (size > 0) return fsetxattr(fd, kAccessAcl, acl, size, 0) == 0;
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
  char path[32];
  descriptorPath(fd, path);
  return linkat(AT_FDCWD, path, folder, to, AT_SYMLINK_FOLLOW);
}

// Renames from onto to only where to does not exist: renameat2 where the
// system has it, else a link, which never replaces, and an unlink. Where the
// file system has neither (exFAT through FUSE), the name is first taken by
// an empty file made only where it is free, which the rename then replaces;
// a save killed between the two leaves a file too short to load, which the
// next save replaces.
int renameNoReplace(int folder, const char* from, const char* to) {
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL) return -1;
  if (linkat(folder, from, folder, to, 0) == 0) {
    unlinkat(folder, from, 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return -1;
  int placeholder = openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (placeholder < 0) return -1;
  struct stat taken, now;
  bool known = fstat(placeholder, &taken) == 0;
  close(placeholder);
  if (renameat(folder, from, folder, to) == 0) return 0;
  int renameError = errno;
  if (known && fstatat(folder, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && isSameFile(now, taken) &&
      now.st_size == 0) {
    unlinkat(folder, to, 0);
  }
  errno = renameError;
  return -1;
}

// Whether the link in folder whose own status is given may be followed. In
// a sticky folder that others may write, only a link of the caller's own or
// of the folder's owner, as the kernel's rule for protected links has it,
// whatever the system's setting: anyone there could otherwise swap in a
// link to a file that only the caller may write.
bool mayFollow(int folder, const struct stat& link) {
  struct stat shared;
  if ((folder == AT_FDCWD ? stat(".", &shared) : fstat(folder, &shared)) != 0) return false;
  if ((shared.st_mode & S_ISVTX) == 0 || (shared.st_mode & S_IWOTH) == 0) return true;
  return link.st_uid == geteuid() || link.st_uid == shared.st_uid;
}

bool followLinksCounting(int* folder, char* name, struct stat* status, int* hops);

// Opens, from folder, the folder that path (a link's target without its last
// name) names, one name at a time, each link among them followed as
// followLinks follows one; -1, with errno set, where that fails. Changes
// path.
int openFolderOf(int folder, char* path, int* hops) {
  int at = path[0] == '/' ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                          : openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (char* part = path; at >= 0;) {
    char* end = strchr(part, '/');
    if (end) *end = '\0';
    if (*part != '\0' && strcmp(part, ".") != 0) {
      char name[NAME_MAX + 1];
      int next = -1;
      int inFolder = at;
      struct stat status;
      if (strlen(part) > NAME_MAX) {
        errno = ENAMETOOLONG;
      } else {
        memcpy(name, part, strlen(part) + 1);
        if (followLinksCounting(&inFolder, name, &status, hops)) {
          next = S_ISDIR(status.st_mode)
                     ? openat(inFolder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                     : (errno = ENOTDIR, -1);
        }
      }
      int savedErrno = errno;
      if (inFolder != at) close(inFolder);
      close(at);
      errno = savedErrno;
      at = next;
    }
    if (!end) break;
    part = end + 1;
  }
  return at;
}

// followLinks, with the links met so far on the whole walk counted in *hops.
bool followLinksCounting(int* folder, char* name, struct stat* status, int* hops) {
  const int first = *folder;
  char target[PATH_MAX];
  for (;; ++*hops) {
    if (fstatat(*folder, name, status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(status->st_mode)) return true;
    if (*hops >= kMaxLinkHops) {
      errno = ELOOP;
      return false;
    }
    if (!mayFollow(*folder, *status)) {
      errno = EACCES;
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
      int next = openFolderOf(*folder, target, hops);
      if (next < 0) return false;
      if (*folder != first) close(*folder);
      *folder = next;
    }
  }
}

// Follows name, in the folder open on *folder, through symbolic links, a
// step at a time, to what it finally names, the folders on the way to it
// too: *folder and name become that entry's folder and name, *status its
// own status. False, with errno set, where a step is missing, no entry is
// left (a link to a folder) or a link may not be followed. A folder opened
// on the way replaces *folder, and is closed once another replaces it; the
// folder given is left open.
bool followLinks(int* folder, char* name, struct stat* status) {
  int hops = 0;
  return followLinksCounting(folder, name, status, &hops);
}

// What one save holds from its first step to its last.
struct SaveState {
  SaveStart start = SaveStart::kRefused;
  int folder = -1;  // the current folder
  int target = -1;  // the folder of the file saved, at the end of the links (or folder)
  char name[NAME_MAX + 1] = "";  // the file's name there
  int loaded = -1;  // the file taken, open for reading and writing; locked by lockSave
  struct stat taken = {};  // its status once the leftovers beside it are gone
  bool appendOnly = false;  // target is append-only: nothing made there can go again
  bool inPlace = false;  // the file taken is to be rewritten where it stands
  bool direct = false;   // a first save that makes the file under its own name
  int made = -1;         // the new file
  bool named = false;    // the new file has the temporary name temp
  char temp[kTempNameSize] = "";
  const unsigned char* image = nullptr;  // what the new file holds
  int saved = -1;  // the file that holds the settings once the save is done
};
SaveState save;

bool isFirstSave() { return save.start == SaveStart::kFirstSave; }

// Lets the new file go: its temporary name first, then the lock with it.
void dropNewFile() {
  if (save.made < 0) return;
  int savedErrno = errno;
  if (save.named) unlinkat(save.target, save.temp, 0);
  close(save.made);
  save.made = -1;
  save.named = false;
  errno = savedErrno;
}

// Writes the new file, unnamed or named, with everything of the loaded file
// but its bytes (a replacement) or with the usual mode (a first save). A
// first save in an append-only folder makes no named file, which could never
// go again: without unnamed files it makes the file itself at the end.
NewFile makeFile(bool unnamed) {
  bool firstSave = isFirstSave();
  bool namedToo = !(firstSave && save.appendOnly);
  save.made = createNewFile(save.target, unnamed, namedToo, firstSave, save.temp, &save.named);
  if (save.made < 0 && !namedToo && errno == EOPNOTSUPP) {
    save.direct = true;
    return NewFile::kMade;
  }
  if (save.made < 0) {
    // A folder that may not be written, or is mounted read-only while the
    // file itself is not (bound read-write into it): the file taken, open
    // for writing, is rewritten where it stands.
    bool mayNotCreate = errno == EACCES || errno == EPERM || errno == EROFS;
    return !firstSave && mayNotCreate ? NewFile::kInPlace : NewFile::kFailed;
  }
  if (!firstSave && !copyFileAttributes(save.loaded, save.made, save.taken)) {
    dropNewFile();
    return NewFile::kInPlace;
  }
  if (!writeAll(save.made, save.image, kEnvFileSize) ||
      (save.named && firstSave && !giveUsualMode(save.made, save.target))) {
    dropNewFile();
    return NewFile::kFailed;
  }
  return NewFile::kMade;
}

// Makes the new file named, once an unnamed one could not be named, and
// puts its bytes on the disk; false where that failed. A replacement whose
// attributes could not be copied after all is to be rewritten in place.
bool remakeNamed() {
  dropNewFile();
  NewFile made = makeFile(false);
  if (made == NewFile::kInPlace) save.inPlace = true;
  return made == NewFile::kInPlace || (made == NewFile::kMade && fsync(save.made) == 0);
}

// A first save in an append-only folder, without O_TMPFILE: no temporary
// name, which could never be removed again, but the file itself, made only
// where the name is free. A save cut short leaves it too short to load, and
// the next save rewrites it.
bool createInPlace() {
  save.named = false;
  save.made = openat(save.target, save.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0666);
  if (save.made < 0) return false;
  if (!writeAll(save.made, save.image, kEnvFileSize) || fsync(save.made) != 0) return false;
  syncFolder(save.target);
  save.saved = save.made;
  return true;
}

// A first save that found nothing to take: a new file under name, only
// where the name is free.
SaveStart startFirstSave(const char* name) {
  save.target = save.folder;
  copyName(save.name, sizeof save.name, name);
  save.appendOnly = tidyFolder(save.folder, static_cast<uid_t>(-1), true);
  return SaveStart::kFirstSave;
}

// The file open on fd still holds what the load read of it: as many bytes,
// and the same ones. Another program may have rewritten it since, or made a
// new file under the name that the file system gave the same inode.
bool holdsLoadedBytes(int fd, const struct stat& now) {
  if (now.st_size != loadedFile.st_size || lseek(fd, 0, SEEK_SET) != 0) return false;
  unsigned char bytes[kEnvFileSize];
  bool failed;
  int count = readUpTo(fd, bytes, kEnvFileSize, &failed);
  return !failed && count == loadedCount && memcmp(bytes, loadedBytes, count) == 0;
}

// The file the load read, where the name still leads to it through any
// links: opened for writing without following a link, and checked again on
// the descriptor, so that a name changed between the look and the open
// cannot lead elsewhere. Where the name itself is gone, a first save.
SaveStart takeFileLoaded() {
  copyName(save.name, sizeof save.name, foundName);
  save.target = save.folder;
  struct stat now;
  if (!followLinks(&save.target, save.name, &now)) {
    bool gone = errno == ENOENT && save.target == save.folder &&
                strcmp(save.name, foundName) == 0;
    return gone ? startFirstSave(foundName) : SaveStart::kRefused;
  }
  if (!S_ISREG(now.st_mode) || !isSameFile(now, loadedFile)) return SaveStart::kRefused;
  save.loaded = openat(save.target, save.name,
                       O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // A file that has lost every write bit since is read-only now, to root too.
  struct stat old;
  if (save.loaded < 0 || fstat(save.loaded, &old) != 0 || !S_ISREG(old.st_mode) ||
      !isSameFile(old, loadedFile) || !hasWriteBit(old)) {
    return SaveStart::kRefused;
  }
  // The leftovers of killed saves go first: one may be another link of this
  // very file. Where the folder is append-only, or the file has other links,
  // which a rename would leave with the old settings, it is rewritten in
  // place.
  save.appendOnly = tidyFolder(save.target, old.st_uid, save.target == save.folder);
  if (fstat(save.loaded, &save.taken) != 0) return SaveStart::kRefused;
  save.inPlace = save.appendOnly || save.taken.st_nlink > 1;
  return SaveStart::kOverLoaded;
}

// A later save in this run goes to the file this one left, with its bytes.
void rememberSaved(int fd, const unsigned char* image) {
  struct stat file;
  if (fstat(fd, &file) != 0) {
    loadFound = Found::kNothing;
    return;
  }
  loadedFile = file;
  memcpy(loadedBytes, image, kEnvFileSize);
  loadedCount = kEnvFileSize;
  loadFound = Found::kLoaded;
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

// Whether the file open on fd (for reading; name in folder) may be written,
// told without opening it for writing: that would make another program's
// read lease (a file server's oplock) be broken first, and its close would
// show to every watcher of the path as a write. Not on a read-only mount,
// nor where the file is immutable or append-only, nor without a write bit,
// which root's open does not heed; for anyone but root, only with the right
// to write it, ACL and all. Where the name was swapped meanwhile, only what
// the start shows is wrong: the save opens the file for writing itself.
bool mayBeWritten(int fd, int folder, const char* name, const struct stat& status) {
  struct statvfs volume;
  if (fstatvfs(fd, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) return false;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
    return false;
  }
  if (!hasWriteBit(status)) return false;
  return geteuid() == 0 || faccessat(folder, name, W_OK, AT_EACCESS) == 0 ||
         !isWriteRefusal(errno);
}

// Opens the file that the listing named, for reading, and only where it is
// a regular file: whoever may write the folder can swap a device, a pipe or
// a link in after the listing. Each link is followed a step at a time, the
// last step taken without following one, as a handle that reads nothing
// and wakes no device (O_PATH); only a handle on a regular file is opened
// for reading, through itself. *readOnly tells whether it may be written.
int openFoundFile(bool* readOnly, struct stat* status) {
  int folder = AT_FDCWD;
  char name[NAME_MAX + 1];
  copyName(name, sizeof name, foundName);
  int fd = -1;
  if (followLinks(&folder, name, status) && S_ISREG(status->st_mode)) {
    int handle = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle >= 0 && fstat(handle, status) == 0 && S_ISREG(status->st_mode)) {
      fd = reopen(handle, folder, name, O_RDONLY);
      if (fd >= 0) *readOnly = !mayBeWritten(fd, folder, name, *status);
    }
    if (handle >= 0) close(handle);
  }
  if (folder != AT_FDCWD) close(folder);
  return fd;
}

}  // namespace

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  loadFound = Found::kNothing;
  loadedCount = 0;
  if (!findEnvFileName(foundName, sizeof foundName)) return -1;
  loadFound = Found::kNotLoaded;
  bool readOnly = false;
  struct stat status;
  int fd = openFoundFile(&readOnly, &status);
  if (fd < 0) return -1;
  // The save writes to this file and no other, and only while it holds
  // these bytes.
  loadedFile = status;
  loadFound = readOnly ? Found::kReadOnly : Found::kLoaded;
  int count = readUpTo(fd, image, kEnvFileSize, readFailed);
  close(fd);
  memcpy(loadedBytes, image, count);
  loadedCount = count;
  return count;
}

SaveStart takeLoadedFile() {
  save = SaveState{};
  // A file that may be read but not written is never replaced, nor one that
  // could not be read at all.
  if (loadFound == Found::kReadOnly) return SaveStart::kRefused;
  save.folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (save.folder < 0) return SaveStart::kRefused;
  if (loadFound == Found::kLoaded) return save.start = takeFileLoaded();
  // Nothing was loaded: a new ZELK.ENV, never in place of whatever is there
  // now, nor beside a file that was there but could not be read.
  struct stat status;
  bool stillThere =
      loadFound == Found::kNotLoaded &&
      (fstatat(save.folder, foundName, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT);
  return save.start = stillThere ? SaveStart::kRefused : startFirstSave(kEnvFileName);
}

NewFile makeNewFile(const unsigned char image[kEnvFileSize]) {
  save.image = image;
  if (!isFirstSave() && save.inPlace) return NewFile::kInPlace;
  return makeFile(true);
}

bool syncNewFile() {
  if (save.direct) return true;
  if (fsync(save.made) != 0) return false;
  if (save.named || isFirstSave()) return true;
  // A replacement is named beside the old file, whole, before its rename;
  // where no unnamed file can be named here, it is made again named.
  int linked = withFreeTempName(save.temp, [&](const char* free) {
    return linkUnnamed(save.made, save.target, free);
  });
  if (linked == 0) {
    save.named = true;
    return true;
  }
  return errno == ENOENT && remakeNamed();
}

bool lockSave() {
  // A first save has no file to lock: its new file takes only a free name.
  if (isFirstSave()) return true;
  // Never waits: a run stopped while it holds the lock must not hold up
  // another, which fails at once.
  int locked;
  while ((locked = flock(save.loaded, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return locked == 0;
}

bool loadedFileUnchanged() {
  struct stat now;
  if (isFirstSave()) {
    return fstatat(save.target, save.name, &now, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  }
  // The name leads, through the links as they are now, to the very file
  // taken, which is still under its own name where the rename puts the new
  // file; a second save that took the file before another's rename finds
  // the name leading to that one's file.
  char name[NAME_MAX + 1];
  copyName(name, sizeof name, foundName);
  int at = save.folder;
  bool same = followLinks(&at, name, &now) && isSameFile(now, loadedFile);
  if (at != save.folder) close(at);
  same = same && fstatat(save.target, save.name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         isSameFile(now, loadedFile);
  struct stat held;
  if (!same || fstat(save.loaded, &held) != 0 || !hasWriteBit(held) ||
      !holdsLoadedBytes(save.loaded, held)) {
    return false;
  }
  // A link made since would keep the old settings after a rename.
  if (held.st_nlink > 1) save.inPlace = true;
  return true;
}

Placed putNewFile() {
  if (!isFirstSave()) {
    if (save.inPlace) return Placed::kInPlace;
    if (renameat(save.target, save.temp, save.target, save.name) != 0) {
      // A sticky directory lets a file of another user be written but not
      // replaced; a file mounted onto the name (as a container gets it)
      // cannot be renamed over either.
      bool refused = errno == EACCES || errno == EPERM || errno == EBUSY;
      return refused ? Placed::kInPlace : Placed::kFailed;
    }
  } else if (save.direct) {
    return createInPlace() ? Placed::kSaved : Placed::kFailed;
  } else if (!save.named) {
    // A first save names the file itself, which never replaces anything.
    if (linkUnnamed(save.made, save.target, save.name) != 0) {
      if (errno != ENOENT) return Placed::kFailed;
      if (save.appendOnly) {
        dropNewFile();
        return createInPlace() ? Placed::kSaved : Placed::kFailed;
      }
      if (!remakeNamed() || renameNoReplace(save.target, save.temp, save.name) != 0) {
        return Placed::kFailed;
      }
    }
  } else if (renameNoReplace(save.target, save.temp, save.name) != 0) {
    return Placed::kFailed;
  }
  save.named = false;  // the temporary name is gone with the rename
  syncFolder(save.target);
  save.saved = save.made;
  return Placed::kSaved;
}

bool rewriteLoadedFile(const unsigned char image[kEnvFileSize]) {
  if (!rewriteInPlace(save.loaded, image)) return false;
  save.saved = save.loaded;
  return true;
}

void endSave(bool saved, const unsigned char image[kEnvFileSize]) {
  if (saved) {
    if (isFirstSave()) copyName(foundName, sizeof foundName, save.name);
    rememberSaved(save.saved, image);
  }
  dropNewFile();
  // The lock on the loaded file goes with the descriptor.
  if (save.loaded >= 0) close(save.loaded);
  if (save.target >= 0 && save.target != save.folder) close(save.target);
  if (save.folder >= 0) close(save.folder);
  save = SaveState{};
}

bool envFileIsReadOnly() { return loadFound == Found::kReadOnly; }
