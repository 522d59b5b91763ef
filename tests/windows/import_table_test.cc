// The Windows programs call nothing that Windows XP SP3 lacks: each function
// in a program's import table (as objdump -p lists it) must be one that XP
// SP3's kernel32, advapi32 or msvcrt exports, by the list below, and no other
// library may be imported. A call of a later Windows is looked up at run time
// instead, so that the program starts on XP and takes the XP way there.
//
//   windows_import_tests [PROGRAM.exe...]
//
// Without a program only the reading of objdump's listing is tested; with
// programs, each one's table is checked too (.ci/windows.sh and
// .ci/packages.sh give them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One accepted import. Both names are pointers to string literals, so the table needs no
// construction at run time, and notOnXp compares them by content because the other side of the
// comparison is a std::string.
struct Export {
  const char* library;
  const char* function;
  // As Microsoft's documentation gives the minimum client; the C runtime's
  // functions are those of msvcrt.dll as XP ships it.
  const char* since;
};

// A function whose minimum is Windows 2000 is in the list as well, since XP is the later system.
constexpr const char* k2000 = "Windows 2000 Professional";
constexpr const char* kXp = "Windows XP";
constexpr const char* kXpCrt = "msvcrt.dll of Windows XP";
// The unwinder's entry, which 64-bit Windows has from its first version.
constexpr const char* kX64 = "Windows XP Professional x64 Edition";

// A name is accepted only when its library and function stand together in one row, so a new import
// has to be added here before its program passes. The library is written in lower case without
// ".dll", the form libraryName gives, and the function in its exact case. The search goes through
// the whole table, so the sorting serves readers only.
const Export kXpExports[] = {
    {"advapi32", "AccessCheck", kXp},
    {"advapi32", "DuplicateToken", kXp},
    {"advapi32", "EqualSid", kXp},
    {"advapi32", "GetSecurityInfo", kXp},
    {"advapi32", "GetTokenInformation", kXp},
    {"advapi32", "OpenProcessToken", kXp},
    {"advapi32", "SetSecurityInfo", kXp},
    // RtlGenRandom, exported under this name.
    {"advapi32", "SystemFunction036", kXp},

    {"kernel32", "AddVectoredExceptionHandler", kXp},
    {"kernel32", "Beep", k2000},
    {"kernel32", "CloseHandle", k2000},
    {"kernel32", "CompareFileTime", k2000},
    {"kernel32", "CreateEventW", kXp},
    {"kernel32", "CreateFileW", kXp},
    {"kernel32", "DeleteCriticalSection", kXp},
    {"kernel32", "DeleteFileW", kXp},
    {"kernel32", "EnterCriticalSection", kXp},
    {"kernel32", "ExitProcess", kXp},
    {"kernel32", "FillConsoleOutputAttribute", k2000},
    {"kernel32", "FillConsoleOutputCharacterW", k2000},
    {"kernel32", "FindClose", kXp},
    {"kernel32", "FindFirstFileExW", kXp},
    {"kernel32", "FindFirstFileW", kXp},
    {"kernel32", "FindNextFileW", kXp},
    {"kernel32", "FlushConsoleInputBuffer", k2000},
    {"kernel32", "FlushFileBuffers", kXp},
    {"kernel32", "FreeLibrary", kXp},
    {"kernel32", "GetConsoleCP", k2000},
    {"kernel32", "GetConsoleCursorInfo", k2000},
    {"kernel32", "GetConsoleMode", k2000},
    {"kernel32", "GetConsoleOutputCP", k2000},
    {"kernel32", "GetConsoleProcessList", kXp},
    {"kernel32", "GetConsoleScreenBufferInfo", k2000},
    {"kernel32", "GetConsoleWindow", k2000},
    {"kernel32", "GetCurrentProcess", kXp},
    {"kernel32", "GetCurrentProcessId", kXp},
    {"kernel32", "GetCurrentThreadId", kXp},
    {"kernel32", "GetFileAttributesW", kXp},
    {"kernel32", "GetFileInformationByHandle", kXp},
    {"kernel32", "GetFileSize", kXp},
    {"kernel32", "GetFileType", kXp},
    {"kernel32", "GetFullPathNameW", kXp},
    {"kernel32", "GetLastError", kXp},
    {"kernel32", "GetModuleHandleA", kXp},
    {"kernel32", "GetModuleHandleW", kXp},
    {"kernel32", "GetNumberOfConsoleInputEvents", k2000},
    {"kernel32", "GetProcAddress", kXp},
    {"kernel32", "GetStartupInfoA", kXp},
    {"kernel32", "GetStdHandle", k2000},
    {"kernel32", "GetSystemTimeAsFileTime", k2000},
    {"kernel32", "GetTickCount", k2000},
    {"kernel32", "GetVolumeInformationW", kXp},
    {"kernel32", "GetVolumePathNameW", kXp},
    {"kernel32", "InitializeCriticalSection", kXp},
    {"kernel32", "IsDBCSLeadByteEx", k2000},
    {"kernel32", "IsDebuggerPresent", kXp},
    {"kernel32", "LeaveCriticalSection", kXp},
    {"kernel32", "LoadLibraryA", kXp},
    {"kernel32", "LocalFree", kXp},
    {"kernel32", "LockFileEx", kXp},
    {"kernel32", "MoveFileExW", kXp},
    {"kernel32", "MultiByteToWideChar", k2000},
    {"kernel32", "OpenProcess", kXp},
    {"kernel32", "PeekConsoleInputW", k2000},
    {"kernel32", "QueryPerformanceCounter", k2000},
    {"kernel32", "QueryPerformanceFrequency", k2000},
    {"kernel32", "RaiseException", kXp},
    {"kernel32", "ReadConsoleInputW", k2000},
    {"kernel32", "ReadConsoleW", k2000},
    {"kernel32", "ReadFile", kXp},
    {"kernel32", "RemoveVectoredExceptionHandler", kXp},
    {"kernel32", "ReplaceFileW", kXp},
    {"kernel32", "ResetEvent", kXp},
    {"kernel32", "RtlAddFunctionTable", kX64},
    {"kernel32", "RtlCaptureContext", kXp},
    {"kernel32", "RtlLookupFunctionEntry", kX64},
    {"kernel32", "RtlVirtualUnwind", kX64},
    {"kernel32", "SetConsoleCtrlHandler", k2000},
    {"kernel32", "SetConsoleCursorPosition", k2000},
    {"kernel32", "SetConsoleMode", k2000},
    {"kernel32", "SetEndOfFile", kXp},
    {"kernel32", "SetEvent", kXp},
    {"kernel32", "SetFileAttributesW", kXp},
    {"kernel32", "SetFilePointer", kXp},
    {"kernel32", "SetFilePointerEx", kXp},
    {"kernel32", "SetLastError", kXp},
    {"kernel32", "SetUnhandledExceptionFilter", kXp},
    {"kernel32", "Sleep", kXp},
    {"kernel32", "TerminateProcess", kXp},
    {"kernel32", "TlsAlloc", kXp},
    {"kernel32", "TlsFree", kXp},
    {"kernel32", "TlsGetValue", kXp},
    {"kernel32", "TlsSetValue", kXp},
    {"kernel32", "UnhandledExceptionFilter", kXp},
    {"kernel32", "VirtualProtect", kXp},
    {"kernel32", "VirtualQuery", kXp},
    {"kernel32", "WaitForSingleObject", kXp},
    {"kernel32", "WideCharToMultiByte", k2000},
    {"kernel32", "WriteConsoleOutputW", k2000},
    {"kernel32", "WriteConsoleW", k2000},
    {"kernel32", "WriteFile", kXp},
    {"kernel32", "__C_specific_handler", kX64},

    {"msvcrt", "__getmainargs", kXpCrt},
    {"msvcrt", "__initenv", kXpCrt},
    {"msvcrt", "__iob_func", kXpCrt},
    {"msvcrt", "__lconv_init", kXpCrt},
    {"msvcrt", "__mb_cur_max", kXpCrt},
    {"msvcrt", "__p__acmdln", kXpCrt},
    {"msvcrt", "__p__commode", kXpCrt},
    {"msvcrt", "__p__fmode", kXpCrt},
    {"msvcrt", "__set_app_type", kXpCrt},
    {"msvcrt", "__setusermatherr", kXpCrt},
    {"msvcrt", "_acmdln", kXpCrt},
    {"msvcrt", "_amsg_exit", kXpCrt},
    {"msvcrt", "_cexit", kXpCrt},
    {"msvcrt", "_commode", kXpCrt},
    {"msvcrt", "_errno", kXpCrt},
    {"msvcrt", "_fmode", kXpCrt},
    {"msvcrt", "_initterm", kXpCrt},
    {"msvcrt", "_iob", kXpCrt},
    {"msvcrt", "_lock", kXpCrt},
    {"msvcrt", "_onexit", kXpCrt},
    {"msvcrt", "_unlock", kXpCrt},
    {"msvcrt", "abort", kXpCrt},
    {"msvcrt", "atexit", kXpCrt},
    {"msvcrt", "calloc", kXpCrt},
    {"msvcrt", "exit", kXpCrt},
    {"msvcrt", "fprintf", kXpCrt},
    {"msvcrt", "fputc", kXpCrt},
    {"msvcrt", "fputs", kXpCrt},
    {"msvcrt", "free", kXpCrt},
    {"msvcrt", "fwrite", kXpCrt},
    {"msvcrt", "localeconv", kXpCrt},
    {"msvcrt", "malloc", kXpCrt},
    {"msvcrt", "memchr", kXpCrt},
    {"msvcrt", "memcmp", kXpCrt},
    {"msvcrt", "memcpy", kXpCrt},
    {"msvcrt", "memmove", kXpCrt},
    {"msvcrt", "memset", kXpCrt},
    {"msvcrt", "printf", kXpCrt},
    {"msvcrt", "realloc", kXpCrt},
    {"msvcrt", "setlocale", kXpCrt},
    {"msvcrt", "signal", kXpCrt},
    {"msvcrt", "strchr", kXpCrt},
    {"msvcrt", "strcmp", kXpCrt},
    {"msvcrt", "strcpy", kXpCrt},
    {"msvcrt", "strerror", kXpCrt},
    {"msvcrt", "strlen", kXpCrt},
    {"msvcrt", "strncmp", kXpCrt},
    {"msvcrt", "vfprintf", kXpCrt},
    {"msvcrt", "wcscat", kXpCrt},
    {"msvcrt", "wcscmp", kXpCrt},
    {"msvcrt", "wcscpy", kXpCrt},
    {"msvcrt", "wcslen", kXpCrt},
    {"msvcrt", "wcsncmp", kXpCrt},
    {"msvcrt", "wcsrchr", kXpCrt},
};

// One entry of a program's import table, made by readImports and looked up by notOnXp. The
// library's case is evened out because listings write it differently, while the function name
// stays as objdump prints it.
struct Import {
  std::string library;   // lower case, without ".dll"
  std::string function;  // "#<ordinal>" for an import by ordinal
  // EXPECT_EQ needs this to compare the vector that readImports returns with the expected one.
  bool operator==(const Import& other) const {
    return library == other.library && function == other.function;
  }
};

// Brings a DLL name to the form used in kXpExports: "KERNEL32.dll" and "kernel32.DLL" both give
// "kernel32". A name with another extension keeps it and so matches no row of the table.
std::string libraryName(std::string name) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Lower case comes first, so that this one comparison also finds ".DLL". The size test keeps the
  // subtraction from wrapping round on short names, and leaves a bare ".dll" as it is instead of
  // making it empty, which readImports would take for no library.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
  return name;
}

// The imports of objdump -p's listing: under each "DLL Name:" line, one line
// a function, "<address> <hint> <name>", or "<address> <ordinal>" alone for
// one imported by its number; a blank line ends the library.
std::vector<Import> readImports(const std::string& listing) {
  std::vector<Import> imports;
  std::istringstream lines(listing);
  // The library is the state of the reader: empty means that the current line is outside any
  // library's block, and lines there are skipped.
  std::string line, library;
  const std::string mark = "DLL Name:";
  while (std::getline(lines, line)) {
    // This is tested before anything else, so a new "DLL Name:" line starts its block even if no
    // blank line ended the one before.
    std::string::size_type at = line.find(mark);
    if (at != std::string::npos) {
      // Extraction by >> skips the space after the colon and stops at the next white space, so a
      // carriage return at the end of the line does not get into the name.
      std::istringstream name(line.substr(at + mark.size()));
      name >> library;
      library = libraryName(library);
      continue;
    }
    std::istringstream fields(line);
    std::string address, hint, function;
    // Outside a block nothing is read. Without that, the table row " 00087000 00087050 00000000
    // ..." would pass the tests below as a function named "00000000" with the hint 00087050.
    // Inside a block, a line without any field is the blank one that ends it.
    if (library.empty() || !(fields >> address)) {
      library.clear();
      continue;
    }
    // The address must be hexadecimal and the hint decimal. In "vma:  Hint/Ord Member-Name
    // Bound-To" the "v" already fails the first test. The library is kept here, since the
    // functions follow the heads in the same block.
    if (address.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
        !(fields >> hint) || hint.find_first_not_of("0123456789") != std::string::npos) {
      continue;  // the column heads
    }
    // With a third field the hint is dropped, as in "874f6 103 Beep", which gives "Beep". Without
    // one the number is the ordinal: "80000010 16" gives "#16". Fields after the name are not
    // read.
    if (!(fields >> function)) function = "#" + hint;
    imports.push_back({library, function});
  }
  return imports;
}

// The imports that XP SP3 does not have, one line each.
std::vector<std::string> notOnXp(const std::vector<Import>& imports) {
  std::vector<std::string> missing;
  // The result keeps the order of the imports, and a function imported twice is reported twice. An
  // empty input gives an empty result, so the caller has to make sure that something was read at
  // all.
  for (const Import& import : imports) {
    // An ordinal such as "#16" is never found, because no row of the table has a name that starts
    // with "#". It is therefore refused, whichever library it comes from.
    bool found = std::any_of(std::begin(kXpExports), std::end(kXpExports), [&](const Export& e) {
      return import.library == e.library && import.function == e.function;
    });
    // libraryName took the extension off, so it is put back for the message, as in "kernel32.dll
    // GetTickCount64".
    if (!found) missing.push_back(import.library + ".dll " + import.function);
  }
  return missing;
}

// An excerpt of a 32-bit program's listing as objdump -p prints it.
const char* const kListing =
    "The Import Tables (interpreted .idata section contents)\n"
    " vma:            Hint    Time      Forward  DLL       First\n"
    "                 Table   Stamp     Chain    Name      Thunk\n"
    " 00087000\t00087050 00000000 00000000 00087d48 0008727c\n"
    "\n"
    "\tDLL Name: ADVAPI32.dll\n"
    "\tvma:  Hint/Ord Member-Name Bound-To\n"
    "\t874a8\t 1264  EqualSid\n"
    "\n"
    " 00087014\t00087060 00000000 00000000 00087ea4 0008728c\n"
    "\n"
    "\tDLL Name: KERNEL32.dll\n"
    "\tvma:  Hint/Ord Member-Name Bound-To\n"
    "\t874f6\t  103  Beep\n"
    "\t877ac\t  785  GetTickCount64\n"
    "\t80000010\t   16\n"
    "\n"
    "\tDLL Name: USER32.dll\n"
    "\tvma:  Hint/Ord Member-Name Bound-To\n"
    "\t87b06\t   58  MessageBoxW\n"
    "\n"
    " 0008703c\t00000000 00000000 00000000 00000000 00000000\n"
    "\n"
    "There is an export table in .edata at 0x0\n";

// The excerpt has three libraries, one import by ordinal, and table rows, column heads and a
// closing line that must give nothing.
TEST(ImportTable, ReadsEachLibraryAndFunctionOfTheListing) {
  // The order counts, since vectors are compared element by element: it is that of the listing.
  std::vector<Import> expected = {{"advapi32", "EqualSid"},      {"kernel32", "Beep"},
                                  {"kernel32", "GetTickCount64"}, {"kernel32", "#16"},
                                  {"user32", "MessageBoxW"}};
  EXPECT_EQ(readImports(kListing), expected);
}

// Each case is passed alone, so that an empty answer from notOnXp means exactly that this import
// is accepted.
TEST(ImportTable, RefusesWhatXpLacksAndNothingItHas) {
  struct Case {
    // Written as readImports would give it: lower case, no extension, "#" before an ordinal.
    Import import;
    bool onXp;
  } cases[] = {
      {{"kernel32", "Beep"}, true},
      {{"advapi32", "EqualSid"}, true},
      {{"msvcrt", "vfprintf"}, true},
      {{"kernel32", "GetTickCount64"}, false},            // Vista
      {{"kernel32", "GetFinalPathNameByHandleW"}, false},  // Vista
      {{"user32", "MessageBoxW"}, false},                  // another library
      {{"advapi32", "Beep"}, false},                       // in another library
      {{"kernel32", "#16"}, false},                        // by ordinal: unknown
  };
  for (const Case& c : cases) {
    // The name is streamed into the message because the comparison alone shows just two booleans,
    // not which case failed.
    EXPECT_EQ(notOnXp({c.import}).empty(), c.onXp) << c.import.library << " " << c.import.function;
  }
}

// Runs objdump on a program and returns all it printed. OBJDUMP is a macro from the build that
// names the command. Failure is not signalled apart: the text returned then holds no imports or
// carries the error, for the caller to show.
std::string objdumpListing(const std::string& program) {
  std::string listing;
  // The quotes keep a path with spaces in one argument. Standard error is joined to the output, so
  // that objdump's own complaint ends up in the listing and from there in the test's message.
  FILE* pipe = popen((std::string(OBJDUMP) + " -p '" + program + "' 2>&1").c_str(), "r");
  // An empty listing has no imports, so the test fails at its first assertion.
  if (!pipe) return listing;
  // The buffer is not terminated by fread, so the count it returns goes to append with it.
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, got);
  // The exit status is known only after the pipe is read to its end and closed, hence the note is
  // put in front afterwards.
  if (pclose(pipe) != 0) listing = "objdump failed: " + listing;
  return listing;
}

// The check of one program. The programs are known only at run time, so this is a class that main
// registers for each of them, not a TEST with a fixed name.
class ProgramImports : public testing::Test {
 public:
  explicit ProgramImports(std::string program) : program_(std::move(program)) {}
  void TestBody() override {
    std::string listing = objdumpListing(program_);
    std::vector<Import> imports = readImports(listing);
    // An empty table has to fail here: notOnXp would find nothing missing in it, and a wrong path
    // or a failed objdump would pass. ASSERT leaves TestBody at once, and the listing in the
    // message shows the cause.
    ASSERT_FALSE(imports.empty()) << program_ << " has no import table: " << listing;
    std::vector<std::string> missing = notOnXp(imports);
    std::string list;
    // All missing functions are gathered into one message, so that a single run shows the full
    // list.
    for (const std::string& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << program_ << " calls what Windows XP SP3 lacks:" << list;
  }

 private:
  std::string program_;
};

}  // namespace

int main(int argc, char** argv) {
  // This has to come before the loop, as it takes GoogleTest's own flags out of argv and lowers
  // argc; what is left from index 1 on are the programs.
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    // A copy for the lambda below to capture by value, since the factory is called later, from
    // RUN_ALL_TESTS, when this variable is gone.
    std::string program = argv[i];
    // The number keeps the test names apart, as in "OnlyWhatXpHas/1", and the path is given as the
    // parameter's text for the output. GoogleTest deletes the object that the factory returns.
    testing::RegisterTest("ProgramImports", ("OnlyWhatXpHas/" + std::to_string(i)).c_str(),
                          nullptr, program.c_str(), __FILE__, __LINE__,
                          [program]() -> testing::Test* { return new ProgramImports(program); });
  }
  // Tests must be registered before this call. With no programs given, only the tests above run.
  return RUN_ALL_TESTS();
}
