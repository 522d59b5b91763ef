// A fake of dos/dos_calls.h for native tests of the DOS console and the DOS
// settings-file layer: a folder of files in memory, standard input and
// output, the keyboard, the break key, the timer and the speaker's ports.
// Every call is logged, and any one of them can be made to fail.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct FakeDosFile {
  std::string bytes;
  int attributes = 0x20;  // archive, as DOS gives a file it has written
};

// What dosExit throws, for the test to catch.
struct FakeDosExit {
  int status;
};

struct FakeDos {
  std::map<std::string, FakeDosFile> files;  // by upper-case name, as DOS finds them
  // Calls in order, each as its name and argument: "create ZELK.$$$",
  // "write 176", "set attributes ZELK.$$$ 00", "out 61 4f", "wait 200000".
  std::vector<std::string> calls;
  int failAt = -1;    // the index in calls that fails
  std::string failCall;  // when not empty, every call logged so fails
  int failCode = 5;   // with this DOS error code (5: access denied)
  int writeLimit = -1;  // when not -1, the disk takes at most this many bytes in all
  // A write that fails still makes its file as long as it would have been,
  // with zeros where its bytes did not go: what a power cut leaves of a
  // driver that puts the new size on the disk before the bytes.
  bool sizeBeforeBytes = false;
  int freeClusters = 100;  // what dosFreeClusters says; a file takes one with its first byte
  int clustersPerCreate = 0;  // what making a name takes for the directory
  // Names that the folder has room for; once they are taken, the next name
  // takes a cluster for the folder, which then has room for 15 more.
  int freeEntries = 1 << 20;
  // Where the program runs: the current drive (0 for A:) and its current
  // folder, as DOS gives it ("WORK\\NOTES"; "" for the root).
  int drive = 2;
  std::string folder;

  std::string input;  // standard input's bytes
  std::string::size_type inputTaken = 0;
  int readLimit = 0;                // when not 0, a read gives at most this many bytes
  bool inputIsConsole = false;      // else a file
  bool outputIsConsole = false;
  std::string output;               // what went to handle 1
  // The keyboard: codes for dosReadKey, as DOS gives them (an extended key
  // as 0 and its scan code); biosReadKey takes a code, or 0 and its scan
  // code, as one key.
  std::deque<int> keys;
  std::string screen;  // what went to the screen through the BIOS
  bool biosBreakFlag = false;

  bool breakHeld = false;
  bool breakWhileHeld = false;  // Ctrl-C comes while the break is held
  bool biosWaitWorks = true;
  uint32_t ticks = 0;  // biosTicks: one more at each call
  uint8_t port61 = 0x4C;
};

extern FakeDos fakeDos;

void resetFakeDos();  // an empty folder, no input, nothing logged

// Calls logged whose text starts with prefix, in order.
std::vector<std::string> fakeDosCallsStartingWith(const std::string& prefix);
