// The settings file's seam: what the loader and the writer of the records
// (env_file.cc, which know no system) need of the file system. One file per
// system supplies it, picked in CMakeLists.txt and linked into the program:
//   env_file_posix.cc    Linux and other POSIX systems
//   env_file_windows.cc  Windows
//   env_file_dos.cc      MS-DOS, through dos/dos_calls.h
// Every layer keeps one rule: a save replaces only the file that was loaded,
// and never one that may be read but not written (marked read-only, without
// write right for this user, on a read-only mount). Such a file is loaded and
// shown as it is, and envFileIsReadOnly (settings/env_file.h) says so; a file
// that cannot be read at all is not found, yet never replaced either.
#pragma once

#include "settings/env_file.h"

// Reads up to kEnvFileSize bytes of the settings file. The count read before
// its end or an error (*readFailed), or -1 when no file was found. The layer
// remembers which file it read, for the save.
int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed);

// Puts image in place of the file that readEnvFileBytes read, and only of
// that one; where none was read, makes a new file, but only where there is
// none. False when that failed; the previous file is then as it was, unless
// it was being rewritten in place (where the layer says so) and that failed
// part way.
bool replaceEnvFile(const unsigned char image[kEnvFileSize]);
