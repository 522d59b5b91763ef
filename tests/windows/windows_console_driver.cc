// Runs a console program on a console of its own and plays the operator from
// a script, with real key events, for the tests of the Windows console under
// Wine; the tests write their sessions in the steps of tests/session_steps.h
// and give them to the driver in this script. One step a line:
//   type TEXT     types each character of TEXT
//   event V S C K types one key: the down and up events of virtual key V,
//                 scan code S, character C (UTF-16) and control key state K,
//                 each in hex (the tests take them from tests/key_names.h)
//   see TEXT      waits until TEXT is on the screen, after the last text seen
//   keywait TEXT  as see, then waits until the program is blocked at a key
//                 wait: its key mode set (no line input) and no event queued
//   leave         leaves the console to the program, which is then the only
//                 process on it; the driver goes on through the handles it
//                 holds
//   newgroup      as the script's first line only: starts the program in a
//                 process group of its own, which starts it with Ctrl-C
//                 ignored, as start /b does
// Every wait has a deadline. Once the program shows something, it prints
// "started"; at the end it waits for the program to end and prints
// "status <hex>", whether the console's input mode is as the program found
// it, "screen" and the screen, one line a row without trailing blanks. A failed step is printed as
// "FAILED: ..." before the status.
//
//   windows_console_driver.exe PROGRAM SCRIPT
//
// Wine gives a program that it starts with no terminal and no display no
// console at all, so the driver starts itself again with CREATE_NO_WINDOW,
// which gets a console without a window, and runs the script there.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kInConsoleArgument = L"--in-console";
constexpr DWORD kStepDeadlineMs = 15000;
constexpr DWORD kExitDeadlineMs = 15000;
constexpr DWORD kPollMs = 2;
// Tall enough that no session scrolls: positions on the screen stay put.
constexpr SHORT kScreenWidth = 80;
constexpr SHORT kScreenHeight = 400;

HANDLE consoleInput;
HANDLE consoleOutput;
PROCESS_INFORMATION program;
size_t seenUpTo = 0;  // where the text last seen ends, in the screen's cells

// Survives the Ctrl-C it types, which the console sends to every process on
// it. A handler, not SetConsoleCtrlHandler(NULL, TRUE): the program would
// inherit that and ignore Ctrl-C.
BOOL WINAPI ignoreControl(DWORD) { return TRUE; }

bool typeKey(WORD virtualKey, WORD scanCode, WCHAR character, DWORD controlKeys) {
  INPUT_RECORD events[2] = {};
  for (int i = 0; i < 2; ++i) {
    KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
    events[i].EventType = KEY_EVENT;
    key.bKeyDown = i == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = virtualKey;
    key.wVirtualScanCode = scanCode;
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = controlKeys;
  }
  DWORD written = 0;
  return WriteConsoleInputW(consoleInput, events, 2, &written) && written == 2;
}

bool typeText(const std::string& text) {
  for (unsigned char c : text) {
    SHORT keyAndShift = VkKeyScanW(c);
    WORD virtualKey = keyAndShift == -1 ? 0 : LOBYTE(keyAndShift);
    DWORD controlKeys = keyAndShift != -1 && (HIBYTE(keyAndShift) & 1) ? SHIFT_PRESSED : 0;
    WORD scanCode = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    if (!typeKey(virtualKey, scanCode, c, controlKeys)) return false;
  }
  return true;
}

// "V S C K" in hex, as the event step gives them.
bool typeEvent(const std::string& fields) {
  unsigned virtualKey, scanCode, character;
  unsigned long controlKeys;
  if (sscanf(fields.c_str(), "%x %x %x %lx", &virtualKey, &scanCode, &character, &controlKeys) !=
      4) {
    return false;
  }
  return typeKey(static_cast<WORD>(virtualKey), static_cast<WORD>(scanCode),
                 static_cast<WCHAR>(character), controlKeys);
}

std::wstring readScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(consoleOutput, &info)) return L"";
  std::wstring cells(static_cast<size_t>(info.dwSize.X) * info.dwSize.Y, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(consoleOutput, &cells[0], static_cast<DWORD>(cells.size()), {0, 0},
                              &read);
  cells.resize(read);
  return cells;
}

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the scripts are ASCII
}

bool programEnded() { return WaitForSingleObject(program.hProcess, 0) == WAIT_OBJECT_0; }

bool waitUntil(bool (*condition)(const std::string&), const std::string& argument) {
  ULONGLONG deadline = GetTickCount64() + kStepDeadlineMs;
  while (!condition(argument)) {
    if (GetTickCount64() > deadline || programEnded()) return condition(argument);
    Sleep(kPollMs);
  }
  return true;
}

bool textSeen(const std::string& text) {
  std::wstring screen = readScreen();
  size_t found = screen.find(widen(text), seenUpTo);
  if (found == std::wstring::npos) return false;
  seenUpTo = found + text.size();
  return true;
}

bool somethingShown(const std::string&) {
  return readScreen().find_first_not_of(L' ') != std::wstring::npos;
}

bool blockedAtKeyWait(const std::string&) {
  DWORD mode = 0;
  DWORD queued = 1;
  return GetConsoleMode(consoleInput, &mode) && (mode & ENABLE_LINE_INPUT) == 0 &&
         GetNumberOfConsoleInputEvents(consoleInput, &queued) && queued == 0;
}

// Gives what failed, or an empty text.
std::string runStep(const std::string& step) {
  size_t blank = step.find(' ');
  std::string verb = step.substr(0, blank);
  std::string argument = blank == std::string::npos ? "" : step.substr(blank + 1);
  if (verb == "type") return typeText(argument) ? "" : "cannot type";
  if (verb == "event") return typeEvent(argument) ? "" : "no such key event";
  if (verb == "leave") return FreeConsole() ? "" : "cannot leave the console";
  if (verb == "newgroup") return "";  // taken at the start
  if (verb == "see" || verb == "keywait") {
    if (!waitUntil(textSeen, argument)) return "not on the screen";
    if (verb == "keywait" && !waitUntil(blockedAtKeyWait, "")) return "no key wait";
    return "";
  }
  return "no such step";
}

bool startProgram(const wchar_t* path, DWORD flags) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = consoleInput;
  startup.hStdOutput = consoleOutput;
  startup.hStdError = consoleOutput;
  std::wstring commandLine = L"\"" + std::wstring(path) + L"\"";
  return CreateProcessW(path, &commandLine[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &program);
}

void printScreen() {
  std::wstring screen = readScreen();
  std::vector<std::string> rows;
  for (size_t start = 0; start < screen.size(); start += kScreenWidth) {
    std::wstring row = screen.substr(start, kScreenWidth);
    row.erase(row.find_last_not_of(L' ') + 1);
    char bytes[kScreenWidth * 4 + 1];
    int length = WideCharToMultiByte(CP_UTF8, 0, row.c_str(), static_cast<int>(row.size()), bytes,
                                     sizeof bytes - 1, nullptr, nullptr);
    rows.emplace_back(bytes, length);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  printf("screen\n");
  for (const std::string& row : rows) printf("%s\n", row.c_str());
}

HANDLE openConsole(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherited, OPEN_EXISTING, 0, nullptr);
}

int runInConsole(const wchar_t* programPath, const wchar_t* scriptPath) {
  SetConsoleCtrlHandler(ignoreControl, TRUE);
  consoleInput = openConsole(L"CONIN$");
  consoleOutput = openConsole(L"CONOUT$");
  if (consoleInput == INVALID_HANDLE_VALUE || consoleOutput == INVALID_HANDLE_VALUE ||
      !SetConsoleScreenBufferSize(consoleOutput, {kScreenWidth, kScreenHeight})) {
    printf("no console\n");
    return 1;
  }
  std::ifstream script(scriptPath);
  if (!script) {
    printf("no script\n");
    return 1;
  }
  std::string first;
  std::getline(script, first);
  DWORD flags = first == "newgroup" ? CREATE_NEW_PROCESS_GROUP : 0;
  script.seekg(0);
  DWORD modeAtStart = 0;
  GetConsoleMode(consoleInput, &modeAtStart);
  if (!startProgram(programPath, flags)) {
    printf("no start: error %lu\n", GetLastError());
    return 1;
  }
  // The program shows something before it reads anything; ending with a
  // blank screen is Wine failing to start it, which the caller may retry.
  waitUntil(somethingShown, "");
  if (!somethingShown("")) {
    printf("no start: the program ended with a blank screen\n");
    return 1;
  }
  printf("started\n");
  fflush(stdout);
  std::string step;
  int line = 0;
  while (std::getline(script, step)) {
    ++line;
    std::string failure = runStep(step);
    if (failure.empty()) continue;
    printf("FAILED: script line %d, %s: %s\n", line, failure.c_str(), step.c_str());
    break;
  }
  if (WaitForSingleObject(program.hProcess, kExitDeadlineMs) != WAIT_OBJECT_0) {
    printf("FAILED: the program did not end\n");
    TerminateProcess(program.hProcess, 1);
    WaitForSingleObject(program.hProcess, INFINITE);
  }
  DWORD status = 0;
  GetExitCodeProcess(program.hProcess, &status);
  printf("status %lx\n", static_cast<unsigned long>(status));
  DWORD modeAtEnd = 0;
  GetConsoleMode(consoleInput, &modeAtEnd);
  if (modeAtEnd == modeAtStart) printf("input mode as found\n");
  else printf("input mode %lx, found as %lx\n", modeAtEnd, modeAtStart);
  printScreen();
  fflush(stdout);
  return 0;
}

// The same driver again, on a console of its own, with this one's standard
// streams (never a terminal) for its report.
int runAgainInNewConsole(int argc, wchar_t** argv) {
  std::wstring commandLine;
  for (int i = 0; i < argc; ++i) commandLine += L"\"" + std::wstring(argv[i]) + L"\" ";
  commandLine += kInConsoleArgument;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION driver;
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &driver)) {
    printf("no start of the driver in a new console: error %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(driver.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(driver.hProcess, &status);
  return static_cast<int>(status);
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);  // the report's lines end in LF alone
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 4 && wcscmp(argv[3], kInConsoleArgument) == 0) return runInConsole(argv[1], argv[2]);
  if (argc != 3) {
    fprintf(stderr, "usage: windows_console_driver PROGRAM SCRIPT\n");
    return 2;
  }
  return runAgainInNewConsole(argc, argv);
}
