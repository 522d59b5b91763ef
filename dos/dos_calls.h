// Every DOS and BIOS service that ZELKSET.COM uses, and nothing else: each a
// single int 21h, int 15h, int 1Ah or port access in dos/dos_calls.cc. The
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
int dosCreateNew(const char* name);                      // 5Bh: fails when name exists
int dosRead(int handle, void* bytes, int count);         // 3Fh
int dosWrite(int handle, const void* bytes, int count);  // 40h: 0 bytes cut the file there
int dosCommit(int handle);                               // 68h: to the disk
int dosClose(int handle);                                // 3Eh
int dosRename(const char* from, const char* to);         // 56h: fails when to exists
int dosDelete(const char* name);                         // 41h
int dosGetAttributes(const char* name);                  // 4300h
int dosSetAttributes(const char* name, int attributes);  // 4301h
int dosDeviceInfo(int handle);                           // 4400h
int dosFreeClusters();                                   // 36h: of the current drive

// The console's buffered line input (0Ah), echoing and editing: at most
// maxChars characters, without the CR of Enter; gives their count.
int dosReadLine(char* text, int maxChars);
int dosReadKey();      // 08h: one code, no echo; an extended key gives 0, then its scan code
bool dosKeyWaiting();  // 0Bh

// While held, Ctrl-C and Ctrl-Break do not end the program (int 23h); the
// release says whether one came in the meantime.
void dosHoldBreak();
bool dosReleaseBreak();

[[noreturn]] void dosExit(int status);  // 4Ch

bool biosWait(uint32_t microseconds);  // int 15h 86h; false where the BIOS lacks it
uint32_t biosTicks();                  // int 1Ah 00h: 18.2 a second since midnight
uint8_t portIn(uint16_t port);
void portOut(uint16_t port, uint8_t value);
