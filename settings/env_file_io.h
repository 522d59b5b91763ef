// The settings file's seam: what the loader and the writer of the records
// (env_file.cc, which know no system) need of the file system. One file per
// system supplies it, picked in CMakeLists.txt and linked into the program:
//   env_file_posix.cc    Linux and other POSIX systems
//   env_file_windows.cc  Windows
//   env_file_dos.cc      MS-DOS, through dos/dos_calls.h
// Every layer keeps one rule: a save replaces only the file that was loaded,
// and never one that may be read but not written (marked read-only, without
// write right for this user, on a read-only mount). Such a file is loaded and
// shown as it is, and envFileIsReadOnly says so; a file that cannot be read
// at all is not found, yet never replaced either.
#pragma once

// ZELK.ENV's size: its seven records, 176 bytes in all.
constexpr int kEnvFileSize = 176;

// What each system's layer supplies:

// Reads up to kEnvFileSize bytes of the settings file and remembers which file it read, for the
// save: the count read before its end or an error (*readFailed), or -1 when no file was found.
int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed);

// Puts image in place of the file that readEnvFileBytes read and of no other, or where none was
// read makes a new file where there is none; false when that failed, the previous file then as
// it was, unless it was being rewritten in place (where the layer says so) and that failed part
// way.
bool replaceEnvFile(const unsigned char image[kEnvFileSize]);

// True after readEnvFileBytes read a file that may be read but not written.
bool envFileIsReadOnly();

// What the core (env_file.cc) gives every layer:

// Whether bytes (kEnvFileSize of them) are what a save writes: every save puts the same video
// record at the same place, which no other file is likely to hold there.
bool isSettingsImage(const unsigned char* bytes);
