// The Windows console on its own, for the console tests under Wine.
//  - By default, a save's hold on Ctrl-C: holds, reads a line (the test types
//    Ctrl-C before it), shows the line and releases; the Ctrl-C must end the
//    program only then.
//  - With ZELK_PROBE=busy, a Ctrl-C while the main thread is in file calls
//    and holds nothing: the program must end only once it is back in the
//    console, after "done", never under the file calls.
//  - With ZELK_PROBE=close, the console's window closed during a save: the
//    probe holds interrupts, has the close event delivered as the system
//    delivers it (the system's control routine, on a thread of its own),
//    stays in file calls and releases; the program must end only then,
//    after "saved".
#include <windows.h>

#include <cstring>

#include "console/console.h"

namespace {

constexpr DWORD kBusyMs = 1500;

void stayInFileCalls() {
  ULONGLONG end = GetTickCount64() + kBusyMs;
  while (GetTickCount64() < end) {
    HANDLE file = CreateFileW(L"probe.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, "probe", 5, &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
    DeleteFileW(L"probe.tmp");
  }
}

// The system's routine that runs a process's control handlers, which the
// console starts on a new thread of the process for each event.
using ControlRoutine = DWORD(WINAPI*)(void*);

void closeDuringSave() {
  holdInterrupts();
  printText("held\n");
  flushOutput();
  auto routine = reinterpret_cast<ControlRoutine>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (!routine) {
    printText("no control routine\n");
    return;
  }
  HANDLE thread = CreateThread(nullptr, 0, routine,
                               reinterpret_cast<void*>(static_cast<DWORD_PTR>(CTRL_CLOSE_EVENT)),
                               0, nullptr);
  if (thread) CloseHandle(thread);
  stayInFileCalls();
  printText("saved\n");
  releaseInterrupts();
  printText("not ended\n");
}

}  // namespace

int main() {
  startConsole();
  char mode[16] = "";
  GetEnvironmentVariableA("ZELK_PROBE", mode, sizeof mode);
  if (strcmp(mode, "busy") == 0) {
    printText("working\n");
    flushOutput();
    stayInFileCalls();
    printText("done\n");
    return 0;
  }
  if (strcmp(mode, "close") == 0) {
    closeDuringSave();
    return 0;
  }
  holdInterrupts();
  printText("held\n");
  char line[100];
  if (!readLine(line, sizeof line)) line[0] = '\0';
  printText("line [%s]\n", line);
  releaseInterrupts();
  printText("not ended\n");
  return 0;
}
