#include "console/terminal_keys.h"

#include "console/input_buffer.h"
#include "console/scan_codes.h"

// Sequences, as xterm and the Linux console send them:
//   CSI = ESC [   SS3 = ESC O
//   Up, Down, Right, Left   CSI A..D, SS3 A..D
//   Home, End               CSI H / CSI F, SS3 H / SS3 F, CSI 1~ 7~ / CSI 4~ 8~
//   Ins, Del, PgUp, PgDn    CSI 2~ 3~ 5~ 6~
//   F1..F4                  SS3 P..S (xterm), CSI [A..[D (Linux console), CSI 11~..14~
//   F5                      CSI [E (Linux console), CSI 15~
//   F6..F10                 CSI 17~..21~
//   F11, F12                CSI 23~ 24~
// A modifier parameter (CSI 1;5A for Ctrl-Up) is read past: the key stays the same.
// ESC followed by any other byte (Alt with a letter) is one key of two bytes,
// and ESC before a whole sequence (Alt with a cursor key) one key of them all.

namespace {

// Longer than any sequence of a key: a longer run is taken as Escape.
constexpr int kMaxSequenceLength = 32;

bool isParameterByte(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool isFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

int scanCodeOfFinal(unsigned char final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': case 'Q': case 'R': case 'S': return kScanF1 + (final - 'P');
    default: return 0;
  }
}

int scanCodeOfTildeNumber(int number) {
  switch (number) {
    case 1: case 7: return kScanHome;
    case 4: case 8: return kScanEnd;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return kScanF1 + (number - 11);
    case 17: case 18: case 19: case 20: case 21: return kScanF1 + 5 + (number - 17);
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
  }
}

}  // namespace

int escapeSequenceLength(const unsigned char* bytes, int count) {
  if (count < 2) return 0;
  unsigned char introducer = bytes[1];
  if (introducer == kEscapeKey) {
    int rest = escapeSequenceLength(bytes + 1, count - 1);
    return rest == 0 ? 0 : rest + 1;
  }
  if (introducer != '[' && introducer != 'O') return 2;
  int i = 2;
  // The Linux console's F1 to F5: CSI [ and one letter.
  if (introducer == '[' && count > 2 && bytes[2] == '[') return count > 3 ? 4 : 0;
  while (i < count && isParameterByte(bytes[i])) ++i;
  if (i == count) return 0;
  // A byte that can neither continue nor end the sequence ends it all the same.
  return i + 1;
}

int scanCodeOfSequence(const unsigned char* bytes, int length) {
  if (length < 3 || bytes[1] == kEscapeKey) return 0;
  unsigned char final = bytes[length - 1];
  if (!isFinalByte(final)) return 0;
  if (bytes[1] == '[' && bytes[2] == '[') {
    return (length == 4 && final >= 'A' && final <= 'E') ? kScanF1 + (final - 'A') : 0;
  }
  int number = 0;
  bool hasNumber = false;
  for (int i = 2; i < length - 1 && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    number = number * 10 + (bytes[i] - '0');
    hasNumber = true;
    if (number > 99) return 0;
  }
  if (final == '~') return (bytes[1] == '[' && hasNumber) ? scanCodeOfTildeNumber(number) : 0;
  // CSI 1;5A and the like: the 1 is a placeholder for the modifier that follows.
  if (hasNumber && number != 1) return 0;
  return scanCodeOfFinal(final);
}

int scanCodeAfterEscape(int (*nextByte)()) {
  unsigned char sequence[kMaxSequenceLength] = {kEscapeKey};
  int count = 1;
  while (count < kMaxSequenceLength && escapeSequenceLength(sequence, count) == 0) {
    int next = nextByte();
    if (next < 0) break;
    sequence[count++] = static_cast<unsigned char>(next);
  }
  if (escapeSequenceLength(sequence, count) != count) return 0;
  return scanCodeOfSequence(sequence, count);
}

namespace {

bool (*byteArrivesWithin)(int ms) = nullptr;

// A byte that trails an ESC: one already read, or one that arrives in time.
int trailingByte() {
  if (bufferedInputCount() == 0 && !byteArrivesWithin(kEscapeTrailMs)) return -1;
  return takeByte();
}

}  // namespace

int takeTerminalKey(bool (*arrivesWithin)(int ms)) {
  int key = takeByte();
  if (key != kEscapeKey) return key;
  byteArrivesWithin = arrivesWithin;
  int scanCode = scanCodeAfterEscape(trailingByte);
  if (scanCode == 0) return kEscapeKey;
  holdScanCode(scanCode);
  return 0;
}

bool terminalKeyWaiting(bool (*arrivesWithin)(int ms)) {
  if (inputEndReached()) return false;
  return bufferedInputCount() > 0 || arrivesWithin(0);
}
