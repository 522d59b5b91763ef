// Loaded with LD_PRELOAD into one run of zelk-setup.exe under Wine, for the
// test of two runs that save at once: Wine looks up each file's Unix path
// with stat in the program's own process, and the first look-up of
// ZELK.ENV made while a save's new file lies written beside it (176 bytes,
// under a name that no operator's file has: "~" and seven characters, or
// "ZK~" and twelve) is held. That is the save's last look at the file before
// it replaces it: its compare, or the rename itself. The run makes the file
// that ZELK_PAUSE_FLAG names once it is held there, and goes on once the
// test has removed it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

std::atomic<bool> paused{false};
std::atomic<bool> looking{false};

bool endsWithEnvFile(const char* path) {
  size_t length = strlen(path);
  return length >= 9 && strcmp(path + length - 9, "/ZELK.ENV") == 0;
}

bool isNewFileName(const char* name) {
  size_t length = strlen(name);
  return (name[0] == '~' && length == 8) || (strncmp(name, "ZK~", 3) == 0 && length == 15);
}

// Whether a written new file lies in path's folder.
bool newFileBeside(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return false;
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    struct stat status;
    if (isNewFileName(entry->d_name) &&
        fstatat(dirfd(listing), entry->d_name, &status, 0) == 0 && status.st_size == 176) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

// Wine's server, where the run starts it, opens files for every process:
// holding it would hold them all.
bool isWineServer() {
  char exe[4096] = {};
  return readlink("/proc/self/exe", exe, sizeof exe - 1) > 0 && strstr(exe, "wineserver");
}

void holdAtEnvFile(const char* path) {
  const char* variable = getenv("ZELK_PAUSE_FLAG");
  if (!variable || paused || !endsWithEnvFile(path) || looking.exchange(true)) return;
  if (isWineServer()) {
    paused = true;
    return;
  }
  std::string folder(path, strlen(path) - 9);
  if (!paused && newFileBeside(folder)) {
    paused = true;
    // A copy: Wine may move the environment while the run waits.
    const std::string flag = variable;
    close(open(flag.c_str(), O_WRONLY | O_CREAT, 0644));
    // Bounded, so that a test that never comes back cannot hang the run.
    for (int i = 0; i < 3000 && access(flag.c_str(), F_OK) == 0; ++i) usleep(10000);
  }
  looking = false;
}

template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int stat(const char* path, struct stat* status) {
  holdAtEnvFile(path);
  static auto real = next<int (*)(const char*, struct stat*)>("stat");
  return real(path, status);
}

int lstat(const char* path, struct stat* status) {
  holdAtEnvFile(path);
  static auto real = next<int (*)(const char*, struct stat*)>("lstat");
  return real(path, status);
}

int fstatat(int folder, const char* path, struct stat* status, int flags) {
  if (!looking) holdAtEnvFile(path);
  static auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return real(folder, path, status, flags);
}

}  // extern "C"
