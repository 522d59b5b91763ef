// The settings file under failing system calls. This binary is linked with
// --wrap for the calls that open, read, write, flush, close, name, rename and
// remove files, those that copy a file's owner, mode and extended
// attributes, and syscall (the directory read), so a test can make any one
// call of a load or a save fail, or act at it, and see what is left on disk.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "settings/env_file.h"
#include "settings/env_settings.h"
#include "tests/sample_files.h"
#include "tests/test_files.h"

namespace {

// What the wrappers do while a test has armed them.
struct Faults {
  bool armed = false;
  // "open", "open-dir", "open-folder", "create", "create-unnamed", "read",
  // "getdents64", "close-dir", ... in order
  std::vector<std::string> calls;
  std::vector<int> createModes;  // the mode of each "create" and "create-unnamed"
  int failAt = -1;  // the index in calls that fails
  int error = EIO;
  std::string alwaysFails;  // every call of this name fails, with alwaysFailsError
  int alwaysFailsError = EOPNOTSUPP;
  std::map<std::string, int> refused;  // every call of these names fails, with its error
  std::string actAt;  // before the first call of this name, act runs
  std::function<void()> act;
  int getdentsAfterZELK_ENV = -1;  // calls after one that gave an exact ZELK.ENV
  std::string unlisted;      // an attribute that flistxattr leaves out, as ntfs-3g does the ACL
  std::string givenAtCreation;  // a user attribute that every file made gets, as an ACL may
  std::function<void(const std::string&)> everyCall;  // runs before each call from the first on
  size_t writeLimit = 0;     // when not 0, a write takes at most this many bytes
  size_t readLimit = 0;      // when not 0, a read gives at most this many bytes
  long readFailsAfter = -1;  // when not -1, reads fail once this many bytes were read
  int lockError = 0;  // when not 0, every flock fails with it (not recorded among the calls)
  long bytesRead = 0;
};

Faults faults;

// Records the call; true when it is the one to fail, with errno set.
bool failsNow(const char* name) {
  if (!faults.armed) return false;
  faults.calls.push_back(name);
  if (faults.everyCall) faults.everyCall(name);
  if (faults.act && faults.actAt == name) {
    std::function<void()> act = faults.act;
    faults.act = nullptr;
    act();
  }
  if (faults.alwaysFails == name) {
    errno = faults.alwaysFailsError;
    return true;
  }
  auto refusal = faults.refused.find(name);
  if (refusal != faults.refused.end()) {
    errno = refusal->second;
    return true;
  }
  if (static_cast<int>(faults.calls.size()) - 1 != faults.failAt) return false;
  errno = faults.error;
  return true;
}

const char* openCallName(int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE) return "create-unnamed";
  if (flags & O_CREAT) return "create";
  if (flags & O_PATH) return "open-folder";
  return flags & O_DIRECTORY ? "open-dir" : "open";
}

// Whether a directory read gave the entry ZELK.ENV.
bool listsZELK_ENV(const char* buffer, long got) {
  for (long at = 0; at < got;) {
    const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
    if (strcmp(entry->d_name, "ZELK.ENV") == 0) return true;
    at += entry->d_reclen;
  }
  return false;
}

bool isDirectory(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_openat(int folder, const char* path, int flags, ...);
int __real_fstatat(int folder, const char* path, struct stat* status, int flags);
ssize_t __real_readlinkat(int folder, const char* path, char* buf, size_t size);
int __real_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
int __real_renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags);
int __real_unlinkat(int folder, const char* path, int flags);
ssize_t __real_read(int fd, void* buf, size_t count);
ssize_t __real_write(int fd, const void* buf, size_t count);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_rename(const char* from, const char* to);
int __real_fchown(int fd, uid_t owner, gid_t group);
int __real_fchmod(int fd, mode_t mode);
ssize_t __real_flistxattr(int fd, char* list, size_t size);
ssize_t __real_fgetxattr(int fd, const char* name, void* value, size_t size);
int __real_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags);
int __real_fremovexattr(int fd, const char* name);
long __real_syscall(long number, ...);
int __real_flock(int fd, int operation);

int __wrap_flock(int fd, int operation) {
  if (faults.armed && faults.lockError != 0) {
    errno = faults.lockError;
    return -1;
  }
  return __real_flock(fd, operation);
}

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (failsNow(openCallName(flags))) return -1;
  if (faults.armed && (flags & O_CREAT)) faults.createModes.push_back(mode);
  return __real_open(path, flags, mode);
}

int __wrap_openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
    if (faults.armed) faults.createModes.push_back(mode);
  }
  if (failsNow(openCallName(flags))) return -1;
  int fd = __real_openat(folder, path, flags, mode);
  bool made = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  if (fd >= 0 && made && faults.armed && !faults.givenAtCreation.empty()) {
    __real_fsetxattr(fd, faults.givenAtCreation.c_str(), "given", 5, 0);
  }
  return fd;
}

int __wrap_fstatat(int folder, const char* path, struct stat* status, int flags) {
  return failsNow("fstatat") ? -1 : __real_fstatat(folder, path, status, flags);
}

ssize_t __wrap_readlinkat(int folder, const char* path, char* buf, size_t size) {
  return failsNow("readlinkat") ? -1 : __real_readlinkat(folder, path, buf, size);
}

int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return failsNow("link") ? -1 : __real_linkat(fromFolder, from, toFolder, to, flags);
}

int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  return failsNow("rename") ? -1 : __real_renameat(fromFolder, from, toFolder, to);
}

int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags) {
  return failsNow("rename-noreplace") ? -1
                                      : __real_renameat2(fromFolder, from, toFolder, to, flags);
}

int __wrap_unlinkat(int folder, const char* path, int flags) {
  return failsNow("unlink") ? -1 : __real_unlinkat(folder, path, flags);
}

ssize_t __wrap_read(int fd, void* buf, size_t count) {
  if (failsNow("read")) return -1;
  if (!faults.armed) return __real_read(fd, buf, count);
  if (faults.readLimit) count = std::min(count, faults.readLimit);
  if (faults.readFailsAfter >= 0) {
    long left = faults.readFailsAfter - faults.bytesRead;
    if (left <= 0) {
      errno = EIO;
      return -1;
    }
    count = std::min(count, static_cast<size_t>(left));
  }
  ssize_t got = __real_read(fd, buf, count);
  if (got > 0) faults.bytesRead += got;
  return got;
}

ssize_t __wrap_write(int fd, const void* buf, size_t count) {
  if (failsNow("write")) return -1;
  if (faults.armed && faults.writeLimit) count = std::min(count, faults.writeLimit);
  return __real_write(fd, buf, count);
}

int __wrap_fsync(int fd) { return failsNow("fsync") ? -1 : __real_fsync(fd); }

int __wrap_close(int fd) {
  if (!failsNow(faults.armed && isDirectory(fd) ? "close-dir" : "close")) return __real_close(fd);
  __real_close(fd);  // as on Linux: the descriptor is gone even when close fails
  return -1;
}

int __wrap_rename(const char* from, const char* to) {
  return failsNow("rename") ? -1 : __real_rename(from, to);
}

int __wrap_fchown(int fd, uid_t owner, gid_t group) {
  return failsNow("fchown") ? -1 : __real_fchown(fd, owner, group);
}

int __wrap_fchmod(int fd, mode_t mode) { return failsNow("fchmod") ? -1 : __real_fchmod(fd, mode); }

ssize_t __wrap_flistxattr(int fd, char* list, size_t size) {
  if (failsNow("flistxattr")) return -1;
  ssize_t length = __real_flistxattr(fd, list, size);
  if (!faults.armed || faults.unlisted.empty() || length <= 0 || !list) return length;
  std::string kept;
  for (const char* name = list; name < list + length; name += strlen(name) + 1) {
    if (name != faults.unlisted) kept.append(name, strlen(name) + 1);
  }
  memcpy(list, kept.data(), kept.size());
  return static_cast<ssize_t>(kept.size());
}

ssize_t __wrap_fgetxattr(int fd, const char* name, void* value, size_t size) {
  return failsNow("fgetxattr") ? -1 : __real_fgetxattr(fd, name, value, size);
}

int __wrap_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return failsNow("fsetxattr") ? -1 : __real_fsetxattr(fd, name, value, size, flags);
}

int __wrap_fremovexattr(int fd, const char* name) {
  return failsNow("fremovexattr") ? -1 : __real_fremovexattr(fd, name);
}

// The settings code makes one system call this way, getdents64, with three
// arguments.
long __wrap_syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long fd = va_arg(args, long);
  void* buffer = va_arg(args, void*);
  long size = va_arg(args, long);
  va_end(args);
  if (number != SYS_getdents64) return __real_syscall(number, fd, buffer, size);
  if (failsNow("getdents64")) return -1;
  if (faults.armed && faults.getdentsAfterZELK_ENV >= 0) ++faults.getdentsAfterZELK_ENV;
  long got = __real_syscall(number, fd, buffer, size);
  if (faults.armed && got > 0 && listsZELK_ENV(static_cast<const char*>(buffer), got)) {
    faults.getdentsAfterZELK_ENV = 0;
  }
  return got;
}
}  // extern "C"

namespace {

const std::string kOldFile = workedExampleFile();
const std::string kNewFile = withRecord(workedExampleFile(), 0, "0280x=base addr");

class EnvFileFaultTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    faults = Faults();
    EnvSettings = EnvSettingsRecord{};
  }
  void TearDown() override {
    faults = Faults();
    TempFolderTest::TearDown();
  }

  // Loads whatever is there, as the program does at start, then saves the
  // settings of kNewFile with the wrappers armed, failing the call at index
  // failAt (-1: none).
  int saveFailingAt(int failAt, int error = EIO) {
    loadEnvFile(EnvSettings.dataPath, &EnvSettings.baseAddr, &EnvSettings.intVect);
    EnvSettings = EnvSettingsRecord{};
    strcpy(EnvSettings.dataPath, "C:\\MOVES\\*.*");
    EnvSettings.baseAddr = 0x280;
    EnvSettings.intVect = 0x0D;
    EnvSettings.jogOutAddr = 0x378;
    EnvSettings.bitPolarity = -1;
    faults.calls.clear();
    faults.createModes.clear();
    faults.failAt = failAt;
    faults.error = error;
    faults.armed = true;
    int result = saveEnvFile(EnvSettings.dataPath, EnvSettings.baseAddr, EnvSettings.intVect);
    faults.armed = false;
    return result;
  }

  // The calls of a save that nothing disturbs.
  std::vector<std::string> callsOfASave() {
    EXPECT_EQ(1, saveFailingAt(-1));
    return faults.calls;
  }

  int load() {
    faults.calls.clear();
    faults.bytesRead = 0;
    faults.armed = true;
    int result = loadEnvFile(EnvSettings.dataPath, &EnvSettings.baseAddr, &EnvSettings.intVect);
    faults.armed = false;
    return result;
  }
};

// Closing a folder read only to sync it, or to look for files left by a
// killed save, changes nothing for the save.
bool isHarmlessCall(const std::string& call) {
  return call == "open-dir" || call == "getdents64" || call == "close-dir";
}

// Where the new file cannot be given all of the old one's attributes, the old
// one is rewritten in place.
bool isAttributeCall(const std::string& call) {
  return call == "fchown" || call == "fchmod" || call == "flistxattr" || call == "fgetxattr" ||
         call == "fsetxattr" || call == "fremovexattr";
}

// A file system without unnamed files, on which a save makes a named one.
constexpr const char* kNoUnnamedFiles = "create-unnamed";

constexpr const char* kAttribute = "user.zelk-test";
constexpr const char* kGivenAttribute = "user.zelk-given";

// The file's attribute, or "" when it has none.
std::string attributeOf(const char* path, const char* attribute = kAttribute) {
  char value[64];
  ssize_t size = getxattr(path, attribute, value, sizeof value);
  return size < 0 ? std::string() : std::string(value, size);
}

int indexOf(const std::vector<std::string>& calls, const char* call) {
  return static_cast<int>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

// Up to the rename that puts the new file in place, a failing step either
// leaves the old file as it was, or, where only the attributes could not be
// copied, rewrites it in place; never a temporary file. The mode and the
// attributes are always the old file's: none that the new file was given at
// its making stays. After the rename, the new file is in place and the save
// has succeeded whatever follows. The same with a named new file.
TEST_F(EnvFileFaultTest, AFailureAtAnyStepLeavesTheOldFileWhole) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    faults = Faults();
    if (!unnamed) faults.alwaysFails = kNoUnnamedFiles;
    faults.givenAtCreation = kGivenAttribute;
    writeFileBytes("ZELK.ENV", kOldFile);
    ASSERT_EQ(0, chmod("ZELK.ENV", 0640));
    bool withAttribute = setxattr("ZELK.ENV", kAttribute, "kept", 4, 0) == 0;
    if (!withAttribute) std::cout << "NOTE: no user attributes here; copied ones go untested\n";
    std::vector<std::string> calls = callsOfASave();
    int renamed = indexOf(calls, "rename");
    ASSERT_LT(renamed, static_cast<int>(calls.size()));
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
      if (!unnamed && calls[i] == kNoUnnamedFiles) continue;
      SCOPED_TRACE(std::to_string(i) + ": " + calls[i]);
      writeFileBytes("ZELK.ENV", kOldFile);
      struct stat before;
      ASSERT_EQ(0, stat("ZELK.ENV", &before));
      bool replaced = i > renamed || isHarmlessCall(calls[i]);
      bool rewritten = i < renamed && isAttributeCall(calls[i]);
      EXPECT_EQ(replaced || rewritten ? 1 : 0, saveFailingAt(i));
      EXPECT_EQ(replaced || rewritten ? kNewFile : kOldFile, readFileBytes("ZELK.ENV"));
      EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries("."));
      struct stat after;
      ASSERT_EQ(0, stat("ZELK.ENV", &after));
      EXPECT_EQ(replaced, before.st_ino != after.st_ino);
      EXPECT_EQ(0640u, after.st_mode & 07777);
      EXPECT_EQ(withAttribute ? "kept" : "", attributeOf("ZELK.ENV"));
      EXPECT_EQ("", attributeOf("ZELK.ENV", kGivenAttribute));
    }
  }
}

// Nobody but the saver can ever open the new file: it is unnamed, or named
// with permission bits for its owner alone (who may change them anyway),
// until it has the old file's owner, mode and attributes and all its bytes;
// only then does it get a name. The mode comes after the extended
// attributes, so that an ACL that the folder's default gave the new file
// lets nobody in meanwhile (as root, NobodyTheOldFileShutsOutCanOpenTheNewOne
// tries that).
TEST_F(EnvFileFaultTest, TheNewFileIsNamedOnlyOnceItIsWhole) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    faults = Faults();
    if (!unnamed) faults.alwaysFails = kNoUnnamedFiles;
    writeFileBytes("ZELK.ENV", kOldFile);
    ASSERT_EQ(0, chmod("ZELK.ENV", 0600));
    std::vector<std::string> calls = callsOfASave();
    int created = indexOf(calls, unnamed ? kNoUnnamedFiles : "create");
    ASSERT_LT(created, static_cast<int>(calls.size()));
    ASSERT_EQ(unnamed ? 1u : 2u, faults.createModes.size());
    EXPECT_EQ(0600, faults.createModes.back());
    int named = unnamed ? indexOf(calls, "link") : indexOf(calls, "rename");
    ASSERT_LT(named, static_cast<int>(calls.size()));
    for (const char* step : {"fchown", "fchmod", "write", "fsync"}) {
      int at = indexOf(calls, step);
      EXPECT_LT(created, at) << step;
      EXPECT_LT(at, named) << step;
    }
    for (int i = indexOf(calls, "fchmod"); i < named; ++i) {
      EXPECT_EQ(std::string::npos, calls[i].find("xattr")) << i << ": " << calls[i];
    }
    struct stat saved;
    ASSERT_EQ(0, stat("ZELK.ENV", &saved));
    EXPECT_EQ(0600u, saved.st_mode & 07777);
  }
}

// The file systems that a save meets: unnamed files, or only named ones, or
// neither a rename that never replaces nor hard links (exFAT through FUSE).
enum class FileSystem { kUnnamedFiles, kNamedFiles, kNoLinks };

void pretendFileSystem(FileSystem system) {
  if (system != FileSystem::kUnnamedFiles) faults.alwaysFails = kNoUnnamedFiles;
  if (system == FileSystem::kNoLinks) faults.refused = {{"rename-noreplace", EINVAL}, {"link", EPERM}};
}

const char* fileSystemName(FileSystem system) {
  return system == FileSystem::kUnnamedFiles ? "unnamed new file"
         : system == FileSystem::kNamedFiles ? "named new file"
                                             : "neither renameat2 nor links";
}

// A first save makes its file under a name that is free, and fails rather
// than take the place of whatever took the name during the save, on every
// file system; where it has neither renameat2 nor links, it still saves.
TEST_F(EnvFileFaultTest, AFirstSaveNeverReplacesANameThatAppeared) {
  struct Case {
    const char* name;
    std::function<void()> appear;
  };
  const Case cases[] = {
      {"a pipe", [] { ASSERT_EQ(0, mkfifo("ZELK.ENV", 0666)); }},
      {"a link", [] { ASSERT_EQ(0, symlink("elsewhere", "ZELK.ENV")); }},
      {"a file", [] { writeFileBytes("ZELK.ENV", "another's"); }},
  };
  for (FileSystem system :
       {FileSystem::kUnnamedFiles, FileSystem::kNamedFiles, FileSystem::kNoLinks}) {
    faults = Faults();
    pretendFileSystem(system);
    mode_t mask = umask(027);
    EXPECT_EQ(1, saveFailingAt(-1)) << fileSystemName(system);
    umask(mask);
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries("."));
    EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
    struct stat made;
    ASSERT_EQ(0, stat("ZELK.ENV", &made));
    EXPECT_EQ(0640u, made.st_mode & 07777);
    unlink("ZELK.ENV");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + fileSystemName(system));
      faults = Faults();
      pretendFileSystem(system);
      faults.actAt = "fsync";
      faults.act = c.appear;
      EXPECT_EQ(0, saveFailingAt(-1));
      EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries("."));
      struct stat status;
      ASSERT_EQ(0, lstat("ZELK.ENV", &status));
      if (S_ISREG(status.st_mode)) {
        EXPECT_EQ("another's", readFileBytes("ZELK.ENV"));
      }
      unlink("ZELK.ENV");
    }
  }
  // With renameat2 missing, a link that never replaces does its work.
  faults = Faults();
  faults.alwaysFails = kNoUnnamedFiles;
  faults.actAt = "rename-noreplace";
  faults.act = [] {
    faults.alwaysFails = "rename-noreplace";
    faults.alwaysFailsError = ENOSYS;
  };
  EXPECT_EQ(1, saveFailingAt(-1));
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries("."));
  EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
}

TEST_F(EnvFileFaultTest, AFailedFirstSaveLeavesNoFile) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    faults = Faults();
    if (!unnamed) faults.alwaysFails = kNoUnnamedFiles;
    mode_t mask = umask(027);
    std::vector<std::string> calls = callsOfASave();
    umask(mask);
    struct stat made;
    ASSERT_EQ(0, stat("ZELK.ENV", &made));
    EXPECT_EQ(0640u, made.st_mode & 07777);  // as any new file: 0666 less the umask
    int named = indexOf(calls, unnamed ? "link" : "rename-noreplace");
    ASSERT_LT(named, static_cast<int>(calls.size()));
    for (int i = 0; i <= named; ++i) {
      if (!unnamed && calls[i] == kNoUnnamedFiles) continue;
      SCOPED_TRACE(std::to_string(i) + ": " + calls[i]);
      unlink("ZELK.ENV");
      bool saved = isHarmlessCall(calls[i]);
      EXPECT_EQ(saved ? 1 : 0, saveFailingAt(i));
      EXPECT_EQ(saved ? std::vector<std::string>{"ZELK.ENV"} : std::vector<std::string>{},
                directoryEntries("."));
    }
    unlink("ZELK.ENV");
  }
}

// What a killed save may leave beside ZELK.ENV (its new file, under the
// temporary name) is removed by the next save, whichever way that one
// saves; anything else stays: a file of the operator's under a name of that
// pattern, a link, a folder, another user's file, and the file of a save
// that lives, which holds a lock on it.
TEST_F(EnvFileFaultTest, ASaveRemovesOnlyWhatKilledSavesSurelyLeft) {
  struct Entry {
    const char* name;
    enum Kind { kEmpty, kImage, kOperatorsText, kLocked, kLink, kFolder, kOtherUsers } kind;
    bool removed;
  };
  const Entry entries[] = {
      {"Z0000001.NEW", Entry::kEmpty, true},
      {"Z0000002.NEW", Entry::kImage, true},
      {"Z0000003.NEW", Entry::kLocked, false},
      {"Z1234567.NEW", Entry::kOperatorsText, false},
      {"Z0000005.NEW", Entry::kLink, false},
      {"Z0000006.NEW", Entry::kFolder, false},
      {"Z0000007.NEW", Entry::kOtherUsers, false},
      {"Z123.NEW", Entry::kImage, false},
      {"~0readme", Entry::kEmpty, false},
  };
  enum class Path { kUnnamed, kNamed, kInPlace };
  for (Path path : {Path::kUnnamed, Path::kNamed, Path::kInPlace}) {
    SCOPED_TRACE(path == Path::kUnnamed ? "unnamed new file"
                 : path == Path::kNamed ? "named new file"
                                        : "rewritten in place");
    faults = Faults();
    if (path == Path::kNamed) faults.alwaysFails = kNoUnnamedFiles;
    writeFileBytes("ZELK.ENV", kOldFile);
    if (path == Path::kInPlace) {
      ASSERT_EQ(0, link("ZELK.ENV", "shared.env"));
    }
    writeFileBytes("target", "the operator's");
    std::vector<int> held;
    std::vector<std::string> kept = {"ZELK.ENV", "target"};
    if (path == Path::kInPlace) kept.push_back("shared.env");
    for (const Entry& e : entries) {
      switch (e.kind) {
        case Entry::kEmpty: writeFileBytes(e.name, ""); break;
        case Entry::kImage: writeFileBytes(e.name, kOldFile); break;
        case Entry::kOperatorsText: writeFileBytes(e.name, "my notes"); break;
        case Entry::kLocked:
          writeFileBytes(e.name, kOldFile);
          held.push_back(open(e.name, O_RDWR));
          ASSERT_EQ(0, flock(held.back(), LOCK_EX));
          break;
        case Entry::kLink: ASSERT_EQ(0, symlink("target", e.name)); break;
        case Entry::kFolder: ASSERT_EQ(0, mkdir(e.name, 0755)); break;
        case Entry::kOtherUsers:
          if (geteuid() != 0) continue;  // only root may give a file away
          writeFileBytes(e.name, kOldFile);
          ASSERT_EQ(0, chown(e.name, 65533, 65533));
          break;
      }
      if (!e.removed) kept.push_back(e.name);
    }
    EXPECT_EQ(1, saveFailingAt(-1));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, directoryEntries("."));
    EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
    EXPECT_EQ("the operator's", readFileBytes("target"));
    for (int fd : held) close(fd);
    emptyFolder();
  }
}

// A first save on a file system without renameat2 links its file to the
// name and unlinks the temporary one; killed between the two, it leaves
// ZELK.ENV with a second link. The next save removes that link and replaces
// the file, rather than take it for a link of the operator's and rewrite it
// in place for ever.
TEST_F(EnvFileFaultTest, ASaveRemovesTheSecondLinkAKilledFirstSaveLeft) {
  writeFileBytes("ZELK.ENV", kOldFile);
  ASSERT_EQ(0, link("ZELK.ENV", "Z0000042.NEW"));
  struct stat before;
  ASSERT_EQ(0, stat("ZELK.ENV", &before));
  EXPECT_EQ(1, saveFailingAt(-1));
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries("."));
  EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
  struct stat after;
  ASSERT_EQ(0, stat("ZELK.ENV", &after));
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(1u, after.st_nlink);
}

// Another user of the folder cannot foretell the temporary names: made in
// advance, the names a save once took from its process id on stop nothing.
TEST_F(EnvFileFaultTest, TemporaryNamesCannotBeTakenInAdvance) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    faults = Faults();
    if (!unnamed) faults.alwaysFails = kNoUnnamedFiles;
    writeFileBytes("ZELK.ENV", kOldFile);
    std::vector<std::string> kept = {"ZELK.ENV"};
    for (int i = 0; i < 200; ++i) {
      char taken[32];
      snprintf(taken, sizeof taken, "Z%07d.NEW", static_cast<int>((getpid() + i) % 10000000));
      writeFileBytes(taken, "someone else's");
      kept.push_back(taken);
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(1, saveFailingAt(-1));
    EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
    EXPECT_EQ(kept, directoryEntries("."));
    for (const std::string& name : kept) unlink(name.c_str());
  }
}

// Where the temporary name is taken (by anyone who may write the folder),
// the save takes the next one and leaves that file alone.
TEST_F(EnvFileFaultTest, ATakenTemporaryNameIsPassedOver) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    faults = Faults();
    if (!unnamed) faults.alwaysFails = kNoUnnamedFiles;
    writeFileBytes("ZELK.ENV", kOldFile);
    char taken[32];
    snprintf(taken, sizeof taken, "Z%07d.NEW", static_cast<int>(getpid() % 10000000));
    writeFileBytes(taken, "someone else's");
    EXPECT_EQ(1, saveFailingAt(-1));
    EXPECT_EQ((std::vector<std::string>{taken, "ZELK.ENV"}), directoryEntries("."));
    EXPECT_EQ("someone else's", readFileBytes(taken));
    EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
    unlink(taken);
  }
}

// A file system that takes no lock (NFS without its lock manager) fails
// every save, which leaves the old file as it was and nothing beside it;
// so does a first save there.
TEST_F(EnvFileFaultTest, ASaveWhereNoLockIsTakenFailsAndLeavesNothing) {
  for (bool firstSave : {false, true}) {
    for (bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(firstSave ? "first save" : "over the old file") +
                   (unnamed ? ", unnamed new file" : ", named new file"));
      faults = Faults();
      if (!unnamed) faults.alwaysFails = kNoUnnamedFiles;
      if (!firstSave) writeFileBytes("ZELK.ENV", kOldFile);
      faults.lockError = ENOLCK;
      EXPECT_EQ(0, saveFailingAt(-1));
      EXPECT_EQ(firstSave ? std::vector<std::string>{} : std::vector<std::string>{"ZELK.ENV"},
                directoryEntries("."));
      if (!firstSave) {
        EXPECT_EQ(kOldFile, readFileBytes("ZELK.ENV"));
      }
      unlink("ZELK.ENV");
    }
  }
}

// Only where the directory may not be written (or lies on a read-only
// mount, while the file, open for writing, does not), or refuses the rename
// (as a sticky one does for a file of another user), is the file rewritten
// where it stands; a disk that is full or failing leaves it alone.
TEST_F(EnvFileFaultTest, RewritesInPlaceOnlyWhereTheDirectoryRefuses) {
  struct Case {
    const char* step;
    int error;
    int result;
  };
  const Case cases[] = {
      {kNoUnnamedFiles, EACCES, 1}, {kNoUnnamedFiles, EPERM, 1}, {kNoUnnamedFiles, ENOSPC, 0},
      {kNoUnnamedFiles, EROFS, 1},  {kNoUnnamedFiles, EIO, 0},   {kNoUnnamedFiles, EDQUOT, 0},
      {"rename", EACCES, 1},        {"rename", EPERM, 1},        {"rename", EIO, 0},
      {"rename", ENOSPC, 0},        {"rename", EXDEV, 0},
  };
  writeFileBytes("ZELK.ENV", kOldFile);
  std::vector<std::string> calls = callsOfASave();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + ": " + strerror(c.error));
    int step = indexOf(calls, c.step);
    ASSERT_LT(step, static_cast<int>(calls.size()));
    writeFileBytes("ZELK.ENV", kOldFile + "tail");
    struct stat before;
    ASSERT_EQ(0, stat("ZELK.ENV", &before));
    EXPECT_EQ(c.result, saveFailingAt(step, c.error));
    EXPECT_EQ(c.result ? kNewFile : kOldFile + "tail", readFileBytes("ZELK.ENV"));
    struct stat after;
    ASSERT_EQ(0, stat("ZELK.ENV", &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries("."));
  }
}

// In place there is no old file to fall back on, but the failure is told;
// the bytes are on the disk before the save says they are in.
TEST_F(EnvFileFaultTest, AFailedRewriteInPlaceIsReported) {
  writeFileBytes("ZELK.ENV", kOldFile);
  ASSERT_EQ(0, link("ZELK.ENV", "other.env"));
  std::vector<std::string> calls = callsOfASave();
  EXPECT_EQ(kNewFile, readFileBytes("other.env"));
  EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "rename"));
  auto lastWrite = std::find(calls.rbegin(), calls.rend(), "write").base();
  EXPECT_NE(calls.end(), std::find(lastWrite, calls.end(), "fsync"));
  int checked = 0;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    if (calls[i] != "write" && calls[i] != "fsync" && calls[i] != "open-folder" &&
        calls[i] != "fstatat") {
      continue;
    }
    SCOPED_TRACE(std::to_string(i) + ": " + calls[i]);
    ++checked;
    EXPECT_EQ(0, saveFailingAt(i));
    EXPECT_EQ((std::vector<std::string>{"ZELK.ENV", "other.env"}), directoryEntries("."));
  }
  EXPECT_GE(checked, 4);
}

// The getdents64 calls that one listing of the current folder takes.
long callsToListTheFolder() {
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  alignas(8) char buffer[4096];
  long calls = 1;
  while (syscall(SYS_getdents64, fd, buffer, sizeof buffer) > 0) ++calls;
  close(fd);
  return calls;
}

// The lookup stops at an exact ZELK.ENV, which no other spelling comes
// before, however large the folder; a save's sweep for the leftovers of
// killed saves looks up the names the load saw and lists only the part of
// the folder that the load did not read, whether it renames or rewrites in
// place: no entry is read twice, and where the load listed the whole folder
// (the file spelled otherwise, or none) the save lists nothing. Leftovers on
// either side of ZELK.ENV go all the same.
TEST_F(EnvFileFaultTest, NoEntryOfTheFolderIsReadTwice) {
  for (int i = 0; i < 3000; ++i) writeFileBytes("other-" + std::to_string(i), "");
  writeFileBytes("ZELK.ENV", kOldFile);
  for (int i = 3000; i < 6000; ++i) writeFileBytes("other-" + std::to_string(i), "");
  auto leaveLeftovers = [] {
    for (int i = 0; i < 10; ++i) writeFileBytes("Z000000" + std::to_string(i) + ".NEW", "");
  };
  auto getdents = [](const std::vector<std::string>& calls) {
    return std::count(calls.begin(), calls.end(), "getdents64");
  };
  auto hasLeftovers = [] {
    std::vector<std::string> names = directoryEntries(".");
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.find(".NEW") != name.npos; });
  };
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "renamed");
    if (inPlace) {
      ASSERT_EQ(0, link("ZELK.ENV", "shared.env"));
    }
    leaveLeftovers();
    ASSERT_EQ(1, load());
    EXPECT_EQ(0, faults.getdentsAfterZELK_ENV);
    long loaded = getdents(faults.calls);
    long saved = getdents(callsOfASave());
    EXPECT_LE(loaded + saved, callsToListTheFolder() + 1);
    EXPECT_FALSE(hasLeftovers());
  }
  unlink("shared.env");
  ASSERT_EQ(0, rename("ZELK.ENV", "zelk.env"));
  leaveLeftovers();
  EXPECT_EQ(0, getdents(callsOfASave()));
  EXPECT_EQ(kNewFile, readFileBytes("zelk.env"));
  EXPECT_FALSE(hasLeftovers());
  unlink("zelk.env");
  leaveLeftovers();
  EXPECT_EQ(0, getdents(callsOfASave()));
  EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
  EXPECT_FALSE(hasLeftovers());
}

// Each link of a chain is read from its own folder, as the kernel would: the
// save replaces the file at its end, beside it, and leaves the links alone.
TEST_F(EnvFileFaultTest, ASaveFollowsAChainOfLinks) {
  ASSERT_EQ(0, mkdir("a", 0755));
  ASSERT_EQ(0, mkdir("a/b", 0755));
  writeFileBytes("a/b/settings", kOldFile);
  ASSERT_EQ(0, symlink("b/settings", "a/link"));
  ASSERT_EQ(0, symlink((directory + "/a/link").c_str(), "middle"));
  ASSERT_EQ(0, symlink("middle", "ZELK.ENV"));
  EXPECT_EQ(1, saveFailingAt(-1));
  EXPECT_EQ(kNewFile, readFileBytes("a/b/settings"));
  EXPECT_EQ((std::vector<std::string>{"ZELK.ENV", "a", "middle"}), directoryEntries("."));
  EXPECT_EQ((std::vector<std::string>{"b", "link"}), directoryEntries("a"));
  EXPECT_EQ(std::vector<std::string>{"settings"}, directoryEntries("a/b"));
  // Walked at the take and again at the compare.
  EXPECT_EQ(6, std::count(faults.calls.begin(), faults.calls.end(), "readlinkat"));
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The file's ACL as the kernel keeps it, or "" when it has none.
std::string accessAclOf(const char* path) {
  char value[256];
  ssize_t size = getxattr(path, kAccessAcl, value, sizeof value);
  return size < 0 ? std::string() : std::string(value, size);
}

bool setAcl(const std::string& options, const std::string& path) {
  return system(("setfacl " + options + " -- '" + path + "' 2>/dev/null").c_str()) == 0;
}

// Where the file system does not list the ACL among the extended attributes
// (ntfs-3g), it is still taken over by name; and the new file never keeps
// the one the folder's default ACL gave it.
TEST_F(EnvFileFaultTest, TheAclIsKeptWhereTheFileSystemDoesNotListIt) {
  if (system("command -v setfacl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "SKIPPED: setfacl is missing (Debian package acl)";
  }
  for (bool withAcl : {true, false}) {
    SCOPED_TRACE(withAcl ? "the file has an ACL" : "the file has none");
    faults = Faults();
    faults.unlisted = kAccessAcl;
    writeFileBytes("ZELK.ENV", kOldFile);
    ASSERT_EQ(0, chmod("ZELK.ENV", 0640));
    if ((withAcl && !setAcl("-m u:65533:rw-", "ZELK.ENV")) || !setAcl("-d -m u:65532:rwx", ".")) {
      GTEST_SKIP() << "SKIPPED: the file system here takes no ACL";
    }
    std::string before = accessAclOf("ZELK.ENV");
    ASSERT_EQ(withAcl, !before.empty());
    struct stat old;
    ASSERT_EQ(0, stat("ZELK.ENV", &old));
    EXPECT_EQ(1, saveFailingAt(-1));
    EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
    EXPECT_EQ(before, accessAclOf("ZELK.ENV"));
    struct stat saved;
    ASSERT_EQ(0, stat("ZELK.ENV", &saved));
    EXPECT_EQ(old.st_mode, saved.st_mode);
    EXPECT_NE(old.st_ino, saved.st_ino);
    ASSERT_TRUE(setAcl("-b", "."));
    unlink("ZELK.ENV");
  }
}

// A first save's file gets what any file made in the folder with 0666 gets,
// whether the file system has unnamed files or not: where the folder has a
// default ACL, that ACL (and the umask does not count), else 0666 less the
// umask. A file made there the usual way is the yardstick.
TEST_F(EnvFileFaultTest, AFirstSaveGetsWhatAnyNewFileThereGets) {
  if (system("command -v setfacl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "SKIPPED: setfacl is missing (Debian package acl)";
  }
  for (bool withDefaultAcl : {true, false}) {
    for (bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(withDefaultAcl ? "a default ACL" : "no default ACL") +
                   (unnamed ? ", unnamed new file" : ", named new file"));
      faults = Faults();
      if (!unnamed) faults.alwaysFails = kNoUnnamedFiles;
      if (withDefaultAcl && !setAcl("-d -m u:65533:rw-,g::r-x,m::rwx", ".")) {
        GTEST_SKIP() << "SKIPPED: the file system here takes no ACL";
      }
      mode_t mask = umask(022);
      int fd = open("yardstick", O_WRONLY | O_CREAT | O_EXCL, 0666);
      close(fd);
      int saved = saveFailingAt(-1);
      umask(mask);
      EXPECT_EQ(1, saved);
      struct stat made, yardstick;
      ASSERT_EQ(0, stat("ZELK.ENV", &made));
      ASSERT_EQ(0, stat("yardstick", &yardstick));
      EXPECT_EQ(yardstick.st_mode & 07777, made.st_mode & 07777);
      EXPECT_EQ(accessAclOf("yardstick"), accessAclOf("ZELK.ENV"));
      EXPECT_EQ(withDefaultAcl, !accessAclOf("ZELK.ENV").empty());
      ASSERT_TRUE(setAcl("-b", "."));
      unlink("ZELK.ENV");
      unlink("yardstick");
    }
  }
}

// A user whom the old file shuts out, and whom the folder's default ACL
// would let in, can open the new file at no moment of the save: tried at
// every call the save makes, and afterwards.
TEST_F(EnvFileFaultTest, NobodyTheOldFileShutsOutCanOpenTheNewOne) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root, to try as another user";
  if (system("command -v setfacl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "SKIPPED: setfacl is missing (Debian package acl)";
  }
  ASSERT_EQ(0, chmod(directory.c_str(), 0755));
  for (int row = 0; row < 4; ++row) {
    bool unnamed = row % 2 == 0;
    bool listed = row < 2;
    SCOPED_TRACE(std::string(unnamed ? "unnamed new file" : "named new file") +
                 (listed ? "" : ", the ACL not listed"));
    faults = Faults();
    if (!unnamed) faults.alwaysFails = kNoUnnamedFiles;
    if (!listed) faults.unlisted = kAccessAcl;
    writeFileBytes("ZELK.ENV", kOldFile);
    ASSERT_EQ(0, chmod("ZELK.ENV", 0640));  // root's group only, and 65533 is not in it
    if (!setAcl("-d -m u:65533:rwx,m::rwx", ".")) {
      GTEST_SKIP() << "SKIPPED: the file system here takes no ACL";
    }
    // 1 where the other user opened any file of the folder; 2 where the
    // try itself failed.
    auto othersOpenAny = [&]() {
      pid_t other = fork();
      if (other == 0) {
        faults.armed = false;
        faults.everyCall = nullptr;
        if (setgroups(0, nullptr) != 0 || setgid(65533) != 0 || setuid(65533) != 0) _exit(2);
        for (const std::string& name : directoryEntries(directory)) {
          if (open((directory + "/" + name).c_str(), O_RDONLY) >= 0) _exit(1);
        }
        _exit(0);
      }
      int status = 0;
      waitpid(other, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    };
    std::vector<std::string> opened;
    faults.everyCall = [&](const std::string& call) {
      if (othersOpenAny() != 0) opened.push_back(call);
    };
    EXPECT_EQ(1, saveFailingAt(-1));
    faults.everyCall = nullptr;
    EXPECT_EQ(std::vector<std::string>{}, opened) << "opened before these calls";
    EXPECT_EQ(0, othersOpenAny()) << "opened after the save";
    EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
    ASSERT_TRUE(setAcl("-b", "."));
  }
}

// Whoever may write the folder can swap something else in under the name
// between the listing and the open: the load opens nothing but a regular
// file for reading, never a pipe or a device, directly or through a link.
TEST_F(EnvFileFaultTest, TheLoadOpensOnlyARegularFile) {
  struct Case {
    const char* name;
    std::function<void()> swapIn;
  };
  const Case cases[] = {
      {"a pipe", [] { ASSERT_EQ(0, mkfifo("ZELK.ENV", 0666)); }},
      {"a link to a pipe",
       [] {
         ASSERT_EQ(0, mkfifo("pipe", 0666));
         ASSERT_EQ(0, symlink("pipe", "ZELK.ENV"));
       }},
      {"a link to a device", [] { ASSERT_EQ(0, symlink("/dev/null", "ZELK.ENV")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faults = Faults();
    writeFileBytes("ZELK.ENV", kOldFile);
    faults.actAt = "close-dir";  // the listing has seen the file
    faults.act = [&] {
      ASSERT_EQ(0, unlink("ZELK.ENV"));
      c.swapIn();
    };
    EXPECT_EQ(0, load());
    int listed = indexOf(faults.calls, "close-dir");
    ASSERT_LT(listed, static_cast<int>(faults.calls.size()));
    for (size_t i = listed; i < faults.calls.size(); ++i) {
      EXPECT_NE("open", faults.calls[i]) << i;  // only handles (O_PATH) after the listing
    }
    EXPECT_EQ(0, saveFailingAt(-1));  // and the save replaces nothing
    emptyFolder();
  }
}

// A write may take fewer bytes than offered, or be interrupted: the save goes
// on until all 176 bytes are in.
TEST_F(EnvFileFaultTest, ShortAndInterruptedWritesStillWriteEveryByte) {
  writeFileBytes("ZELK.ENV", kOldFile);
  faults.writeLimit = 7;
  EXPECT_EQ(1, saveFailingAt(-1));
  EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
  std::vector<std::string> calls = faults.calls;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    if (calls[i] != "write") continue;
    SCOPED_TRACE(i);
    writeFileBytes("ZELK.ENV", kOldFile);
    EXPECT_EQ(1, saveFailingAt(i, EINTR));
    EXPECT_EQ(kNewFile, readFileBytes("ZELK.ENV"));
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries("."));
  }
}

// A file read in pieces, or interrupted, loads as a whole one; a read error
// ends the load where it happened.
TEST_F(EnvFileFaultTest, LoadStopsAtAReadError) {
  writeFileBytes("ZELK.ENV", withRecord(workedExampleFile(), 144, "03bcx=bitportad"));
  struct Case {
    long failsAfter;
    int result;
    int16_t jogOutAddr;
    int16_t bitPortAddr;
    int16_t bitPolarity;
  };
  const Case cases[] = {
      {-1, 1, 0x378, 0x3BC, -1},  {0, 0, 0x11, 0x22, 0x33},   {16, 0, 0x11, 0x22, 0x33},
      {127, 0, 0x11, 0x22, 0x33}, {128, 1, 0x11, 0x22, 0x33}, {144, 1, 0x378, 0, 0x33},
      {160, 1, 0x378, 0x3BC, -1}, {175, 1, 0x378, 0x3BC, -1},
  };
  for (size_t readLimit : {size_t{0}, size_t{16}, size_t{1}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.failsAfter) + " bytes, " + std::to_string(readLimit) +
                   " at a time");
      EnvSettings = EnvSettingsRecord{};
      EnvSettings.jogOutAddr = 0x11;
      EnvSettings.bitPortAddr = 0x22;
      EnvSettings.bitPolarity = 0x33;
      faults.readLimit = readLimit;
      faults.readFailsAfter = c.failsAfter;
      EXPECT_EQ(c.result, load());
      EXPECT_EQ(c.result ? 0x300 : 0, EnvSettings.baseAddr);
      EXPECT_EQ(c.jogOutAddr, EnvSettings.jogOutAddr);
      EXPECT_EQ(c.bitPortAddr, EnvSettings.bitPortAddr);
      EXPECT_EQ(c.bitPolarity, EnvSettings.bitPolarity);
    }
  }
  faults = Faults();
  load();
  int firstRead =
      static_cast<int>(std::find(faults.calls.begin(), faults.calls.end(), "read") -
                       faults.calls.begin());
  faults = Faults();
  faults.failAt = firstRead;
  faults.error = EINTR;
  EnvSettings = EnvSettingsRecord{};
  EXPECT_EQ(1, load());
  EXPECT_EQ("read", faults.calls.at(firstRead));
  EXPECT_EQ(0x3BC, EnvSettings.bitPortAddr);
}

}  // namespace
