// The settings file's seam: what the loader and the writer of the records
// (env_file.cc, which know no system) need of the file system. One file per
// system supplies it, picked in CMakeLists.txt and linked into the program:
//   env_file_posix.cc    Linux and other POSIX systems
//   env_file_windows.cc  Windows
//   env_file_dos.cc      MS-DOS, through dos/dos_calls.h
// Every save keeps these rules, which the core's replaceEnvFile decides over
// the layer's steps: a save replaces only the file that was loaded, only while
// it holds the bytes that were loaded, one save at a time, and never a file
// that may be read but not written (marked read-only, without write right for
// this user, on a read-only mount). Such a file is loaded and shown as it is,
// and envFileIsReadOnly says so; a file that cannot be read at all is not
// found, yet never replaced either.
#pragma once

// ZELK.ENV's size: its seven records, 176 bytes in all.
constexpr int kEnvFileSize = 176;

// What each system's layer supplies:

// Reads up to kEnvFileSize bytes of the settings file and remembers which file it read, for the
// save: the count read before its end or an error (*readFailed), or -1 when no file was found.
int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed);

// The steps of a save, which replaceEnvFile (env_file.cc) takes in one order
// for every system, so that the rule above and the rule of one save at a
// time are kept once: make the new file whole, lock, compare, and only then
// put it in place, so that nothing slow lies between the compare and the
// replace. Each layer keeps what the steps share in its own state; a step
// a system does not need is one that says yes at once.

// Takes again the file that readEnvFileBytes read: kOverLoaded where it is
// to be replaced, kFirstSave where a new file is to be made (nothing was
// loaded, or the loaded name is gone, and nothing stands under the name),
// kRefused where the save must fail (a read-only file, one that could not
// be read, another file under the name). A layer may compare the file here
// already (DOS, whose journal records the old bytes).
enum class SaveStart { kRefused, kOverLoaded, kFirstSave };
SaveStart takeLoadedFile();

// Makes the new file with image, not yet under the settings file's name (on
// DOS: the journal): kMade, kInPlace where no new file can take the loaded
// one's place without changing who may use it or what its other names show
// (the loaded file is then rewritten where it stands), kFailed.
enum class NewFile { kMade, kInPlace, kFailed };
NewFile makeNewFile(const unsigned char image[kEnvFileSize]);

#ifndef ZELK_ONE_PROGRAM_AT_A_TIME
// Puts the new file's bytes on the disk.
bool syncNewFile();

// Takes the right to replace the loaded file, which no other save holds at
// the same time: false at once where another save has it, or the file
// system refuses a lock.
bool lockSave();

// Whether the settings file's name still leads to the file taken, which
// still holds the bytes that were loaded; for a first save, whether the
// name is still free.
bool loadedFileUnchanged();
#else
// A system that runs one program at a time (DOS) commits the new file as it
// writes it, has no other save to lock out, and compares in takeLoadedFile:
// built for it, these steps are no calls at all.
inline bool syncNewFile() { return true; }
inline bool lockSave() { return true; }
inline bool loadedFileUnchanged() { return true; }
#endif

// Gives the new file the settings file's name: kSaved, kFailed, or kInPlace
// where the replace is refused in a way that a rewrite in place is not.
enum class Placed { kSaved, kFailed, kInPlace };
Placed putNewFile();

// Rewrites the file taken where it stands, with image.
bool rewriteLoadedFile(const unsigned char image[kEnvFileSize]);

// Ends the save, saved or not: lets go of the lock and of what was opened,
// removes a new file that did not get the name, and after a save takes
// image as what a later save of this run replaces.
void endSave(bool saved, const unsigned char image[kEnvFileSize]);

// Where a save stands after each of its steps, for the tests that meddle
// there or end the program as a kill would: a build of env_file.cc with
// ZELK_SAVE_STEP_HOOK defined calls saveStepReached, which the test
// supplies; the program's own build calls nothing.
enum class SaveStep { kTaken, kMade, kSynced, kLocked, kCompared, kPlaced, kEnded };

// True after readEnvFileBytes read a file that may be read but not written.
bool envFileIsReadOnly();

// What the core (env_file.cc) gives every layer:

// Puts image in place of the file that readEnvFileBytes read and of no other, or where none was
// read makes a new file where there is none, through the steps above; false when that failed,
// the previous file then as it was, unless it was being rewritten in place and that failed part
// way.
bool replaceEnvFile(const unsigned char image[kEnvFileSize]);

// Whether bytes (kEnvFileSize of them) are what a save writes: every save puts the same video
// record at the same place, which no other file is likely to hold there.
bool isSettingsImage(const unsigned char* bytes);
