// The console on Windows. Standard input is either the console or not (a pipe
// or a file), decided once at start-up, and the two are kept apart:
//  - the console reads lines with its own line input (echo and editing), and
//    keys with _getch, without echo and without Enter;
//  - a pipe or a file is one byte stream for lines and keys, read as it
//    stands, and nothing in it ever counts as typed ahead.
// Standard output follows the system's text convention: every line end goes
// out as CR LF.
#include <windows.h>
#include <conio.h>

#include <signal.h>

#include <cstdlib>

#include "console/console.h"
#include "console/input_buffer.h"
#include "console/output_buffer.h"
#include "console/windows_keys.h"

namespace {

constexpr int kCtrlC = 3;
constexpr int kCtrlZ = 26;
// Beep plays for as long as it is asked to and returns when it is over, or
// at once on hosts without a speaker; the tone's wait counts from its start.
constexpr DWORD kToneMs = 200;
constexpr int kOutputChunk = 1024;

HANDLE inputHandle = INVALID_HANDLE_VALUE;
HANDLE outputHandle = INVALID_HANDLE_VALUE;
bool inputIsConsole = false;
int pendingScanCode = -1;
ULONGLONG toneStartMs = 0;
bool toneStarted = false;

ULONGLONG nowMs() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<ULONGLONG>(now.QuadPart) * 1000 / static_cast<ULONGLONG>(frequency.QuadPart);
}

void sleepUntil(ULONGLONG deadline) {
  for (ULONGLONG now = nowMs(); now < deadline; now = nowMs()) {
    Sleep(static_cast<DWORD>(deadline - now));
  }
}

void endConsole() { flushOutput(); }

struct ConsoleStart {
  ConsoleStart() {
    inputHandle = GetStdHandle(STD_INPUT_HANDLE);
    outputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    // NUL is a character device too, but no console: it reads as a file.
    inputIsConsole = GetFileType(inputHandle) == FILE_TYPE_CHAR && GetConsoleMode(inputHandle, &mode);
    atexit(endConsole);
  }
} consoleStart;

// The next code from the keyboard. _getch reads in raw mode, where Ctrl-C is
// a character; it ends the program here as it does at the line input.
int getConsoleCode() {
  int code = _getch();
  if (code == kCtrlC) raise(SIGINT);
  return code;
}

int readConsoleKey() {
  int first = getConsoleCode();
  int follower = -1;
  // The console has the scan code ready together with its prefix.
  if (isConsoleKeyPrefix(first) && _kbhit()) follower = getConsoleCode();
  ConsoleKey key = decodeConsoleKey(first, follower);
  pendingScanCode = key.scanCode;
  return key.code;
}

}  // namespace

// Bytes as they stand: ReadFile knows no text mode, so CR LF, NUL and Ctrl-Z
// from a pipe or a file reach the shared protocol unchanged.
int readInput(char* buf, int size) {
  DWORD got = 0;
  if (!ReadFile(inputHandle, buf, static_cast<DWORD>(size), &got, nullptr)) {
    // The writer of a pipe has closed it: that is its end, not an error.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  // At the console, Ctrl-Z at the start of a line is how the operator ends
  // input.
  if (inputIsConsole && got > 0 && buf[0] == kCtrlZ) return 0;
  return static_cast<int>(got);
}

void writeOutput(const char* data, int size) {
  char chunk[2 * kOutputChunk];
  while (size > 0) {
    int taken = 0;
    int length = 0;
    for (; taken < size && taken < kOutputChunk; ++taken) {
      if (data[taken] == '\n') chunk[length++] = '\r';
      chunk[length++] = data[taken];
    }
    for (int written = 0; written < length;) {
      DWORD done = 0;
      if (!WriteFile(outputHandle, chunk + written, static_cast<DWORD>(length - written), &done,
                     nullptr) ||
          done == 0) {
        return;
      }
      written += static_cast<int>(done);
    }
    data += taken;
    size -= taken;
  }
}

bool readLine(char* buf, int size) {
  flushOutput();
  return takeLine(buf, size);
}

int readKey() {
  flushOutput();
  if (pendingScanCode >= 0) {
    int scanCode = pendingScanCode;
    pendingScanCode = -1;
    return scanCode;
  }
  // What the line input read past a line is taken first, as on the terminal;
  // after the operator ended input, no key is waited for either.
  if (!inputIsConsole || bufferedInputCount() > 0 || inputEndReached()) return takeByte();
  return readConsoleKey();
}

bool keyWaiting() {
  if (pendingScanCode >= 0) return true;
  if (!inputIsConsole || inputEndReached()) return false;
  return bufferedInputCount() > 0 || _kbhit() != 0;
}

bool inputEnded() { return inputEndReached(); }

bool outputIsTerminal() {
  DWORD mode;
  return GetConsoleMode(outputHandle, &mode) != 0;
}

void holdInterrupts() {}
void releaseInterrupts() {}

void startTone(int hertz) {
  flushOutput();
  toneStartMs = nowMs();
  toneStarted = true;
  Beep(static_cast<DWORD>(hertz), kToneMs);
}

void waitMilliseconds(int ms) {
  ULONGLONG start = toneStarted ? toneStartMs : nowMs();
  toneStarted = false;
  sleepUntil(start + static_cast<ULONGLONG>(ms < 0 ? 0 : ms));
}

void stopTone() {}
