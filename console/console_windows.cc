// The console on Windows. Standard input is either the console or not (a pipe
// or a file), decided once at start-up, and the two are kept apart:
//  - the console reads lines with its own line input (echo, editing, and
//    Ctrl-C handled by the system), and keys as events of its input queue,
//    with line input and echo off only while a key is awaited; Ctrl-C stays
//    the system's there too, so that a program started with Ctrl-C ignored
//    (a new process group, start /b) ignores it at every prompt alike; the
//    mode it was found in comes back at the end;
//  - a pipe or a file is one byte stream for lines and keys, read as it
//    stands, and nothing in it ever counts as typed ahead.
// Ctrl-C and Ctrl-Break end the program with the status Windows gives a
// program they end, at a line prompt and at a key wait alike, but never in
// the middle of a save; so do closing the console, logging off and shutting
// down, which the system would otherwise end the program for at once. The
// system's handler thread ends the program itself only while the main
// thread waits for input; otherwise it records the event and the main
// thread ends the program at its next step, so that the process never ends
// under a file call of the main thread.
// Started alone on its console (from Explorer, whose window closes with the
// program), the program waits for a fresh key before it ends, so that its
// last message can be read.
// Standard output follows the system's text convention: every line end goes
// out as CR LF.
#include <windows.h>

#include <cstdlib>

#include "console/console.h"
#include "console/input_buffer.h"
#include "console/output_buffer.h"
#include "console/windows_keys.h"

namespace {

// What the system's own Ctrl-C handling gives as the exit status.
constexpr UINT kCtrlCExitStatus = 0xC000013A;
constexpr DWORD kLineFlags = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
// Keys come as plain key events, never as the escape sequences of a terminal.
constexpr DWORD kSequenceFlags = ENABLE_VIRTUAL_TERMINAL_INPUT;
// A console line read gives UTF-16; each unit is at most three bytes in the
// console's code page (UTF-8 at most).
constexpr int kMaxBytesPerUnit = 3;
constexpr int kLineUnits = 4096;
// How long a line read that Ctrl-C broke off waits for the handler, which
// runs on a thread of its own, to record the Ctrl-C.
constexpr DWORD kInterruptGraceMs = 500;
// The key wait that lets a console of its own be read before it closes.
constexpr char kLastKeyWait[] = "Press any key--";
constexpr int kOutputChunk = 1024;

HANDLE inputHandle = INVALID_HANDLE_VALUE;
HANDLE outputHandle = INVALID_HANDLE_VALUE;
bool inputIsConsole = false;
DWORD foundMode = 0;
DWORD lineMode = 0;
DWORD keyMode = 0;
DWORD currentMode = 0;
bool keyInputEnded = false;  // the keyboard failed: no key comes any more
WCHAR lineUnits[kLineUnits];
ULONGLONG toneStartMs = 0;
bool toneStarted = false;

CRITICAL_SECTION interruptLock;
HANDLE interruptEvent = nullptr;  // set by the handler once it has recorded
bool interruptsHeld = false;
bool interruptPending = false;
bool waitingForInput = false;  // the main thread is in a blocking read

ULONGLONG nowMs() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<ULONGLONG>(now.QuadPart) * 1000 / static_cast<ULONGLONG>(frequency.QuadPart);
}

void endIfInterrupted(bool flush);

// Cut short by a Ctrl-C, which then ends the program unless a save holds it.
void sleepUntil(ULONGLONG deadline) {
  for (ULONGLONG now = nowMs(); now < deadline; now = nowMs()) {
    if (WaitForSingleObject(interruptEvent, static_cast<DWORD>(deadline - now)) == WAIT_OBJECT_0) {
      endIfInterrupted(true);
    }
  }
}

void setInputMode(DWORD mode) {
  if (!inputIsConsole || mode == currentMode) return;
  SetConsoleMode(inputHandle, mode);
  currentMode = mode;
}

// Safe from the control handler's thread, and harmless twice.
void restoreConsole() {
  if (inputIsConsole) SetConsoleMode(inputHandle, foundMode);
}

bool endingByInterrupt = false;

[[noreturn]] void endByInterrupt() {
  endingByInterrupt = true;  // the system may run the exit handlers yet
  restoreConsole();
  ExitProcess(kCtrlCExitStatus);
}

// On the main thread: ends the program if a Ctrl-C came and no save holds it.
// What was shown stays shown; nothing buffered is lost.
void endIfInterrupted(bool flush) {
  EnterCriticalSection(&interruptLock);
  bool end = interruptPending && !interruptsHeld;
  LeaveCriticalSection(&interruptLock);
  if (!end) return;
  if (flush) flushOutput();
  endByInterrupt();
}

bool isClosingEvent(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Runs on a thread of its own. Ends the program at once only while the main
// thread is blocked in a read, which a pipe would never break off; the lock
// is kept meanwhile, so the main thread cannot leave the read and start a
// save under it.
BOOL WINAPI onConsoleControl(DWORD event) {
  bool closing = isClosingEvent(event);
  if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  EnterCriticalSection(&interruptLock);
  if (waitingForInput && !interruptsHeld) endByInterrupt();
  interruptPending = true;
  LeaveCriticalSection(&interruptLock);
  SetEvent(interruptEvent);
  // Once the handler returns from a close, logoff or shutdown, the system
  // ends the program: it waits here instead, until the main thread ends the
  // program at its next step, after any save. (The system still ends it
  // after some seconds, far longer than a save takes.)
  while (closing) Sleep(INFINITE);
  return TRUE;
}

void setWaitingForInput(bool waiting) {
  EnterCriticalSection(&interruptLock);
  waitingForInput = waiting;
  LeaveCriticalSection(&interruptLock);
}

// Whether this program is the only one on its console: nobody started it
// from a prompt that would show its output once it has ended.
bool aloneOnConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

bool interruptCame() {
  EnterCriticalSection(&interruptLock);
  bool came = interruptPending;
  LeaveCriticalSection(&interruptLock);
  return came;
}

// At the normal end only: a Ctrl-C or a close asked for the end, and gets
// it at once. The key must be one typed once the message is there, not the
// rest of the last answer (the Enter behind a y, the second code of Alt+y
// or of a cursor key).
void waitIfAlone() {
  if (endingByInterrupt || interruptCame() || !inputIsConsole || keyInputEnded ||
      !outputIsTerminal() || !aloneOnConsole()) {
    return;
  }
  while (keyWaiting()) readKey();
  writeOutput(kLastKeyWait, sizeof kLastKeyWait - 1);
  readKey();
}

void endConsole() {
  flushOutput();
  waitIfAlone();
  restoreConsole();
}


// One read of the console's line input, as bytes of its code page.
int readConsoleLine(char* buf, int size) {
  setInputMode(lineMode);
  int wanted = size / kMaxBytesPerUnit < kLineUnits ? size / kMaxBytesPerUnit : kLineUnits;
  for (;;) {
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    setWaitingForInput(true);
    BOOL read = ReadConsoleW(inputHandle, lineUnits, static_cast<DWORD>(wanted), &got, nullptr);
    DWORD error = GetLastError();
    setWaitingForInput(false);
    if (read && got > 0) {
      // Ctrl-Z at the start of a line is how the operator ends line input;
      // the keyboard is still there for key waits.
      if (lineUnits[0] == kCtrlZ) return 0;
      int length = consoleCharacters(lineUnits, static_cast<int>(got), GetConsoleCP(), buf, size);
      if (length > 0) return length;
    } else if (error == ERROR_OPERATION_ABORTED) {
      // Ctrl-C broke the read off; its handler may not have run yet. The
      // program ends here, unless the Ctrl-C is held or ignored; then the
      // read goes on.
      WaitForSingleObject(interruptEvent, kInterruptGraceMs);
      endIfInterrupted(true);
      continue;
    }
    keyInputEnded = true;  // a read error ends key input as well
    return -1;
  }
}

// Reads events until one is a key.
bool readConsoleEvent(ConsoleKey* key) {
  do {
    INPUT_RECORD event;
    DWORD got = 0;
    // Ctrl-C and Ctrl-Break come as the system's events meanwhile, which
    // end the program here at once.
    setWaitingForInput(true);
    BOOL read = ReadConsoleInputW(inputHandle, &event, 1, &got);
    setWaitingForInput(false);
    if (!read || got == 0) return false;
    *key = decodeConsoleEvent(event, GetConsoleCP());
  } while (!key->isKey);
  return true;
}

int readConsoleKey() {
  if (keyInputEnded) return -1;
  setInputMode(keyMode);
  ConsoleKey key;
  // Processed input stays on: Ctrl-C never comes as a key, but as the
  // system's event, which the handler takes unless Ctrl-C is ignored.
  bool gotKey = readConsoleEvent(&key);
  setInputMode(lineMode);
  if (!gotKey) {
    keyInputEnded = true;
    return -1;
  }
  holdScanCode(key.scanCode);
  return key.code;
}

// Drops the events ahead of the first key; never waits.
bool consoleKeyWaiting() {
  if (keyInputEnded) return false;
  for (;;) {
    INPUT_RECORD event;
    DWORD got = 0;
    if (!PeekConsoleInputW(inputHandle, &event, 1, &got) || got == 0) return false;
    if (decodeConsoleEvent(event, GetConsoleCP()).isKey) return true;
    if (!ReadConsoleInputW(inputHandle, &event, 1, &got)) return false;
  }
}

}  // namespace

void startConsole() {
  inputHandle = GetStdHandle(STD_INPUT_HANDLE);
  outputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  InitializeCriticalSection(&interruptLock);
  interruptEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Also with a pipe for input: the save must not be cut short by a
  // Ctrl-C typed at the console the output goes to.
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  // NUL is a character device too, but no console: it reads as a file.
  inputIsConsole =
      GetFileType(inputHandle) == FILE_TYPE_CHAR && GetConsoleMode(inputHandle, &foundMode);
  atexit(endConsole);
  if (!inputIsConsole) return;
  lineMode = (foundMode | kLineFlags) & ~kSequenceFlags;
  keyMode = (foundMode | ENABLE_PROCESSED_INPUT) &
            ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | kSequenceFlags);
  currentMode = foundMode;
  setInputMode(lineMode);
}

// The console's line input; otherwise bytes as they stand: ReadFile knows no
// text mode, so CR LF, NUL and Ctrl-Z from a pipe or a file reach the shared
// protocol unchanged.
int readInput(char* buf, int size, bool) {
  endIfInterrupted(true);
  if (inputIsConsole) return readConsoleLine(buf, size);
  DWORD got = 0;
  setWaitingForInput(true);
  BOOL read = ReadFile(inputHandle, buf, static_cast<DWORD>(size), &got, nullptr);
  setWaitingForInput(false);
  endIfInterrupted(true);
  if (!read) {
    // The writer of a pipe has closed it: that is its end, not an error.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<int>(got);
}

void writeOutput(const char* data, int size) {
  writeWithCrLf<2 * kOutputChunk>(data, size, [](const char* bytes, int count) {
    DWORD done = 0;
    return WriteFile(outputHandle, bytes, static_cast<DWORD>(count), &done, nullptr)
               ? static_cast<int>(done)
               : 0;
  });
  // A Ctrl-C that came meanwhile ends the program once this output is out.
  endIfInterrupted(false);
}

int readSystemKey() {
  endIfInterrupted(true);
  return keyBufferedFirst(inputIsConsole, readConsoleKey);
}

bool systemKeyWaiting() { return keyWaitingBufferedFirst(inputIsConsole, consoleKeyWaiting); }

bool outputIsTerminal() {
  DWORD mode;
  return GetConsoleMode(outputHandle, &mode) != 0;
}

void holdInterrupts() {
  EnterCriticalSection(&interruptLock);
  interruptsHeld = true;
  LeaveCriticalSection(&interruptLock);
}

void releaseInterrupts() {
  EnterCriticalSection(&interruptLock);
  interruptsHeld = false;
  bool pending = interruptPending;
  LeaveCriticalSection(&interruptLock);
  if (!pending) return;
  endIfInterrupted(true);  // what the save reported is seen before the end
}

void startTone(int hertz) {
  flushOutput();
  toneStartMs = nowMs();
  toneStarted = true;
  // Beep plays the beep's whole length and returns when it is over, or at
  // once on hosts without a speaker; the tone's wait counts from its start.
  Beep(static_cast<DWORD>(hertz), kBeepMs);
}

void waitMilliseconds(int ms) {
  ULONGLONG start = toneStarted ? toneStartMs : nowMs();
  toneStarted = false;
  sleepUntil(start + static_cast<ULONGLONG>(ms < 0 ? 0 : ms));
  endIfInterrupted(true);
}

void stopTone() {}
