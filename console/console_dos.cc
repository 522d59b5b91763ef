// The console on DOS. Standard input is either the console or not (a file
// or a device given by redirection), as DOS tells at each read, and the two
// are kept apart:
//  - the console reads lines with DOS's buffered line input, which echoes
//    and has DOS's editing keys, and keys with function 08h, without echo;
//    DOS itself hands out an extended key as 0 and then its scan code;
//  - anything else is one byte stream for lines and keys, read as it stands
//    up to a Ctrl-Z byte, where DOS's text files end.
// Standard output goes through handle 1, so that redirection works, with
// every line end as CR LF. The speaker is driven directly: timer channel 2
// makes the tone and port 61h opens its gate.
#include <cstdint>

#include "console/console.h"
#include "console/input_buffer.h"
#include "console/output_buffer.h"
#include "dos/dos_calls.h"

namespace {

constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr char kCtrlC = 3;
constexpr char kCtrlZ = 26;
constexpr int kMaxLineChars = 99;  // what the dialogue's 100-byte lines hold
constexpr int kOutputChunk = 256;
// Ctrl-C and Ctrl-Break end the program as an unfinished run.
constexpr int kInterruptedStatus = 1;

constexpr uint32_t kTimerClockHz = 1193182;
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

// DOS itself ends the program at Ctrl-C or Ctrl-Break during its console
// calls; where it hands the key over instead (as some DOS emulators do), the
// program ends here, as DOS would have, speaker silenced first.
[[noreturn]] void endByBreak(bool echo) {
  stopTone();
  flushOutput();
  if (echo) dosWrite(kStdout, "^C\r\n", 4);
  dosExit(kInterruptedStatus);
}

// One line from the console, with an LF behind it as the shared protocol
// reads lines. DOS's line input echoes what is typed to standard output,
// redirected or not, but of Enter only the CR; the LF that ends the line
// goes the same way.
int readConsoleLine(char* buf, int size) {
  int maxChars = size - 1 < kMaxLineChars ? size - 1 : kMaxLineChars;
  int count = dosReadLine(buf, maxChars);
  dosWrite(kStdout, "\n", 1);
  for (int i = 0; i < count; ++i) {
    if (buf[i] == kCtrlC) endByBreak(true);
  }
  // Ctrl-Z then Enter at the start of a line is how the operator ends input.
  if (count > 0 && buf[0] == kCtrlZ) return 0;
  buf[count] = '\n';
  return count + 1;
}

void waitBiosTicks(int ms) {
  uint32_t ticks = static_cast<uint32_t>((ms + kMsPerBiosTick - 1) / kMsPerBiosTick + 1);
  uint32_t start = biosTicks();
  for (uint32_t now = start; now - start < ticks; now = biosTicks()) {
    if (now < start) start = now;  // the count starts again at midnight
  }
}

}  // namespace

int readInput(char* buf, int size) {
  if (inputIsConsole()) return readConsoleLine(buf, size);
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
  char chunk[2 * kOutputChunk];
  while (size > 0) {
    int length;
    int taken = expandLineEnds(data, size, chunk, sizeof chunk, &length);
    for (int written = 0; written < length;) {
      int done = dosWrite(kStdout, chunk + written, length - written);
      if (done <= 0) return;  // a full disk under redirection takes no more
      written += done;
    }
    data += taken;
    size -= taken;
  }
}

bool readLine(char* buf, int size) {
  flushOutput();
  return takeLine(buf, size);
}

// At the console a key is waited for even after the operator ended line
// input, so that the save question is still answered. An extended key's scan
// code is ready together with its 0; the BIOS gives Ctrl-Break as 0 and 0.
int readKey() {
  flushOutput();
  if (scanCodeHeld()) return takeScanCode();
  if (!inputIsConsole() || bufferedInputCount() > 0) return takeByte();
  int key = dosReadKey();
  if (key == kCtrlC) endByBreak(true);
  if (key == 0) {
    int scanCode = dosReadKey();
    if (scanCode == 0) endByBreak(true);
    holdScanCode(scanCode);
  }
  return key;
}

bool keyWaiting() {
  if (scanCodeHeld()) return true;
  if (!inputIsConsole()) return false;
  return bufferedInputCount() > 0 || dosKeyWaiting();
}

bool inputEnded() { return inputEndReached(); }

bool outputIsTerminal() {
  int info = dosDeviceInfo(kStdout);
  return info >= 0 && (info & kDosIsDevice) && (info & kDosConsoleOutput);
}

void holdInterrupts() { dosHoldBreak(); }

// DOS has shown the ^C already when it called the handler.
void releaseInterrupts() {
  if (dosReleaseBreak()) endByBreak(false);
}

void startTone(int hertz) {
  flushOutput();
  if (hertz <= 0) return;
  uint32_t divisor = kTimerClockHz / static_cast<uint32_t>(hertz);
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

// Nothing to set up: DOS restores the break and critical-error vectors
// itself when the program ends.
void startConsole() {}
