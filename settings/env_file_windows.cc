// ZELK.ENV on Windows. Its file systems mostly ignore the case of names, as
// the file's first home did; in a folder that tells case apart, the spellings
// are taken in the same order as on every other system. The file is read
// and written through handles, which know no text mode: its 176 bytes are
// the same as on every other system.
//
// A start opens the file for reading alone, so that it never stands in the
// way of another program that reads it. A file that may be read but not
// written (marked read-only, without write right in its security, on a
// volume that takes no writes) is loaded as it is and never replaced.
//
// A save writes only to the file it loaded, found again by its volume and
// file index, through a link to the file the link names, and only while that
// file still holds the bytes that were loaded. It replaces that file whole (a
// new file beside it, flushed, given the old one's security and attributes,
// then renamed over it in one step) wherever the new file can be given the
// old one's owner and access rights; where it cannot, where the file has
// other names (hard links), where no new file may be made beside it, or where
// the system cannot tell which file a link names (Windows XP), the file is
// rewritten where it stands. Where nothing was loaded, a save only makes a
// new file where there is none.
//
// One save at a time: the rename cannot replace a file that any handle holds
// open, so no lock is held across it. Each save first makes its new file and
// holds it, open without delete sharing while it writes it and locked for as
// long as the save lives; it goes on only where no other save's new file is
// held so in the folder, compares, and renames at once. Of two saves that
// meet, one sees the other's new file or the other's renamed file. The lock
// is a lock of the file itself, which Wine keeps as a lock of the Unix file
// and so shows to a save of another Wine prefix as well; the open without
// sharing shows only within one system.
//
// The new file is "ZK~" and twelve digits drawn at random, a name that
// nobody types and nobody can foretell. Only such files are ever taken as
// what a killed save left: where ZELK.ENV is missing beside a whole one, the
// start puts it back; where ZELK.ENV is there whole, the start removes them,
// and so does every save in the folder it writes.
#include "settings/env_file_io.h"
#include "settings/env_file_names.h"
#include "settings/file_transfer.h"

#include <windows.h>

#include <aclapi.h>
#include <ntsecapi.h>

#include <cstring>
#include <cwchar>

// The call that tells which file a handle opened through a link leads to is
// Vista's, looked up by this name so that the program still starts on XP. A
// test build names a call that no system has, to take the XP way under Wine.
#ifndef ZELK_FINAL_PATH_CALL
#define ZELK_FINAL_PATH_CALL "GetFinalPathNameByHandleW"
#endif

namespace {

constexpr const wchar_t* kEnvFileName = L"ZELK.ENV";
constexpr int kNameLength = 8;
// The new file's name: the mark, then decimal digits.
constexpr const wchar_t* kTempMark = L"ZK~";
constexpr int kTempMarkLength = 3;
constexpr int kTempDigits = 12;
constexpr int kTempNameSize = kTempMarkLength + kTempDigits + 1;
constexpr unsigned long long kTempNumbers = 1000000000000ull;  // 10 ** kTempDigits
constexpr int kTempTries = 16;
// The byte that a live save keeps locked in its new file: far past its
// data, so that the lock never stands in the way of a reader.
constexpr DWORD kHoldOffset = 0x40000000;
// A path with its \\?\ prefix, which no MAX_PATH limits.
constexpr int kPathSize = 32768;
// The old file's attributes that the new one is given before the rename.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr SECURITY_INFORMATION kKeptSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Room for a SID or a token's user or owner, which are far smaller.
constexpr int kSidBufferSize = 256;

// The file that the load read, to which alone a save may write, and the
// bytes it held. It is not kept open: a file deleted meanwhile would live on
// for that handle (under Wine, even under its name) and take the save with
// it, and an open handle would stop another save's rename.
struct LoadedFile {
  bool valid;
  bool readOnly;
  wchar_t name[kNameLength + 1];
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  int count;
  unsigned char bytes[kEnvFileSize];
} loaded;

void forgetLoadedFile() { loaded.valid = false; }

void rememberLoadedFile(const wchar_t* name, const BY_HANDLE_FILE_INFORMATION& info,
                        const unsigned char* bytes, int count, bool readOnly) {
  loaded.valid = true;
  loaded.readOnly = readOnly;
  wcscpy(loaded.name, name);
  loaded.volume = info.dwVolumeSerialNumber;
  loaded.indexHigh = info.nFileIndexHigh;
  loaded.indexLow = info.nFileIndexLow;
  loaded.count = count;
  memcpy(loaded.bytes, bytes, static_cast<size_t>(count));
}

// The owner, group and access list of a file, read into descriptor, which
// holds them.
struct Security {
  PSID owner;
  PSID group;
  PACL dacl;
  PSECURITY_DESCRIPTOR descriptor;
};

// The save under way, from takeLoadedFile to endSave.
struct Save {
  SaveStart start;
  wchar_t name[kNameLength + 1];  // the name the load found, or ZELK.ENV
  // The file to replace (the one a link names) or the name to make, and the
  // length of its folder, backslash included.
  wchar_t target[kPathSize];
  size_t folderLength;
  bool inPlace;
  DWORD attributes;
  Security security;  // the loaded file's, for the new file
  // The new file: written through writer, which shares no delete, and held
  // by holder, which keeps the save's lock until the save is over and lets
  // the file be renamed once the writer is closed.
  wchar_t tempPath[kPathSize];
  HANDLE writer;
  HANDLE holder;
  // The loaded file from the compare on, shared for reading alone, so that
  // nobody writes it between the compare and the replace.
  HANDLE compared;
} save;

wchar_t searchPath[kPathSize];
wchar_t otherPath[kPathSize];

bool isNoFile(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

// A read-only file refuses to be opened for writing by itself, but the
// attribute is checked as well: some hosts let the owner write all the same,
// and a file marked read-only must never be replaced.
bool mayBeWritten(DWORD attributes) {
  return !isNoFile(attributes) && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// The spelling of ZELK.ENV in the current folder that names a file (a
// folder of that name is none), by the order above. The scan stops at an
// exact ZELK.ENV.
bool findEnvFileSpelling(wchar_t name[kNameLength + 1]) {
  WIN32_FIND_DATAW found;
  // The plain search: the basic-information level and the large fetch
  // that FindFirstFileExW offers are refused before Windows 7, and the
  // program must find its file on XP too.
  HANDLE search = FindFirstFileW(L"*", &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    if (!isEnvFileSpelling(found.cFileName)) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (any && !comesBefore(found.cFileName, name)) continue;
    wcscpy(name, found.cFileName);
    any = true;
  } while ((!any || spellingRank(name) != 0) && FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

bool isDiskFile(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

bool isLoadedFile(const BY_HANDLE_FILE_INFORMATION& info) {
  return loaded.valid && info.dwVolumeSerialNumber == loaded.volume &&
         info.nFileIndexHigh == loaded.indexHigh && info.nFileIndexLow == loaded.indexLow;
}

bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION one, other;
  return GetFileInformationByHandle(a, &one) && GetFileInformationByHandle(b, &other) &&
         one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

// Reads until count bytes, the end of the file or an error.
int readUpTo(HANDLE file, unsigned char* buf, int count, bool* failed) {
  return ::readUpTo(buf, count, failed, [file](unsigned char* bytes, int size) {
    DWORD n = 0;
    return ReadFile(file, bytes, static_cast<DWORD>(size), &n, nullptr) ? static_cast<int>(n) : -1;
  });
}

bool writeAll(HANDLE file, const unsigned char* data, int count) {
  return ::writeAll(data, count, [file](const unsigned char* bytes, int size) {
    DWORD n = 0;
    return WriteFile(file, bytes, static_cast<DWORD>(size), &n, nullptr) ? static_cast<int>(n) : -1;
  });
}

bool seekToStart(HANDLE file) {
  LARGE_INTEGER start = {};
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
}

// Whether file still holds what the load read: another program may have
// written it since, in place or as a new file that got the same index.
bool holdsLoadedBytes(HANDLE file) {
  unsigned char bytes[kEnvFileSize];
  bool failed = true;
  int count = seekToStart(file) ? readUpTo(file, bytes, kEnvFileSize, &failed) : -1;
  return !failed && count == loaded.count &&
         memcmp(bytes, loaded.bytes, static_cast<size_t>(count)) == 0;
}

// Whether this process's user may write file by its security. Where the
// security cannot be read or checked (a file system without it) the answer
// is yes, and the save tells.
bool securityLetsWrite(HANDLE file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, kKeptSecurity, nullptr, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  bool allowed = true;
  HANDLE token = nullptr, impersonation = nullptr;
  // The check takes an impersonation token: the process's own, copied.
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token) &&
      DuplicateToken(token, SecurityImpersonation, &impersonation)) {
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    alignas(PRIVILEGE_SET) unsigned char privileges[kSidBufferSize];
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (AccessCheck(descriptor, impersonation, FILE_WRITE_DATA, &mapping,
                    reinterpret_cast<PRIVILEGE_SET*>(privileges), &privilegesSize, &granted,
                    &status)) {
      allowed = status != FALSE;
    }
  }
  if (impersonation) CloseHandle(impersonation);
  if (token) CloseHandle(token);
  LocalFree(descriptor);
  return allowed;
}

// Whether the volume that holds file takes writes. Asked of the handle
// where the system can (Vista on): Wine, asked by the volume's root, reads
// the device of the root folder, and says so on the console where it may not.
bool volumeTakesWrites(HANDLE file, const wchar_t* name) {
  using VolumeCall = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
  VolumeCall volumeCall = reinterpret_cast<VolumeCall>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetVolumeInformationByHandleW")));
  DWORD flags = 0;
  if (volumeCall) {
    if (!volumeCall(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
  } else {
    static wchar_t root[kPathSize];
    if (!GetVolumePathNameW(name, root, kPathSize) ||
        !GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
      return true;
    }
  }
  return (flags & FILE_READ_ONLY_VOLUME) == 0;
}

// Keeps the file's names, links, security and attributes; a failure part
// way may leave it part written.
bool rewriteInPlace(HANDLE file, const unsigned char* image) {
  return seekToStart(file) && writeAll(file, image, kEnvFileSize) && SetEndOfFile(file) &&
         FlushFileBuffers(file);
}

bool isTempName(const wchar_t* name) {
  if (wcsncmp(name, kTempMark, kTempMarkLength) != 0 || wcslen(name) != kTempNameSize - 1) {
    return false;
  }
  for (int i = kTempMarkLength; i < kTempNameSize - 1; ++i) {
    if (name[i] < L'0' || name[i] > L'9') return false;
  }
  return true;
}

// A number that nobody can foretell: the system's random bytes, else the
// performance counter mixed with the process id, the tick count and the try.
unsigned long long unforeseeableNumber(int attempt) {
  unsigned long long number = 0;
  if (RtlGenRandom(&number, sizeof number)) return number;
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  number = static_cast<unsigned long long>(counter.QuadPart) ^
           (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ GetTickCount() ^
           (static_cast<unsigned long long>(attempt) << 56);
  // A mixing step, so that close inputs give far-apart numbers.
  number = (number ^ (number >> 30)) * 0xbf58476d1ce4e5b9ull;
  number = (number ^ (number >> 27)) * 0x94d049bb133111ebull;
  return number ^ (number >> 31);
}

void makeTempName(unsigned long long number, wchar_t name[kTempNameSize]) {
  wcscpy(name, kTempMark);
  number %= kTempNumbers;
  for (int i = kTempNameSize - 2; i >= kTempMarkLength; --i, number /= 10) {
    name[i] = static_cast<wchar_t>(L'0' + number % 10);
  }
  name[kTempNameSize - 1] = L'\0';
}

// folder ends with a backslash, or is empty for the current folder.
bool joinPath(wchar_t path[kPathSize], const wchar_t* folder, size_t folderLength,
              const wchar_t* name) {
  if (folderLength + wcslen(name) >= kPathSize) return false;
  wmemcpy(path, folder, folderLength);
  wcscpy(path + folderLength, name);
  return true;
}

// The full path of name in the current folder, with the \\?\ prefix that
// lets a longer name than the settings file's own follow it.
bool longPath(const wchar_t* name, wchar_t path[kPathSize]) {
  static wchar_t full[kPathSize];
  DWORD length = GetFullPathNameW(name, kPathSize, full, nullptr);
  if (length == 0 || length >= kPathSize - 8) return false;
  if (wcsncmp(full, L"\\\\?\\", 4) == 0) {
    wcscpy(path, full);
  } else if (wcsncmp(full, L"\\\\", 2) == 0) {
    wcscpy(path, L"\\\\?\\UNC");
    wcscat(path, full + 1);
  } else {
    wcscpy(path, L"\\\\?\\");
    wcscat(path, full);
  }
  return true;
}

// The lock by which a live save's new file is known; it goes with the
// handle that holds it, however the save ends.
bool lockHold(HANDLE file) {
  OVERLAPPED at = {};
  at.Offset = kHoldOffset;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Whether a live save holds path as its new file: open for writing while it
// writes it, locked after. What cannot be told counts as held.
bool heldByLiveSave(const wchar_t* path) {
  // A writer that shares no writing refuses this open.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  bool held = !lockHold(file);  // a lock taken here goes with the handle
  CloseHandle(file);
  return held;
}

// This process's user, or the owner its token gives the files it makes (an
// administrator's may belong to the Administrators group).
bool isThisUser(PSID sid) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) unsigned char buffer[kSidBufferSize];
  DWORD size = 0;
  bool ours = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
              EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  if (!ours && GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size)) {
    ours = EqualSid(sid, reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner);
  }
  CloseHandle(token);
  return ours;
}

// A file system without owners (FAT) gives none, and then every file is
// the user's.
bool ownedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = !owner || isThisUser(owner);
  LocalFree(descriptor);
  return ours;
}

// Opens path where it is surely what a killed save left: a regular file of
// one name, of this user, empty (unless whole is asked for) or holding a
// settings image, that no live save holds. The handle then holds the save's
// lock, so that no save takes the file meanwhile, and lets it be renamed or
// deleted.
HANDLE openLeftover(const wchar_t* path, bool whole) {
  // A live save's own open shares no delete, and so refuses this one, as
  // does any program that has the file open for writing.
  HANDLE file = CreateFileW(path, GENERIC_READ | DELETE | READ_CONTROL,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  constexpr DWORD kNoLeftover = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
  BY_HANDLE_FILE_INFORMATION info;
  unsigned char bytes[kEnvFileSize + 1];
  bool failed = true;
  int count = -1;
  if (isDiskFile(file) && GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & kNoLeftover) == 0 && info.nNumberOfLinks == 1 &&
      lockHold(file) && ownedByThisUser(file)) {
    count = readUpTo(file, bytes, sizeof bytes, &failed);
  }
  bool leftover = !failed && ((count == 0 && !whole) ||
                              (count == kEnvFileSize && isSettingsImage(bytes)));
  if (leftover) return file;
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// Calls take(path, found) for each file of the folder (its first
// folderLength characters, backslash included) named with the new file's
// mark, until take says false; false then.
template <typename Take>
bool forEachTempFile(const wchar_t* folder, size_t folderLength, Take take) {
  if (!joinPath(searchPath, folder, folderLength, L"ZK~*")) return true;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(searchPath, &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool all = true;
  do {
    if (isTempName(found.cFileName) && !isNoFile(found.dwFileAttributes) &&
        joinPath(otherPath, folder, folderLength, found.cFileName)) {
      all = take(otherPath, found);
    }
  } while (all && FindNextFileW(search, &found));
  FindClose(search);
  return all;
}

void removeIfLeftover(const wchar_t* path) {
  HANDLE leftover = openLeftover(path, false);
  if (leftover == INVALID_HANDLE_VALUE) return;
  DeleteFileW(path);  // gone once the handle is closed
  CloseHandle(leftover);
}

// ZELK.ENV is missing from the current folder: a save killed before its
// rename may have left the new settings whole, and the newest such file
// gets the name, never over a file that has appeared meanwhile.
void finishKilledSave() {
  wchar_t newest[kTempNameSize] = L"";
  FILETIME newestTime = {};
  forEachTempFile(L"", 0, [&](const wchar_t* path, const WIN32_FIND_DATAW& found) {
    if (found.nFileSizeHigh != 0 || found.nFileSizeLow != kEnvFileSize) return true;
    if (newest[0] && CompareFileTime(&found.ftLastWriteTime, &newestTime) <= 0) return true;
    HANDLE leftover = openLeftover(path, true);
    if (leftover == INVALID_HANDLE_VALUE) return true;
    CloseHandle(leftover);
    wcscpy(newest, found.cFileName);
    newestTime = found.ftLastWriteTime;
    return true;
  });
  if (!newest[0]) return;
  HANDLE leftover = openLeftover(newest, true);
  if (leftover == INVALID_HANDLE_VALUE) return;
  MoveFileExW(newest, kEnvFileName, MOVEFILE_WRITE_THROUGH);
  CloseHandle(leftover);
}

bool equalSids(PSID a, PSID b) { return (!a && !b) || (a && b && EqualSid(a, b)); }

bool equalAcls(PACL a, PACL b) {
  return (!a && !b) || (a && b && a->AclSize == b->AclSize && memcmp(a, b, a->AclSize) == 0);
}

bool readSecurity(HANDLE file, Security* security) {
  *security = {};
  return GetSecurityInfo(file, SE_FILE_OBJECT, kKeptSecurity, &security->owner, &security->group,
                         &security->dacl, nullptr, &security->descriptor) == ERROR_SUCCESS;
}

void freeSecurity(Security* security) {
  if (security->descriptor) LocalFree(security->descriptor);
  *security = {};
}

bool hasSecurity(HANDLE file, const Security& wanted) {
  Security now;
  bool same = readSecurity(file, &now) && equalSids(wanted.owner, now.owner) &&
              equalSids(wanted.group, now.group) && equalAcls(wanted.dacl, now.dacl);
  freeSecurity(&now);
  return same;
}

// Gives file the owner, group and access list of wanted. True only when it
// then has them, so that the swap changes nobody's access to the file.
bool giveSecurity(HANDLE file, const Security& wanted) {
  if (hasSecurity(file, wanted)) return true;
  return SetSecurityInfo(file, SE_FILE_OBJECT, kKeptSecurity, wanted.owner, wanted.group,
                         wanted.dacl, nullptr) == ERROR_SUCCESS &&
         hasSecurity(file, wanted);
}

// The final path of the file open as file, where the system can tell it.
bool finalPathOf(HANDLE file, wchar_t path[kPathSize]) {
  using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  FinalPathCall finalPathCall = reinterpret_cast<FinalPathCall>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), ZELK_FINAL_PATH_CALL)));
  if (!finalPathCall) return false;
  DWORD length = finalPathCall(file, path, kPathSize, FILE_NAME_NORMALIZED);
  return length > 0 && length < kPathSize;
}

bool setFolderOf(const wchar_t* path) {
  const wchar_t* lastSlash = wcsrchr(path, L'\\');
  if (!lastSlash) return false;
  save.folderLength = static_cast<size_t>(lastSlash - path) + 1;
  return true;
}

// Takes the loaded file again: the name must still lead to it, a disk file
// that may be written. What the new file needs of it is read here, and the
// file let go: an open handle would stop another save's rename.
SaveStart takeOverLoaded() {
  HANDLE file = CreateFileW(loaded.name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The loaded file is gone: a new one, where there is none.
    DWORD error = GetLastError();
    forgetLoadedFile();
    return error == ERROR_FILE_NOT_FOUND ? SaveStart::kFirstSave : SaveStart::kRefused;
  }
  BY_HANDLE_FILE_INFORMATION info;
  SaveStart start = SaveStart::kRefused;
  if (isDiskFile(file) && GetFileInformationByHandle(file, &info) && isLoadedFile(info) &&
      mayBeWritten(info.dwFileAttributes)) {
    start = SaveStart::kOverLoaded;
    save.attributes = info.dwFileAttributes & kKeptAttributes;
    // Without the file a link names, the save never renames: it would put
    // a file in the link's place.
    bool final = finalPathOf(file, save.target);
    if (!final && !longPath(loaded.name, save.target)) start = SaveStart::kRefused;
    if (!setFolderOf(save.target)) start = SaveStart::kRefused;
    bool secured = readSecurity(file, &save.security);
    save.inPlace = !final || info.nNumberOfLinks > 1 || !secured;
  }
  CloseHandle(file);
  return start;
}

bool dropNewFile() {
  if (save.writer != INVALID_HANDLE_VALUE) CloseHandle(save.writer);
  save.writer = INVALID_HANDLE_VALUE;
  if (save.tempPath[0]) DeleteFileW(save.tempPath);  // gone once the holder lets go
  save.tempPath[0] = L'\0';
  if (save.holder != INVALID_HANDLE_VALUE) CloseHandle(save.holder);
  save.holder = INVALID_HANDLE_VALUE;
  return false;
}

// Made under a name of the mark that is free in the save's folder: a name in
// use is someone else's, and is never taken from them.
bool createNewFile() {
  for (int attempt = 0; attempt < kTempTries; ++attempt) {
    wchar_t name[kTempNameSize];
    makeTempName(unforeseeableNumber(attempt), name);
    if (!joinPath(save.tempPath, save.target, save.folderLength, name)) break;
    save.writer = CreateFileW(
        save.tempPath, GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
        FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | save.attributes, nullptr);
    if (save.writer == INVALID_HANDLE_VALUE) {
      // A file or a folder of that name, or a file on its way out.
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
          error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        continue;
      }
      break;
    }
    save.holder = CreateFileW(save.tempPath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (save.holder != INVALID_HANDLE_VALUE && sameFile(save.writer, save.holder) &&
        lockHold(save.holder)) {
      return true;
    }
    return dropNewFile();
  }
  save.tempPath[0] = L'\0';
  return false;
}

}  // namespace

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  forgetLoadedFile();
  wchar_t name[kNameLength + 1];
  if (!findEnvFileSpelling(name)) {
    finishKilledSave();
    if (!findEnvFileSpelling(name)) return -1;
  }
  // For reading alone, and shared, so that the utility never stands in the
  // way of another program; whether a save could replace it is told apart.
  HANDLE file = CreateFileW(name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  int count = -1;
  // The attributes of the file itself, not of a link to it.
  if (isDiskFile(file) && GetFileInformationByHandle(file, &info) &&
      !isNoFile(info.dwFileAttributes)) {
    count = readUpTo(file, image, kEnvFileSize, readFailed);
    bool readOnly = !mayBeWritten(info.dwFileAttributes) || !securityLetsWrite(file) ||
                    !volumeTakesWrites(file, name);
    rememberLoadedFile(name, info, image, count, readOnly);
  }
  CloseHandle(file);
  // The file is whole: a killed save's new file beside it must never come
  // back as the settings, once ZELK.ENV is gone.
  if (count == kEnvFileSize && !*readFailed) {
    forEachTempFile(L"", 0, [](const wchar_t* path, const WIN32_FIND_DATAW&) {
      removeIfLeftover(path);
      return true;
    });
  }
  return count;
}

SaveStart takeLoadedFile() {
  save.start = SaveStart::kRefused;
  save.inPlace = false;
  save.attributes = 0;
  save.security = {};
  save.tempPath[0] = L'\0';
  save.writer = save.holder = save.compared = INVALID_HANDLE_VALUE;
  // A file that may not be written is never replaced, whatever becomes of
  // it meanwhile.
  if (loaded.valid && loaded.readOnly) return save.start;
  save.start = loaded.valid ? takeOverLoaded() : SaveStart::kFirstSave;
  if (save.start == SaveStart::kFirstSave) {
    // Nothing may stand under the name, and the new file goes beside it.
    wchar_t name[kNameLength + 1];
    wcscpy(save.name, kEnvFileName);
    if (findEnvFileSpelling(name) || !longPath(kEnvFileName, save.target) ||
        !setFolderOf(save.target)) {
      save.start = SaveStart::kRefused;
    }
  } else {
    wcscpy(save.name, loaded.name);
  }
  return save.start;
}

NewFile makeNewFile(const unsigned char image[kEnvFileSize]) {
  bool overLoaded = save.start == SaveStart::kOverLoaded;
  if (save.inPlace) return NewFile::kInPlace;
  if (!createNewFile()) return overLoaded ? NewFile::kInPlace : NewFile::kFailed;
  if (!writeAll(save.writer, image, kEnvFileSize)) return dropNewFile(), NewFile::kFailed;
  // Exactly the old file's attributes: a new file may have been marked for
  // archiving where the old one was not.
  bool keepsAccess =
      !overLoaded ||
      (giveSecurity(save.writer, save.security) &&
       SetFileAttributesW(save.tempPath, save.attributes ? save.attributes : FILE_ATTRIBUTE_NORMAL));
  if (!keepsAccess) return dropNewFile(), NewFile::kInPlace;
  return NewFile::kMade;
}

bool syncNewFile() {
  bool synced = FlushFileBuffers(save.writer) != 0;
  synced = CloseHandle(save.writer) && synced;
  save.writer = INVALID_HANDLE_VALUE;
  return synced;
}

bool lockSave() {
  // The other saves in the folder: any that holds a new file of the mark
  // stops this one, and what killed saves left goes.
  const wchar_t* own = save.tempPath[0] ? save.tempPath + save.folderLength : L"";
  return forEachTempFile(save.target, save.folderLength,
                         [own](const wchar_t* path, const WIN32_FIND_DATAW& found) {
                           if (wcscmp(found.cFileName, own) == 0) return true;
                           if (heldByLiveSave(path)) return false;
                           removeIfLeftover(path);
                           return true;
                         });
}

bool loadedFileUnchanged() {
  if (save.start == SaveStart::kFirstSave) {
    wchar_t name[kNameLength + 1];
    return !findEnvFileSpelling(name);
  }
  // Writable, and shared for reading alone: until the replace nobody else
  // may write the file, so the bytes compared are the ones it replaces.
  save.compared = CreateFileW(save.name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (save.compared == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return isDiskFile(save.compared) && GetFileInformationByHandle(save.compared, &info) &&
         isLoadedFile(info) && mayBeWritten(info.dwFileAttributes) &&
         holdsLoadedBytes(save.compared);
}

Placed putNewFile() {
  // The rename needs the old file closed.
  if (save.compared != INVALID_HANDLE_VALUE) CloseHandle(save.compared);
  save.compared = INVALID_HANDLE_VALUE;
  DWORD flags = save.start == SaveStart::kOverLoaded ? MOVEFILE_REPLACE_EXISTING : 0;
  if (!MoveFileExW(save.tempPath, save.target, flags | MOVEFILE_WRITE_THROUGH)) {
    return Placed::kFailed;
  }
  save.tempPath[0] = L'\0';
  return Placed::kSaved;
}

bool rewriteLoadedFile(const unsigned char image[kEnvFileSize]) {
  return rewriteInPlace(save.compared, image);
}

void endSave(bool saved, const unsigned char image[kEnvFileSize]) {
  if (save.compared != INVALID_HANDLE_VALUE) CloseHandle(save.compared);
  save.compared = INVALID_HANDLE_VALUE;
  dropNewFile();
  freeSecurity(&save.security);
  if (!saved) return;
  // The file now under the name, holding image, is the one a later save of
  // this run may replace.
  HANDLE file = CreateFileW(save.name, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    rememberLoadedFile(save.name, info, image, kEnvFileSize, false);
  }
  CloseHandle(file);
}

bool envFileIsReadOnly() { return loaded.valid && loaded.readOnly; }
