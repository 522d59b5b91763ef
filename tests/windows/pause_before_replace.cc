// Loaded with LD_PRELOAD into one run of zelk-setup.exe under Wine, for the
// test of two runs that save at once: Wine looks up each file's Unix path
// with stat in the program's own process, and the first look-up of
// ZELK.ENV made while a save's new file lies written beside it (176 bytes,
// under the mark "ZK~" and twelve digits, or "~" and seven characters as
// the earlier builds named it, so that the test can show their fault) is
// held. That is the save's last look at the file before
// it replaces it: its compare, or the rename itself. The run makes the file
// that ZELK_PAUSE_FLAG names once it is held there, and goes on once the
// test has removed it.
//
// It needs the C library alone, so that it can be built for the 32-bit
// Wine as well (cmake/host_tests.cmake): no C++ header or runtime, no
// guarded statics; the compiler's own atomic operations.
// The stat calls are passed on untouched, whatever the width of the status
// they fill, under every name that Wine's 64-bit and 32-bit parts call.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Shared by the run's threads.
bool paused = false;
bool looking = false;

bool isSet(const bool& flag) { return __atomic_load_n(&flag, __ATOMIC_SEQ_CST); }
void set(bool& flag, bool value) { __atomic_store_n(&flag, value, __ATOMIC_SEQ_CST); }

constexpr size_t kNameLength = 9;  // "/ZELK.ENV"
constexpr long kSettingsSize = 176;
constexpr size_t kPathSize = 4096;

bool endsWithEnvFile(const char* path) {
  size_t length = strlen(path);
  return length >= kNameLength && strcmp(path + length - kNameLength, "/ZELK.ENV") == 0;
}

bool isNewFileName(const char* name) {
  size_t length = strlen(name);
  return (name[0] == '~' && length == 8) || (strncmp(name, "ZK~", 3) == 0 && length == 15);
}

// Whether a written new file lies in folder.
bool newFileBeside(const char* folder) {
  DIR* listing = opendir(folder);
  if (!listing) return false;
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    if (!isNewFileName(entry->d_name)) continue;
    int file = openat(dirfd(listing), entry->d_name, O_RDONLY);
    if (file < 0) continue;
    found = lseek(file, 0, SEEK_END) == kSettingsSize;
    close(file);
    if (found) break;
  }
  closedir(listing);
  return found;
}

// Wine's server, where the run starts it, opens files for every process:
// holding it would hold them all.
bool isWineServer() {
  char exe[kPathSize] = {};
  return readlink("/proc/self/exe", exe, sizeof exe - 1) > 0 && strstr(exe, "wineserver");
}

void holdAtEnvFile(const char* path) {
  const char* variable = getenv("ZELK_PAUSE_FLAG");
  if (!variable || isSet(paused) || !path || !endsWithEnvFile(path) ||
      __atomic_exchange_n(&looking, true, __ATOMIC_SEQ_CST)) {
    return;
  }
  char folder[kPathSize];
  size_t folderLength = strlen(path) - kNameLength;
  // A copy: Wine may move the environment while the run waits.
  char flag[kPathSize];
  if (isWineServer()) {
    set(paused, true);
  } else if (folderLength < kPathSize && strlen(variable) < kPathSize) {
    memcpy(folder, path, folderLength);
    folder[folderLength] = '\0';
    strcpy(flag, variable);
    if (newFileBeside(folder)) {
      set(paused, true);
      close(open(flag, O_WRONLY | O_CREAT, 0644));
      // Bounded, so that a test that never comes back cannot hang the run.
      for (int i = 0; i < 3000 && access(flag, F_OK) == 0; ++i) usleep(10000);
    }
  }
  set(looking, false);
}

using PathCall = int (*)(const char*, void*);
using FolderCall = int (*)(int, const char*, void*, int);

PathCall nextPathCall(const char* name) {
  return reinterpret_cast<PathCall>(dlsym(RTLD_NEXT, name));
}

FolderCall nextFolderCall(const char* name) {
  return reinterpret_cast<FolderCall>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

#define ZELK_PATH_CALL(name)                      \
  int name(const char* path, void* status) {      \
    holdAtEnvFile(path);                          \
    return nextPathCall(#name)(path, status);     \
  }
#define ZELK_FOLDER_CALL(name)                                         \
  int name(int folder, const char* path, void* status, int flags) {    \
    if (!isSet(looking)) holdAtEnvFile(path);                                 \
    return nextFolderCall(#name)(folder, path, status, flags);         \
  }

ZELK_PATH_CALL(stat)
ZELK_PATH_CALL(lstat)
ZELK_PATH_CALL(__stat64_time64)
ZELK_PATH_CALL(__lstat64_time64)
ZELK_FOLDER_CALL(fstatat)
ZELK_FOLDER_CALL(__fstatat64_time64)

}  // extern "C"
