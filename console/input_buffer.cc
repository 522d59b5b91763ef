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
bool atStartOfInput = true;  // no line has been read yet: the dialogue reads one first

// The UTF-8 byte-order mark that Windows editors put before the first line
// of a file saved as UTF-8. It can begin no entry anyone means, so it is
// taken off the first line: the first answer then meets the first prompt,
// as it does in the same file without it.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int kByteOrderMarkSize = 3;

// Takes the mark off the front of line, if it is there.
bool dropByteOrderMark(char* line) {
  for (int i = 0; i < kByteOrderMarkSize; ++i) {
    if (line[i] != kByteOrderMark[i]) return false;
  }
  for (int i = 0; (line[i] = line[i + kByteOrderMarkSize]) != '\0'; ++i) {
  }
  return true;
}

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

int takeByte() { return nextByte(false); }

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
  // A CR is text unless an LF follows it directly.
  bool pendingCr = false;
  int c;
  while ((c = nextByte(true)) >= 0 && c != '\n') {
    if (pendingCr) append('\r');
    pendingCr = (c == '\r');
    if (!pendingCr) append(c);
  }
  if (pendingCr && c < 0) append('\r');
  buf[length] = '\0';
  bool first = atStartOfInput;
  atStartOfInput = false;
  // Input that holds nothing but the mark is as empty input: no line.
  return !(first && dropByteOrderMark(buf) && length == kByteOrderMarkSize && c < 0);
}

int bufferedInputCount() { return inputEnd - inputStart; }

bool inputEnded() { return linesEnded; }

bool inputEndReached() { return endReached; }

int keyBufferedFirst(bool fromKeyboard, int (*readKeyboardKey)()) {
  if (!fromKeyboard || bufferedInputCount() > 0) return takeByte();
  return readKeyboardKey();
}

bool keyWaitingBufferedFirst(bool fromKeyboard, bool (*keyboardKeyWaiting)()) {
  if (!fromKeyboard) return false;
  return bufferedInputCount() > 0 || keyboardKeyWaiting();
}

// Only the tests call it (tests/input_restart.h), to run many sessions in
// one process.
void restartInput() {
  inputStart = inputEnd = 0;
  endReached = linesEnded = false;
  atStartOfInput = true;
}
