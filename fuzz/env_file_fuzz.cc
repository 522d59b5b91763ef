// Feeds any bytes at all to the settings file reader and the record scan.
// The first byte says whether the read ended in an error; the rest is the
// file. Besides what the sanitizers catch, it checks that the scan agrees with
// the C library's "%4hx", that the loader never leaves a field outside what
// its fallbacks allow, and that what was loaded saves and loads back the same.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "settings/env_file.h"
#include "settings/env_settings.h"
#include "tests/record_scan.h"

namespace {

constexpr int kRecordSize = 16;
constexpr int kPathRecordSize = 80;

void check(bool holds, const char* what) {
  if (holds) return;
  fprintf(stderr, "fuzz check failed: %s\n", what);
  abort();
}

void checkScan(const uint8_t* data, size_t size) {
  unsigned char record[kRecordSize + 1] = {};
  memcpy(record, data, size < kRecordSize ? size : kRecordSize);
  int16_t scanned = 0x77;
  bool found = scanRecordHex(record, kRecordSize, &scanned);
  unsigned short expected = 0x77;
  int matched = sscanf(reinterpret_cast<const char*>(record), "%4hx", &expected);
  check(found == (matched == 1), "the scan finds a number exactly where %4hx does");
  check(static_cast<uint16_t>(scanned) == expected, "the scan gives the value of %4hx");
}

int load(const unsigned char* bytes, int count, bool readFailed) {
  EnvSettings = EnvSettingsRecord{};
  return loadEnvImage(bytes, count, readFailed, EnvSettings.dataPath, &EnvSettings.baseAddr,
                      &EnvSettings.intVect);
}

void checkLoaded(int result, bool readFailed) {
  check(result == 0 || result == 1, "the result is 0 or 1");
  check(memchr(EnvSettings.dataPath, 0, kPathRecordSize + 1) != nullptr,
        "the path ends within its first 81 bytes");
  if (result == 0) {
    EnvSettingsRecord untouched = {};
    check(memcmp(&EnvSettings, &untouched, sizeof untouched) == 0, "no file changes nothing");
    return;
  }
  if (!readFailed) check(isPortInRange(EnvSettings.jogOutAddr), "the jogbox port is a port");
  check(EnvSettings.bitPortAddr == 0 || isPortInRange(EnvSettings.bitPortAddr),
        "the EditBits port is a port or none");
}

// What was loaded, saved and loaded again, is what was loaded, but for a
// path of 80 characters, which is saved as its first 79.
void checkRoundTrip() {
  EnvSettingsRecord loaded = EnvSettings;
  loaded.dataPath[kPathRecordSize - 1] = '\0';
  unsigned char image[kEnvFileSize];
  buildEnvImage(loaded.dataPath, loaded.baseAddr, loaded.intVect, image);
  check(load(image, kEnvFileSize, false) == 1, "a saved file loads");
  check(memcmp(&EnvSettings, &loaded, sizeof loaded) == 0, "a saved file loads the same");
  unsigned char again[kEnvFileSize];
  buildEnvImage(EnvSettings.dataPath, EnvSettings.baseAddr, EnvSettings.intVect, again);
  check(memcmp(image, again, kEnvFileSize) == 0, "saving it again gives the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool readFailed = data[0] & 1;
  const uint8_t* file = data + 1;
  size_t count = size - 1;
  checkScan(file, count);
  // The reader never hands over more than the seven records.
  int result = load(file, count < kEnvFileSize ? static_cast<int>(count) : kEnvFileSize,
                    readFailed);
  checkLoaded(result, readFailed);
  if (result == 1 && !readFailed) checkRoundTrip();
  return 0;
}
