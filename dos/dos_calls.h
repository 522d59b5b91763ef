// Every DOS and BIOS service that ZELKSET.COM uses, and nothing else: most a
// single int 21h, int 10h, int 15h, int 16h, int 1Ah or port access in
// dos/dos_calls.cc; dosCommit is one call or two, by DOS's version. The
// console and the settings file above them compile natively as well, against
// a fake of these calls (tests/dos/dos_fake.cc), which can make any one of
// them fail.
#pragma once

#include <cstdint>

// DOS's error codes that the program tells apart from the rest.
constexpr int kDosFileNotFound = 2;
constexpr int kDosFileExists = 80;  // 5Bh: the name is taken

// File attributes (int 21h 43h).
constexpr int kDosReadOnly = 0x01;
constexpr int kDosHidden = 0x02;
constexpr int kDosSystem = 0x04;
constexpr int kDosVolumeLabel = 0x08;
constexpr int kDosDirectory = 0x10;

// Device information (int 21h 4400h): a device rather than a file, and
// then whether it is the console's input or output.
constexpr int kDosIsDevice = 0x80;
constexpr int kDosConsoleInput = 0x01;
constexpr int kDosConsoleOutput = 0x02;

constexpr int kDosOpenRead = 0;
constexpr int kDosOpenReadWrite = 2;

// The calls on files give a handle, a count or 0, or on failure -code with
// DOS's error code.
int dosOpen(const char* name, int mode);                 // 3Dh
int dosCreate(const char* name);                         // 3Ch: normal attributes, cut to 0
int dosCreateNew(const char* name, int attributes);      // 5Bh: fails when name exists
int dosRead(int handle, void* bytes, int count);         // 3Fh
int dosWrite(int handle, const void* bytes, int count);  // 40h: 0 bytes cut the file there
int dosSeek(int handle, int offset);                     // 4200h: from the start; the new position
// To the disk: first DOS's buffers (0Dh), the file's bytes and the FAT but
// not its directory entry, so that the entry never reaches the disk before
// the FAT gives it its cluster (a file made after a cut between them would
// be given the same cluster); then the entry, by 68h from DOS 3.3 on, before
// it by closing a duplicate of the handle (45h, then 3Eh), which writes the
// file's buffers and directory entry as a close does and leaves the handle
// open.
int dosCommit(int handle);
int dosClose(int handle);                                // 3Eh
int dosRename(const char* from, const char* to);         // 56h: fails when to exists
int dosDelete(const char* name);                         // 41h
int dosGetAttributes(const char* name);                  // 4300h
int dosSetAttributes(const char* name, int attributes);  // 4301h
int dosDeviceInfo(int handle);                           // 4400h
int dosFreeClusters();                                   // 36h: of the current drive
int dosCurrentDrive();                                   // 19h: 0 for A:
// 47h: the current folder of the current drive, without the drive and the
// first backslash ("" for the root), into 64 bytes; 0 or -code.
int dosCurrentFolder(char folder[64]);

// 07h: one code, no echo, and no check for Ctrl-C, which comes as 3; an
// extended key gives 0, then its scan code; Ctrl-Break gives 3, or 0 and 0.
int dosReadKey();
// int 16h 01h: the BIOS has a key waiting. Not DOS's 0Bh, which would act
// on a Ctrl-C itself.
bool biosKeyWaiting();
// int 16h 00h: the next key from the BIOS, its scan code in the high byte
// and its character in the low one; Ctrl-Break is 0.
int biosReadKey();
// The BIOS's Ctrl-Break flag (bit 7 of the byte at 0040:0071), cleared as it
// is read: set when Ctrl-Break was pressed since it was last cleared. Some
// DOS consoles hand the BIOS's key for it on as a lone 0, which would
// otherwise read as the first code of an extended key.
bool biosTakeBreakFlag();
// int 10h 0Eh on the page shown: one character to the screen whatever
// standard output is; CR, LF, BS and BEL act as on a teletype.
void biosPutChar(char c);

// The start: asks DOS its version (30h), which dosCommit goes by, clears the
// BIOS's Ctrl-Break flag, and installs the program's own handlers for the
// whole run, which DOS takes back at the exit:
//  - int 23h, called by DOS for a Ctrl-C or Ctrl-Break that it meets during
//    a call: the speaker silenced, errorlevel 1 at once, or while held, noted
//    only;
//  - int 24h, a critical error (a write-protected disk, a drive not ready):
//    the call fails, so the program reports it, never DOS's "Abort, Retry,
//    Fail?".
void dosStartUp();

// While held, a Ctrl-C or Ctrl-Break that DOS meets does not end the program;
// the release says whether one came in the meantime.
void dosHoldBreak();
bool dosReleaseBreak();

[[noreturn]] void dosExit(int status);  // 4Ch

bool biosWait(uint32_t microseconds);  // int 15h 86h; false where the BIOS lacks it
uint32_t biosTicks();                  // int 1Ah 00h: 18.2 a second since midnight
uint8_t portIn(uint16_t port);
void portOut(uint16_t port, uint8_t value);
