// Loaded into DOSBox with LD_PRELOAD by the keyboard tests: every file that
// DOSBox opens on this machine is left unbuffered, so each write of the DOS
// program reaches the file at once. The tests read the program's redirected
// output while it runs to see that it has printed its prompt and waits.
#include <dlfcn.h>

#include <cstdio>

namespace {

using OpenFile = FILE* (*)(const char*, const char*);

FILE* openUnbuffered(const char* symbol, const char* path, const char* mode) {
  auto open = reinterpret_cast<OpenFile>(dlsym(RTLD_NEXT, symbol));
  FILE* file = open ? open(path, mode) : nullptr;
  if (file) setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  return openUnbuffered("fopen", path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  return openUnbuffered("fopen64", path, mode);
}
