// ZELK.ENV, the one file in which the settings last from run to run.
#pragma once

#include <cstdint>

#include "settings/env_file_io.h"

// Fills path (at least 80 characters), *baseAddr and *intVect from the file,
// and the other fields of EnvSettings itself, with their fallbacks. 1 when
// the file was opened and its first four records were there to read, else 0.
int16_t loadEnvFile(char* path, int16_t* baseAddr, int16_t* intVect);

// Writes the seven records: path, baseAddr and intVect, and the other fields
// from EnvSettings. 1 once the new settings are in the file, else 0; the
// previous file is then as it was, unless it had to be rewritten in place
// and that failed part way (replaceEnvFile says when).
int16_t saveEnvFile(const char* path, int16_t baseAddr, int16_t intVect);

// The loader without the file: count bytes of the file, read before its end
// or a read error (readFailed).
int16_t loadEnvImage(const unsigned char* bytes, int count, bool readFailed, char* path,
                     int16_t* baseAddr, int16_t* intVect);

// The 176 bytes that saveEnvFile writes.
void buildEnvImage(const char* path, int16_t baseAddr, int16_t intVect,
                   unsigned char image[kEnvFileSize]);
