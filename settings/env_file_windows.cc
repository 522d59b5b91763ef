// ZELK.ENV on Windows. Its file systems mostly ignore the case of names, as
// the file's first home did; in a folder that tells case apart, the spellings
// are taken in the same order as on every other system. The file is read
// and written through handles, which know no text mode: its 176 bytes are
// the same as on every other system.
//
// A save writes only to the file it loaded, found again by its volume and
// file index, through a link to the file the link names. It replaces that
// file whole (a new file beside it, flushed, then swapped in by ReplaceFileW,
// which keeps its security and attributes) wherever the new file can be given
// the old one's owner and access rights; where it cannot, where the file has
// other names (hard links) or where no new file may be made beside it, the
// file is rewritten where it stands. Where nothing was loaded, a save only
// makes a new file where there is none.
#include "settings/env_file_io.h"
#include "settings/env_file_names.h"
#include "settings/file_transfer.h"

#include <windows.h>

#include <aclapi.h>

#include <cstring>
#include <cwchar>

namespace {

constexpr const wchar_t* kEnvFileName = L"ZELK.ENV";
constexpr int kNameLength = 8;
// The temporary file: "~" and the saver's process id in seven base-36
// digits, as long as the settings file's own name, so that it fits wherever
// that name fits.
constexpr wchar_t kTempMark = L'~';
constexpr int kPidDigits = 7;
constexpr int kTempNameSize = 1 + kPidDigits + 1;
// A final path with its \\?\ prefix, which no MAX_PATH limits.
constexpr int kPathSize = 32768;
// The old file's attributes that the new one is made with, so that it has
// them however it is swapped in.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr SECURITY_INFORMATION kKeptSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file that the load read, to which alone a save may write. It is not
// kept open: a file deleted meanwhile would live on for that handle (under
// Wine, even under its name) and take the save with it.
struct LoadedFile {
  bool valid;
  wchar_t name[kNameLength + 1];
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
} loaded;

void forgetLoadedFile() { loaded.valid = false; }

void rememberLoadedFile(const wchar_t* name, const BY_HANDLE_FILE_INFORMATION& info) {
  loaded = {true, {}, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  wcscpy(loaded.name, name);
}

wchar_t finalPath[kPathSize];
wchar_t tempPath[kPathSize];
wchar_t searchPath[kPathSize];
wchar_t leftoverPath[kPathSize];

// A read-only file refuses to be opened for writing by itself, but the
// attribute is checked as well: some hosts let the owner write all the same,
// and a file marked read-only must neither be found nor replaced.
bool mayBeWritten(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                        FILE_ATTRIBUTE_DEVICE)) == 0;
}

wchar_t lowerCase(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }


// The spelling of ZELK.ENV in the current folder that names a file (a
// folder of that name is none), by the order above. The scan stops at an
// exact ZELK.ENV.
bool findEnvFileSpelling(wchar_t name[kNameLength + 1]) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(L"*", FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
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

// Keeps the file's names, links, security and attributes; a failure part
// way may leave it part written.
bool rewriteInPlace(HANDLE file, const unsigned char* image) {
  LARGE_INTEGER start = {};
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
         writeAll(file, image, kEnvFileSize) && SetEndOfFile(file) && FlushFileBuffers(file);
}

int digitValue(wchar_t c) {
  c = lowerCase(c);
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  return -1;
}

void makeTempName(DWORD pid, wchar_t name[kTempNameSize]) {
  name[0] = kTempMark;
  for (int i = kPidDigits; i > 0; --i, pid /= 36) {
    int digit = static_cast<int>(pid % 36);
    name[i] = static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + digit - 10);
  }
  name[kPidDigits + 1] = L'\0';
}

// The process id in a name of the temporary pattern.
bool tempNamePid(const wchar_t* name, DWORD* pid) {
  if (name[0] != kTempMark || wcslen(name) != kTempNameSize - 1) return false;
  unsigned long long value = 0;
  for (int i = 1; i <= kPidDigits; ++i) {
    int digit = digitValue(name[i]);
    if (digit < 0) return false;
    value = value * 36 + static_cast<unsigned>(digit);
  }
  if (value > 0xFFFFFFFFull) return false;
  *pid = static_cast<DWORD>(value);
  return true;
}

// A process that may be running: one this program may not look at counts.
bool processIsGone(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// folder ends with a backslash, or is empty for the current folder.
bool joinPath(wchar_t path[kPathSize], const wchar_t* folder, const wchar_t* name) {
  size_t length = wcslen(folder);
  if (length + wcslen(name) >= kPathSize) return false;
  wcscpy(path, folder);
  wcscpy(path + length, name);
  return true;
}

// What a killed save left beside the settings file: files of the temporary
// pattern, no larger than a settings file, whose process has ended.
void removeLeftovers(const wchar_t* folder) {
  if (!joinPath(searchPath, folder, L"~*")) return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(searchPath, FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DWORD pid;
    if (!tempNamePid(found.cFileName, &pid) || pid == GetCurrentProcessId()) continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) continue;
    if (found.nFileSizeHigh != 0 || found.nFileSizeLow > kEnvFileSize) continue;
    if (processIsGone(pid) && joinPath(leftoverPath, folder, found.cFileName)) {
      DeleteFileW(leftoverPath);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// The temporary file of this process in folder, made new, its path in
// tempPath. One of an ended process that had the same id is taken away
// first.
HANDLE createTemp(const wchar_t* folder, DWORD attributes) {
  wchar_t name[kTempNameSize];
  makeTempName(GetCurrentProcessId(), name);
  if (!joinPath(tempPath, folder, name)) return INVALID_HANDLE_VALUE;
  DeleteFileW(tempPath);
  return CreateFileW(tempPath, GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0, nullptr,
                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL | attributes, nullptr);
}

bool writeAndFlush(HANDLE file, const unsigned char* image) {
  return writeAll(file, image, kEnvFileSize) && FlushFileBuffers(file);
}

bool equalSids(PSID a, PSID b) { return (!a && !b) || (a && b && EqualSid(a, b)); }

bool equalAcls(PACL a, PACL b) {
  return (!a && !b) || (a && b && a->AclSize == b->AclSize && memcmp(a, b, a->AclSize) == 0);
}

// Whether to has from's owner, group and access list.
bool sameSecurity(HANDLE from, HANDLE to) {
  PSID owners[2] = {}, groups[2] = {};
  PACL dacls[2] = {};
  PSECURITY_DESCRIPTOR descriptors[2] = {};
  HANDLE files[2] = {from, to};
  bool read = true;
  for (int i = 0; i < 2; ++i) {
    read = read && GetSecurityInfo(files[i], SE_FILE_OBJECT, kKeptSecurity, &owners[i],
                                   &groups[i], &dacls[i], nullptr, &descriptors[i]) ==
                       ERROR_SUCCESS;
  }
  bool same = read && equalSids(owners[0], owners[1]) && equalSids(groups[0], groups[1]) &&
              equalAcls(dacls[0], dacls[1]);
  for (PSECURITY_DESCRIPTOR descriptor : descriptors) {
    if (descriptor) LocalFree(descriptor);
  }
  return same;
}

// Gives to the owner, group and access list of from. True only when it then
// has them, so that the swap changes nobody's access to the file.
bool copySecurity(HANDLE from, HANDLE to) {
  if (sameSecurity(from, to)) return true;
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(from, SE_FILE_OBJECT, kKeptSecurity, &owner, &group, &dacl, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool set = SetSecurityInfo(to, SE_FILE_OBJECT, kKeptSecurity, owner, group, dacl, nullptr) ==
             ERROR_SUCCESS;
  LocalFree(descriptor);
  return set && sameSecurity(from, to);
}


// Whether folder holds name in another case too, as a folder that tells case
// apart may.
bool hasOtherSpelling(const wchar_t* folder, const wchar_t* name) {
  if (!joinPath(searchPath, folder, L"*")) return true;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(searchPath, FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool other = false;
  do {
    if (wcscmp(found.cFileName, name) == 0 || wcslen(found.cFileName) != wcslen(name)) continue;
    other = true;
    for (int i = 0; name[i] && other; ++i) {
      other = lowerCase(found.cFileName[i]) == lowerCase(name[i]);
    }
  } while (!other && FindNextFileW(search, &found));
  FindClose(search);
  return other;
}

// Puts the temporary file, which has everything of the old one but its
// bytes, in place of finalPath, whose name within its folder is name.
bool swapIn(const wchar_t* folder, const wchar_t* name) {
  // Where another spelling sits beside the file, a system that ignores case
  // may take it for the name once the old file is out of the way; a rename
  // over the old file, which is there by its exact name, cannot.
  if (hasOtherSpelling(folder, name)) {
    if (MoveFileExW(tempPath, finalPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DeleteFileW(tempPath);
    return false;
  }
  if (ReplaceFileW(finalPath, tempPath, nullptr, 0, nullptr, nullptr)) return true;
  if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    // The old file is gone, and the new settings stand whole under the
    // temporary name: they get the name. Should even that fail, they stay
    // under the temporary name until the next save.
    return MoveFileExW(tempPath, finalPath, MOVEFILE_WRITE_THROUGH) != 0;
  }
  DeleteFileW(tempPath);
  return false;
}

// Replaces the loaded file, open as old, which it closes.
bool replaceLoadedFile(HANDLE old, const BY_HANDLE_FILE_INFORMATION& info,
                       const unsigned char* image) {
  bool done;
  // The file a link names, where the link itself would be replaced. The call
  // that tells it is Vista's, looked up so that the program still starts on
  // XP, where a file cannot be a link and the name as found is the file.
  using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  FinalPathCall finalPathCall = reinterpret_cast<FinalPathCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                  "GetFinalPathNameByHandleW")));
  DWORD length = finalPathCall
                     ? finalPathCall(old, finalPath, kPathSize, FILE_NAME_NORMALIZED)
                     : GetFullPathNameW(loaded.name, kPathSize, finalPath, nullptr);
  wchar_t* lastSlash = length > 0 && length < kPathSize ? wcsrchr(finalPath, L'\\') : nullptr;
  if (info.nNumberOfLinks > 1 || !lastSlash) {
    done = rewriteInPlace(old, image);
    CloseHandle(old);
    return done;
  }
  static wchar_t folder[kPathSize];
  size_t folderLength = static_cast<size_t>(lastSlash - finalPath) + 1;
  wmemcpy(folder, finalPath, folderLength);
  folder[folderLength] = L'\0';
  removeLeftovers(folder);
  HANDLE temp = createTemp(folder, info.dwFileAttributes & kKeptAttributes);
  if (temp == INVALID_HANDLE_VALUE) {
    // No new file may be made beside it.
    done = rewriteInPlace(old, image);
    CloseHandle(old);
    return done;
  }
  bool written = writeAndFlush(temp, image);
  bool keepsAccess = written && copySecurity(old, temp);
  written = CloseHandle(temp) && written;
  if (!written || !keepsAccess) {
    DeleteFileW(tempPath);
    done = written && rewriteInPlace(old, image);
    CloseHandle(old);
    return done;
  }
  // ReplaceFileW opens the old file itself.
  CloseHandle(old);
  return swapIn(folder, lastSlash + 1);
}

bool makeNewFile(const unsigned char* image);

bool replaceLoaded(const unsigned char* image) {
  HANDLE old = CreateFileW(loaded.name, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, kShareAll,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    // The loaded file is gone: a new one, where there is none.
    bool gone = GetLastError() == ERROR_FILE_NOT_FOUND;
    forgetLoadedFile();
    return gone && makeNewFile(image);
  }
  BY_HANDLE_FILE_INFORMATION info;
  // A name that now leads to another file, or to a file that may no longer
  // be written, is left alone.
  if (!isDiskFile(old) || !GetFileInformationByHandle(old, &info) || !isLoadedFile(info) ||
      !mayBeWritten(info.dwFileAttributes)) {
    CloseHandle(old);
    return false;
  }
  return replaceLoadedFile(old, info, image);
}

// Nothing was loaded: a new file, only where there is none. Written whole
// first, then given its name by a move that never replaces.
bool makeNewFile(const unsigned char* image) {
  wchar_t name[kNameLength + 1];
  if (findEnvFileSpelling(name)) return false;
  removeLeftovers(L"");
  HANDLE temp = createTemp(L"", 0);
  if (temp == INVALID_HANDLE_VALUE) return false;
  bool written = writeAndFlush(temp, image);
  written = CloseHandle(temp) && written;
  if (!written || !MoveFileExW(tempPath, kEnvFileName, MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(tempPath);
    return false;
  }
  return true;
}

// After a save, the file now under the name is the one a later save may
// replace.
void rememberSavedFile(const wchar_t* name) {
  HANDLE file = CreateFileW(name, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) rememberLoadedFile(name, info);
  CloseHandle(file);
}

}  // namespace

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  forgetLoadedFile();
  wchar_t name[kNameLength + 1];
  if (!findEnvFileSpelling(name)) return -1;
  // Opened for writing too, as the utility always has: a file that may not
  // be written counts as not found, since a save could not replace it.
  // Shared, so that the utility never stands in the way of another reader.
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  int count = -1;
  // The attributes of the file itself, not of a link to it.
  if (isDiskFile(file) && GetFileInformationByHandle(file, &info) &&
      mayBeWritten(info.dwFileAttributes)) {
    count = readUpTo(file, image, kEnvFileSize, readFailed);
    rememberLoadedFile(name, info);
  }
  CloseHandle(file);
  return count;
}

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) {
  wchar_t name[kNameLength + 1];
  wcscpy(name, loaded.valid ? loaded.name : kEnvFileName);
  bool saved = loaded.valid ? replaceLoaded(image) : makeNewFile(image);
  if (saved) rememberSavedFile(name);
  return saved;
}

// Until this layer loads a file that it may not write, every file it loads
// may be written.
bool envFileIsReadOnly() { return false; }
