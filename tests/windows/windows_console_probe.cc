// The Windows console on its own, for the console tests under Wine.
//  - By default, a save's hold on Ctrl-C: holds, reads a line (the test types
//    Ctrl-C before it), shows the line and releases; the Ctrl-C must end the
//    program only then.
//  - With ZELK_PROBE=busy, a Ctrl-C while the main thread is in file calls
//    and holds nothing: the program must end only once it is back in the
//    console, after "done", never under the file calls.
#include <windows.h>

#include <cstring>

#include "console/console.h"

namespace {

constexpr DWORD kBusyMs = 1500;

void stayInFileCalls() {
  printText("working\n");
  flushOutput();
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
  printText("done\n");
}

}  // namespace

int main() {
  startConsole();
  char mode[16] = "";
  GetEnvironmentVariableA("ZELK_PROBE", mode, sizeof mode);
  if (strcmp(mode, "busy") == 0) {
    stayInFileCalls();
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
