// The settings file's seam called as the file tests call it, on any system:
// a load that tells whether a file was read, and a save of an image given as
// bytes.
#pragma once

#include <string>

#include "settings/env_file_io.h"

inline bool load() {
  unsigned char bytes[kEnvFileSize];
  bool failed = false;
  return readEnvFileBytes(bytes, &failed) >= 0;
}

inline bool save(const std::string& bytes) {
  return replaceEnvFile(reinterpret_cast<const unsigned char*>(bytes.data()));
}
