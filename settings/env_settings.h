// The card's settings while the program runs: one global record, read and
// assigned in place by everything that shows, edits, loads or saves them.
#pragma once

#include <cstdint>

constexpr int kDataPathSize = 100;  // at most 99 characters and the NUL

struct EnvSettingsRecord {
  int16_t bitPolarity;  // polarity word for 'EditBits' data; carried, never shown
  int16_t bitPortAddr;  // port for 'EditBits' data; 0 when none is assigned
  int16_t baseAddr;     // the card's I/O base; bits 5 to 9 are the JP10 switches
  int16_t jogOutAddr;   // output port of the jogbox
  int16_t intVect;      // interrupt line plus 8
  char dataPath[kDataPathSize];  // default directory and pattern for move files
};

// Zero at start, as static storage is: the start state needs no code.
extern EnvSettingsRecord EnvSettings;

// 1 once an editor changed a setting; nothing lowers it again.
extern int16_t settingsChanged;

// Values put in when the settings file could not be loaded.
constexpr int16_t kDefaultBaseAddr = 0x300;
constexpr int16_t kDefaultIntVect = 0x0D;  // line 5
constexpr const char* kDefaultDataPath = "*.*";
constexpr int16_t kJogboxOffset = 0x16;    // the jogbox port sits this far above the base
constexpr int16_t kDefaultJogOutAddr = kDefaultBaseAddr + kJogboxOffset;

// The only window that the program tests: I/O ports 100 to 3ff.
constexpr int16_t kLowestPort = 0x100;
constexpr int16_t kHighestPort = 0x3FF;
inline bool isPortInRange(int16_t port) { return port >= kLowestPort && port <= kHighestPort; }
