// Loaded into QEMU with LD_PRELOAD by the FreeDOS tests: records every write
// that QEMU makes to one disk image, so that a test can rebuild the image
// that a power cut before any one of them leaves. With the image given as
// -drive ...,format=raw,aio=threads, QEMU writes it through pwrite64 (or
// pwritev) from its worker threads, one call per sector the guest writes.
//
// Environment:
//   ZELK_WRITES_IMAGE  the image's path; a write to a descriptor of that
//                      same file (device and inode) is recorded
//   ZELK_WRITES_LOG    the file that each write is appended to: its offset
//                      in the image and its size, as two 64-bit numbers in
//                      this machine's byte order, then its bytes
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace {

pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;

bool isTheImage(int fd) {
  const char* path = getenv("ZELK_WRITES_IMAGE");
  struct stat image, written;
  return path && stat(path, &image) == 0 && fstat(fd, &written) == 0 &&
         image.st_dev == written.st_dev && image.st_ino == written.st_ino;
}

void writeFully(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// One record for the iovcnt pieces that go to offset, in the order written.
void record(int fd, const struct iovec* pieces, int count, off_t offset) {
  if (!isTheImage(fd)) return;
  const char* logPath = getenv("ZELK_WRITES_LOG");
  if (!logPath) return;
  uint64_t header[2] = {static_cast<uint64_t>(offset), 0};
  for (int i = 0; i < count; ++i) header[1] += pieces[i].iov_len;
  pthread_mutex_lock(&logLock);
  int log = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log >= 0) {
    writeFully(log, header, sizeof header);
    for (int i = 0; i < count; ++i) writeFully(log, pieces[i].iov_base, pieces[i].iov_len);
    close(log);
  }
  pthread_mutex_unlock(&logLock);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  struct iovec piece = {const_cast<void*>(data), size};
  record(fd, &piece, 1, offset);
  return real(fd, data, size, offset);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  return pwrite64(fd, data, size, offset);
}

extern "C" ssize_t pwritev64(int fd, const struct iovec* pieces, int count, off_t offset) {
  static auto real = next<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev64");
  record(fd, pieces, count, offset);
  return real(fd, pieces, count, offset);
}

extern "C" ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset) {
  return pwritev64(fd, pieces, count, offset);
}
