// A small FUSE file system for the save tests: the files of a backing folder,
// with what some real file systems refuse refused here, as chosen on the
// command line:
//   refusing_fs BACKING MOUNTPOINT no-locks   every flock gives ENOLCK, as NFS
//                                             without its lock manager does
//   refusing_fs BACKING MOUNTPOINT no-links   no hard links (EPERM) and no
//                                             rename flags (EINVAL), as exFAT
//                                             through FUSE
// It runs in the foreground, one request at a time, until it is unmounted or
// its parent (the test's mount namespace) ends.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

namespace {

std::string backing;
bool noLocks = false;
bool noLinks = false;

std::string real(const char* path) { return backing + path; }

int result(int value) { return value < 0 ? -errno : value; }

int getattrOf(const char* path, struct stat* status, fuse_file_info* file) {
  if (file) return result(fstat(static_cast<int>(file->fh), status));
  return result(lstat(real(path).c_str(), status));
}

int readdirOf(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
  DIR* folder = opendir(real(path).c_str());
  if (!folder) return -errno;
  while (struct dirent* entry = readdir(folder)) {
    struct stat status = {};
    status.st_ino = entry->d_ino;
    status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  closedir(folder);
  return 0;
}

int openOf(const char* path, fuse_file_info* file) {
  int fd = open(real(path).c_str(), file->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}

int createOf(const char* path, mode_t mode, fuse_file_info* file) {
  int fd = open(real(path).c_str(), file->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}

int readOf(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  return result(static_cast<int>(pread(static_cast<int>(file->fh), buffer, size, offset)));
}

int writeOf(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  return result(static_cast<int>(pwrite(static_cast<int>(file->fh), buffer, size, offset)));
}

int releaseOf(const char*, fuse_file_info* file) {
  close(static_cast<int>(file->fh));
  return 0;
}

int fsyncOf(const char*, int, fuse_file_info* file) {
  return result(fsync(static_cast<int>(file->fh)));
}

int truncateOf(const char* path, off_t size, fuse_file_info* file) {
  if (file) return result(ftruncate(static_cast<int>(file->fh), size));
  return result(truncate(real(path).c_str(), size));
}

int unlinkOf(const char* path) { return result(unlink(real(path).c_str())); }

int renameOf(const char* from, const char* to, unsigned int flags) {
  if (flags != 0 && noLinks) return -EINVAL;
  return result(renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int linkOf(const char* from, const char* to) {
  if (noLinks) return -EPERM;
  return result(link(real(from).c_str(), real(to).c_str()));
}

int chmodOf(const char* path, mode_t mode, fuse_file_info*) {
  return result(chmod(real(path).c_str(), mode));
}

int chownOf(const char* path, uid_t owner, gid_t group, fuse_file_info*) {
  return result(lchown(real(path).c_str(), owner, group));
}

int utimensOf(const char* path, const struct timespec times[2], fuse_file_info*) {
  return result(utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int statfsOf(const char* path, struct statvfs* volume) {
  return result(statvfs(real(path).c_str(), volume));
}

int flockOf(const char*, fuse_file_info* file, int operation) {
  if (noLocks) return -ENOLCK;
  return result(flock(static_cast<int>(file->fh), operation));
}

void* initOf(fuse_conn_info*, fuse_config* config) {
  // Every request reaches the backing folder as it comes: no cached
  // attributes or names that the tests' own changes would outdate.
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: refusing_fs BACKING MOUNTPOINT no-locks|no-links\n");
    return 2;
  }
  // Ends with the test's namespace, which unmounts it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  backing = argv[1];
  noLocks = strcmp(argv[3], "no-locks") == 0;
  noLinks = strcmp(argv[3], "no-links") == 0;
  fuse_operations operations = {};
  operations.getattr = getattrOf;
  operations.readdir = readdirOf;
  operations.open = openOf;
  operations.create = createOf;
  operations.read = readOf;
  operations.write = writeOf;
  operations.release = releaseOf;
  operations.fsync = fsyncOf;
  operations.truncate = truncateOf;
  operations.unlink = unlinkOf;
  operations.rename = renameOf;
  operations.link = linkOf;
  operations.chmod = chmodOf;
  operations.chown = chownOf;
  operations.utimens = utimensOf;
  operations.statfs = statfsOf;
  operations.init = initOf;
  if (noLocks) operations.flock = flockOf;
  char foreground[] = "-f";
  char oneThread[] = "-s";
  char* fuseArgv[] = {argv[0], argv[2], foreground, oneThread, nullptr};
  return fuse_main(4, fuseArgv, &operations, nullptr);
}
