// Loaded into DOSBox with LD_PRELOAD by the power-cut tests: DOSBox writes a
// mounted disk image one sector at a time, each through fwrite on the FILE*
// that it opened the image with, and this cuts the power to that image.
//
// Environment:
//   ZELK_CUT_IMAGE  the end of the image's path, as DOSBox opens it
//   ZELK_CUT_AFTER  how many writes reach the image; every later one is
//                   taken as DOSBox expects and dropped (unset: all reach it)
//   ZELK_CUT_PART   how many bytes of the first dropped write still reach
//                   the image, for a cut in the middle of it (default 0)
//   ZELK_CUT_LOG    a file to which each write to the image adds a line:
//                   its offset in the image and its size
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE* image = nullptr;
long writesMade = 0;

long numberFromEnvironment(const char* name, long fallback) {
  const char* text = getenv(name);
  return text && *text ? strtol(text, nullptr, 10) : fallback;
}

using OpenFile = FILE* (*)(const char*, const char*);
using WriteFile = size_t (*)(const void*, size_t, size_t, FILE*);

FILE* openWatched(const char* symbol, const char* path, const char* mode) {
  auto open = reinterpret_cast<OpenFile>(dlsym(RTLD_NEXT, symbol));
  FILE* file = open ? open(path, mode) : nullptr;
  const char* watched = getenv("ZELK_CUT_IMAGE");
  size_t length = strlen(path);
  size_t watchedLength = watched ? strlen(watched) : 0;
  if (file && watchedLength > 0 && length >= watchedLength &&
      strcmp(path + length - watchedLength, watched) == 0) {
    image = file;
  }
  return file;
}

void logWrite(long offset, size_t size) {
  const char* log = getenv("ZELK_CUT_LOG");
  if (!log) return;
  auto open = reinterpret_cast<OpenFile>(dlsym(RTLD_NEXT, "fopen"));
  FILE* file = open(log, "a");
  if (!file) return;
  fprintf(file, "%ld %zu\n", offset, size);
  fclose(file);
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  return openWatched("fopen", path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  return openWatched("fopen64", path, mode);
}

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static auto write = reinterpret_cast<WriteFile>(dlsym(RTLD_NEXT, "fwrite"));
  if (stream != image) return write(data, size, count, stream);
  long allowed = numberFromEnvironment("ZELK_CUT_AFTER", -1);
  long number = writesMade++;
  logWrite(ftell(stream), size * count);
  if (allowed < 0 || number < allowed) return write(data, size, count, stream);
  if (number == allowed) {
    size_t part = static_cast<size_t>(numberFromEnvironment("ZELK_CUT_PART", 0));
    if (part > size * count) part = size * count;
    if (part > 0) {
      write(data, 1, part, stream);
      fflush(stream);
    }
  }
  return count;  // the power is gone: DOSBox goes on as if it were written
}
