// The console on DOS. Standard input is either the console or not (a file
// or a device given by redirection), as DOS tells at each read, and the two
// are kept apart:
//  - the console is read a key at a time with function 07h, which leaves
//    Ctrl-C to the program; DOS hands out an extended key as 0 and then its
//    scan code. Lines are edited over those keys (console/line_editor.h),
//    not by DOS's line input, which would take an extended key's two codes
//    into the line and echo them, and would put what is typed into
//    redirected output: the echo goes to the screen alone, through the BIOS,
//    so that a file given for standard output holds the dialogue and nothing
//    typed;
//  - anything else is one byte stream for lines and keys, read as it stands
//    up to a Ctrl-Z byte, where DOS's text files end.
// A Ctrl-C or Ctrl-Break ends the program at once wherever it is read, and
// wherever DOS meets it (dos/dos_calls.h, dosStartUp), except in a save.
// Standard output goes through handle 1, so that redirection works, with
// every line end as CR LF. The speaker is driven directly: timer channel 2
// makes the tone and port 61h opens its gate.
#include <cstdint>

#include "console/console.h"
#include "console/input_buffer.h"
#include "console/line_editor.h"
#include "console/output_buffer.h"
#include "dos/dos_calls.h"

namespace {

constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kCtrlC = 3;
constexpr int kOutputChunk = 256;
// Ctrl-C and Ctrl-Break end the program as an unfinished run.
constexpr int kInterruptedStatus = 1;

constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint16_t kTimer2Port = 0x42;
constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint8_t kTimer2SquareWave = 0xB6;  // channel 2, low byte then high, mode 3
constexpr uint8_t kSpeakerGate = 0x03;       // the timer's gate and the speaker's data bit
// Where the BIOS cannot wait in microseconds, its 55 ms clock tick does,
// rounded up, one more for the part of a tick already gone.
constexpr int kMsPerBiosTick = 55;

// The bytes before a Ctrl-Z went out with the last read; the next one gives
// the end of input, once, after which the input buffer reads no more.
bool endAfterCtrlZ = false;

bool inputIsConsole() {
  int info = dosDeviceInfo(kStdin);
  return info >= 0 && (info & kDosIsDevice) && (info & kDosConsoleInput);
}

void echo(const char* text) {
  while (*text) biosPutChar(*text++);
}

// The program ends as an unfinished run, speaker silenced first; the ^C is
// the echo of the key, so it goes where the echo of every key goes.
[[noreturn]] void endByBreak() {
  stopTone();
  flushOutput();
  echo("^C\r\n");
  dosExit(kInterruptedStatus);
}

// One key from the console: its code, or for an extended key 0 with its scan
// code in scanCode. Ctrl-C and Ctrl-Break (3; 0 and 0; or a 0 with the BIOS's
// break flag set) end the program.
int readConsoleKey(int* scanCode) {
  int key = dosReadKey();
  *scanCode = 0;
  if (key == kCtrlC) endByBreak();
  if (key == 0) {
    if (biosTakeBreakFlag()) endByBreak();
    *scanCode = dosReadKey();
    if (*scanCode == 0) endByBreak();
  }
  return key;
}

// A key for the line editor: an extended key gives its 0, its scan code
// read and dropped.
int readLineKey() {
  int scanCode;
  return readConsoleKey(&scanCode);
}

// A key for readSystemKey: an extended key's scan code is held for the read
// after its 0.
int readKeyboardKey() {
  int scanCode;
  int key = readConsoleKey(&scanCode);
  if (key == 0) holdScanCode(scanCode);
  return key;
}

void waitBiosTicks(int ms) {
  uint32_t ticks = static_cast<uint32_t>((ms + kMsPerBiosTick - 1) / kMsPerBiosTick + 1);
  uint32_t start = biosTicks();
  for (uint32_t now = start; now - start < ticks; now = biosTicks()) {
    if (now < start) start = now;  // the count starts again at midnight
  }
}

}  // namespace

int readInput(char* buf, int size, bool) {
  if (inputIsConsole()) return editLine(buf, size, readLineKey, echo);
  if (endAfterCtrlZ) {
    endAfterCtrlZ = false;
    return 0;
  }
  int got = dosRead(kStdin, buf, size);
  if (got < 0) return -1;
  for (int i = 0; i < got; ++i) {
    if (buf[i] == kCtrlZ) {
      endAfterCtrlZ = i > 0;
      return i;
    }
  }
  return got;
}

void writeOutput(const char* data, int size) {
  // A full disk under redirection takes no more.
  writeWithCrLf<2 * kOutputChunk>(data, size, [](const char* bytes, int count) {
    return dosWrite(kStdout, bytes, count);
  });
}

// At the console a key is waited for even after the operator ended line
// input, so that the save question is still answered. An extended key's scan
// code is read together with its 0.
int readSystemKey() { return keyBufferedFirst(inputIsConsole(), readKeyboardKey); }

bool systemKeyWaiting() { return keyWaitingBufferedFirst(inputIsConsole(), biosKeyWaiting); }

bool outputIsTerminal() {
  int info = dosDeviceInfo(kStdout);
  return info >= 0 && (info & kDosIsDevice) && (info & kDosConsoleOutput);
}

void holdInterrupts() { dosHoldBreak(); }

// A Ctrl-C that DOS met in the save has been shown by DOS. One typed while
// no call looked at the keyboard (the save reads none) is still in the
// BIOS's buffer, where the shell would take it after the exit: the keys
// typed during the save are taken from there, and dropped, as keys typed
// ahead of a key wait are.
void releaseInterrupts() {
  bool seen = dosReleaseBreak();
  bool typed = false;
  while (biosKeyWaiting()) {
    int key = biosReadKey();
    if (key == 0 || (key & 0xFF) == kCtrlC) typed = true;
  }
  if (typed) endByBreak();
  if (seen) {
    stopTone();
    flushOutput();
    dosExit(kInterruptedStatus);
  }
}

void startTone(int hertz) {
  flushOutput();
  if (hertz <= 0) return;
  uint32_t divisor = static_cast<uint32_t>(kPcTimerClockHz / hertz);
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  portOut(kTimerControlPort, kTimer2SquareWave);
  portOut(kTimer2Port, static_cast<uint8_t>(divisor & 0xFF));
  portOut(kTimer2Port, static_cast<uint8_t>(divisor >> 8));
  portOut(kSpeakerPort, static_cast<uint8_t>(portIn(kSpeakerPort) | kSpeakerGate));
}

void waitMilliseconds(int ms) {
  if (ms <= 0) return;
  if (!biosWait(static_cast<uint32_t>(ms) * 1000)) waitBiosTicks(ms);
}

void stopTone() {
  portOut(kSpeakerPort, static_cast<uint8_t>(portIn(kSpeakerPort) & ~kSpeakerGate));
}

// The program's own Ctrl-C, Ctrl-Break and critical-error handling, for the
// whole run; DOS puts its own back when the program ends.
void startConsole() { dosStartUp(); }
