// ZELK.ENV on Windows. Its file systems mostly ignore the case of names, as
// the file's first home did; in a folder that tells case apart, the spellings
// are taken in the same order as on every other system. The file is read
// and written through handles, which know no text mode: its 176 bytes are
// the same as on every other system.
//
// A file that may be read but not written (marked read-only, no write right,
// a medium that takes no writes) is loaded as it is and never replaced.
//
// A save writes only to the file it loaded, found again by its volume and
// file index, through a link to the file the link names, and only while that
// file still holds the bytes that were loaded: from that check to the end
// of the save nobody else may write it. It replaces that file whole (a new
// file beside it, flushed, given the old one's security and attributes,
// then renamed over it in one step) wherever the new file can be given the
// old one's owner and access rights; where it cannot, where the file has
// other names (hard links) or where no new file may be made beside it, the
// file is rewritten where it stands. Where nothing was loaded, a save only
// makes a new file where there is none.
//
// The new file is "~" and seven base-36 digits. A save holds it open without
// delete sharing while it writes it, and locked for as long as the save
// lives, so that another save in the folder, also one of another Wine
// prefix, can tell it from what a killed save left: only such a leftover is
// removed, and where ZELK.ENV is missing beside a whole one, it is put back
// at the start.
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
// The temporary file: "~" and a number in seven base-36 digits, as long as
// the settings file's own name, so that it fits wherever that name fits.
// The number starts at the process id and counts up past names in use.
constexpr wchar_t kTempMark = L'~';
constexpr int kTempDigits = 7;
constexpr int kTempNameSize = 1 + kTempDigits + 1;
constexpr int kTempTries = 64;
// The byte that a live save keeps locked in its new file: far past its
// data, so that the lock never stands in the way of a reader.
constexpr DWORD kHoldOffset = 0x40000000;
// A final path with its \\?\ prefix, which no MAX_PATH limits.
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
// it.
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

wchar_t finalPath[kPathSize];
wchar_t tempPath[kPathSize];
wchar_t searchPath[kPathSize];
wchar_t leftoverPath[kPathSize];

bool isNoFile(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

// A read-only file refuses to be opened for writing by itself, but the
// attribute is checked as well: some hosts let the owner write all the same,
// and a file marked read-only must never be replaced.
bool mayBeWritten(DWORD attributes) {
  return !isNoFile(attributes) && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

wchar_t lowerCase(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }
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

// Keeps the file's names, links, security and attributes; a failure part
// way may leave it part written.
bool rewriteInPlace(HANDLE file, const unsigned char* image) {
  return seekToStart(file) && writeAll(file, image, kEnvFileSize) && SetEndOfFile(file) &&
         FlushFileBuffers(file);
}

int digitValue(wchar_t c) {
  c = lowerCase(c);
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  return -1;
}

void makeTempName(DWORD number, wchar_t name[kTempNameSize]) {
  name[0] = kTempMark;
  for (int i = kTempDigits; i > 0; --i, number /= 36) {
    int digit = static_cast<int>(number % 36);
    name[i] = static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + digit - 10);
  }
  name[kTempDigits + 1] = L'\0';
}

bool isTempName(const wchar_t* name) {
  if (name[0] != kTempMark || wcslen(name) != kTempNameSize - 1) return false;
  for (int i = 1; i <= kTempDigits; ++i) {
    if (digitValue(name[i]) < 0) return false;
  }
  return true;
}

// folder ends with a backslash, or is empty for the current folder.
bool joinPath(wchar_t path[kPathSize], const wchar_t* folder, const wchar_t* name) {
  size_t length = wcslen(folder);
  if (length + wcslen(name) >= kPathSize) return false;
  wcscpy(path, folder);
  wcscpy(path + length, name);
  return true;
}

// The lock by which a live save's new file is known; it goes with the
// handle that holds it, however the save ends.
bool lockHold(HANDLE file) {
  OVERLAPPED at = {};
  at.Offset = kHoldOffset;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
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

// Calls take(path, found) for each file of folder named by the temporary
// pattern.
template <typename Take>
void forEachTempName(const wchar_t* folder, Take take) {
  if (!joinPath(searchPath, folder, L"~*")) return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(searchPath, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (isTempName(found.cFileName) && joinPath(leftoverPath, folder, found.cFileName)) {
      take(leftoverPath, found);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void removeLeftovers(const wchar_t* folder) {
  forEachTempName(folder, [](const wchar_t* path, const WIN32_FIND_DATAW&) {
    HANDLE leftover = openLeftover(path, false);
    if (leftover == INVALID_HANDLE_VALUE) return;
    DeleteFileW(path);  // gone once the handle is closed
    CloseHandle(leftover);
  });
}

// ZELK.ENV is missing from the current folder: a save killed before its
// rename may have left the new settings whole, and the newest such file
// gets the name, never over a file that has appeared meanwhile.
void finishKilledSave() {
  wchar_t newest[kTempNameSize] = L"";
  FILETIME newestTime = {};
  forEachTempName(L"", [&](const wchar_t* path, const WIN32_FIND_DATAW& found) {
    if (found.nFileSizeHigh != 0 || found.nFileSizeLow != kEnvFileSize) return;
    if (newest[0] && CompareFileTime(&found.ftLastWriteTime, &newestTime) <= 0) return;
    HANDLE leftover = openLeftover(path, true);
    if (leftover == INVALID_HANDLE_VALUE) return;
    CloseHandle(leftover);
    wcscpy(newest, found.cFileName);
    newestTime = found.ftLastWriteTime;
  });
  if (!newest[0]) return;
  HANDLE leftover = openLeftover(newest, true);
  if (leftover == INVALID_HANDLE_VALUE) return;
  MoveFileExW(newest, kEnvFileName, MOVEFILE_WRITE_THROUGH);
  CloseHandle(leftover);
}

// The new file of a save, at tempPath: written through writer, which shares
// no delete, and held by holder, which keeps the save's lock until the save
// is over and lets the file be renamed once the writer is closed.
struct TempFile {
  HANDLE writer;
  HANDLE holder;
};

// Made under the first name of the pattern that is free in folder: a name in
// use is someone else's, and is never taken from them.
bool createTemp(const wchar_t* folder, DWORD attributes, TempFile* temp) {
  DWORD number = GetCurrentProcessId();
  for (int attempt = 0; attempt < kTempTries; ++attempt, ++number) {
    wchar_t name[kTempNameSize];
    makeTempName(number, name);
    if (!joinPath(tempPath, folder, name)) return false;
    temp->writer = CreateFileW(
        tempPath, GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
        FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | attributes, nullptr);
    if (temp->writer == INVALID_HANDLE_VALUE) {
      // A file or a folder of that name, or a file on its way out.
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
          error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        continue;
      }
      return false;
    }
    temp->holder = CreateFileW(tempPath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (temp->holder != INVALID_HANDLE_VALUE && sameFile(temp->writer, temp->holder) &&
        lockHold(temp->holder)) {
      return true;
    }
    if (temp->holder != INVALID_HANDLE_VALUE) CloseHandle(temp->holder);
    CloseHandle(temp->writer);
    DeleteFileW(tempPath);
    return false;
  }
  return false;
}

bool closeWriter(TempFile& temp) {
  bool closed = CloseHandle(temp.writer) != 0;
  temp.writer = INVALID_HANDLE_VALUE;
  return closed;
}

// The new file is deleted once the holder lets go.
void dropTemp(TempFile& temp) {
  if (temp.writer != INVALID_HANDLE_VALUE) closeWriter(temp);
  DeleteFileW(tempPath);
  CloseHandle(temp.holder);
}

// The new file, written and closed, gets target's name in one step.
bool swapIn(TempFile& temp, const wchar_t* target, DWORD flags) {
  bool moved = MoveFileExW(tempPath, target, flags | MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) DeleteFileW(tempPath);
  CloseHandle(temp.holder);
  return moved;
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
  DWORD attributes = info.dwFileAttributes & kKeptAttributes;
  TempFile temp;
  if (!createTemp(folder, attributes, &temp)) {
    // No new file may be made beside it.
    done = rewriteInPlace(old, image);
    CloseHandle(old);
    return done;
  }
  bool written = writeAndFlush(temp.writer, image);
  bool keepsAccess = written && copySecurity(old, temp.writer);
  written = closeWriter(temp) && written;
  // Exactly the old file's attributes: a new file may have been marked for
  // archiving where the old one was not.
  keepsAccess = keepsAccess &&
                SetFileAttributesW(tempPath, attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
  if (!written || !keepsAccess) {
    dropTemp(temp);
    done = written && rewriteInPlace(old, image);
    CloseHandle(old);
    return done;
  }
  // Nobody could write the old file since its bytes were compared; the
  // rename needs it closed.
  CloseHandle(old);
  return swapIn(temp, finalPath, MOVEFILE_REPLACE_EXISTING);
}

bool makeNewFile(const unsigned char* image);

bool replaceLoaded(const unsigned char* image) {
  // Shared for reading alone: from here on nobody else may write the file,
  // so the bytes compared are the ones that the save replaces.
  HANDLE old = CreateFileW(loaded.name, GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    // The loaded file is gone: a new one, where there is none.
    bool gone = GetLastError() == ERROR_FILE_NOT_FOUND;
    forgetLoadedFile();
    return gone && makeNewFile(image);
  }
  BY_HANDLE_FILE_INFORMATION info;
  // A name that now leads to another file, to a file that may no longer be
  // written, or to one that holds other bytes than were loaded, is left
  // alone.
  if (!isDiskFile(old) || !GetFileInformationByHandle(old, &info) || !isLoadedFile(info) ||
      !mayBeWritten(info.dwFileAttributes) || !holdsLoadedBytes(old)) {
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
  TempFile temp;
  if (!createTemp(L"", 0, &temp)) return false;
  bool written = writeAndFlush(temp.writer, image);
  written = closeWriter(temp) && written;
  if (!written) {
    dropTemp(temp);
    return false;
  }
  return swapIn(temp, kEnvFileName, 0);
}

// After a save, the file now under the name, holding image, is the one a
// later save may replace.
void rememberSavedFile(const wchar_t* name, const unsigned char* image) {
  HANDLE file = CreateFileW(name, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    rememberLoadedFile(name, info, image, kEnvFileSize, false);
  }
  CloseHandle(file);
}

}  // namespace

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  forgetLoadedFile();
  wchar_t name[kNameLength + 1];
  if (!findEnvFileSpelling(name)) {
    finishKilledSave();
    if (!findEnvFileSpelling(name)) return -1;
  }
  // Opened for writing too where it may be, which tells whether a save could
  // replace it. Shared, so that the utility never stands in the way of
  // another program.
  bool readOnly = false;
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT) return -1;
    readOnly = true;
    file = CreateFileW(name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  int count = -1;
  // The attributes of the file itself, not of a link to it.
  if (isDiskFile(file) && GetFileInformationByHandle(file, &info) &&
      !isNoFile(info.dwFileAttributes)) {
    count = readUpTo(file, image, kEnvFileSize, readFailed);
    rememberLoadedFile(name, info, image, count, readOnly || !mayBeWritten(info.dwFileAttributes));
  }
  CloseHandle(file);
  return count;
}

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) {
  // A file that may not be written is never replaced, whatever becomes of
  // it meanwhile.
  if (loaded.valid && loaded.readOnly) return false;
  wchar_t name[kNameLength + 1];
  wcscpy(name, loaded.valid ? loaded.name : kEnvFileName);
  bool saved = loaded.valid ? replaceLoaded(image) : makeNewFile(image);
  if (saved) rememberSavedFile(name, image);
  return saved;
}

bool envFileIsReadOnly() { return loaded.valid && loaded.readOnly; }
