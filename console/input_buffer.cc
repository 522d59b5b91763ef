#include "console/input_buffer.h"

#include "console/console.h"

namespace {

// Large enough that a file is read in few calls and a terminal's canonical
// line (at most 4095 bytes) always arrives in one.
constexpr int kInputBufferSize = 16384;

char inputBuffer[kInputBufferSize];
int inputStart = 0;
int inputEnd = 0;
bool endReached = false;  // no more bytes come
bool linesEnded = false;  // no more lines come; keys may still
int heldScanCode = -1;
bool atStartOfInput = true;  // the next line read is the first

// The UTF-8 byte-order mark that Windows editors put before the first line
// of a file saved as UTF-8. It can begin no entry anyone means, so before
// the first line it is skipped: the first answer then meets the first
// prompt, as it does in the same file without it.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr int kByteOrderMarkSize = 3;

// Makes at least one byte available unless input has ended: for a line, or
// for a key.
bool fillInput(bool forLine) {
  if (inputStart < inputEnd) return true;
  if (endReached) return false;
  int got = readInput(inputBuffer, kInputBufferSize, forLine);
  if (got <= 0) {
    linesEnded = true;
    // An error ends input as the end does; where the operator ended only
    // the lines, the keyboard is still read for keys.
    if (got != kLinesEnded) endReached = true;
    return false;
  }
  inputStart = 0;
  inputEnd = got;
  return true;
}

int nextByte(bool forLine) {
  if (!fillInput(forLine)) return -1;
  return static_cast<unsigned char>(inputBuffer[inputStart++]);
}

bool scanCodeHeld() { return heldScanCode >= 0; }

int takeScanCode() {
  int scanCode = heldScanCode;
  heldScanCode = -1;
  return scanCode;
}

}  // namespace

void holdScanCode(int scanCode) { heldScanCode = scanCode; }

int readKey() {
  flushOutput();
  if (scanCodeHeld()) return takeScanCode();
  return readSystemKey();
}

bool keyWaiting() { return scanCodeHeld() || systemKeyWaiting(); }

int takeByte() {
  atStartOfInput = false;
  return nextByte(false);
}

bool readLine(char* buf, int size) {
  flushOutput();
  if (linesEnded || !fillInput(true)) return false;
  int length = 0;
  bool textEnded = false;  // by a NUL byte, or by a full buffer
  auto append = [&](int c) {
    if (textEnded) return;
    if (c == 0 || length == size - 1) textEnded = true;
    else buf[length++] = static_cast<char>(c);
  };
  // The mark's bytes at the start of the first line are held back until the
  // mark is whole; bytes that begin it but turn out to be something else are
  // text as they came.
  bool markPossible = atStartOfInput;
  atStartOfInput = false;
  int markHeld = 0;
  auto appendHeldMark = [&] {
    for (int i = 0; i < markHeld; ++i) append(kByteOrderMark[i]);
    markPossible = false;
  };
  // A CR is text unless an LF follows it directly.
  bool pendingCr = false;
  int c;
  bool onlyMark = true;  // nothing but the mark's bytes so far
  while ((c = nextByte(true)) >= 0 && c != '\n') {
    onlyMark = onlyMark && markPossible && c == kByteOrderMark[markHeld];
    if (markPossible) {
      if (c == kByteOrderMark[markHeld]) {
        if (++markHeld == kByteOrderMarkSize) markPossible = false;
        continue;
      }
      appendHeldMark();
    }
    if (pendingCr) append('\r');
    pendingCr = (c == '\r');
    if (!pendingCr) append(c);
  }
  if (markPossible) appendHeldMark();
  if (pendingCr && c < 0) append('\r');
  buf[length] = '\0';
  // Input that holds nothing but the mark is as empty input: no line.
  return !(c < 0 && onlyMark && markHeld == kByteOrderMarkSize);
}

int bufferedInputCount() { return inputEnd - inputStart; }

void dropBufferedInput() { inputStart = inputEnd = 0; }

bool inputEnded() { return linesEnded; }

bool inputEndReached() { return endReached; }

void resetInputEnd() {
  endReached = linesEnded = false;
  atStartOfInput = true;
}
