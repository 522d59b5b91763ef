// What the settings file needs of the file system; one file per system
// provides it (env_file_posix.cc, picked in CMake).
#pragma once

#include "settings/env_file.h"

// Reads up to kEnvFileSize bytes of the settings file. The count read before
// its end or an error (*readFailed), or -1 when there is no file that may be
// opened for reading and writing, or the file has no write bit (read-only
// even to root).
int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed);

// Puts image in place of the settings file, or creates it. False when that
// failed; the previous file is then as it was, unless it was being
// rewritten in place (where a rename would change its links or rights) and
// that failed part way.
bool replaceEnvFile(const unsigned char image[kEnvFileSize]);

// The name under which the file exists, whatever its case: ZELK.ENV, then
// zelk.env, then the first other spelling in byte order. Only a regular
// file, or a symbolic link to one, counts. False, with the name ZELK.ENV for
// a new file, when there is none. Allocates nothing.
bool findEnvFileName(char* name, int size);
