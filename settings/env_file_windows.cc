// ZELK.ENV on Windows. Its file systems ignore the case of names, as the
// file's first home did, so the system itself finds the file whatever its
// case. The file is read and written through handles, which know no text
// mode: its 176 bytes are the same as on every other system. A save replaces
// it whole: a new file beside it, flushed to the disk, then moved into its
// place in one step.
#include "settings/env_file_io.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr const wchar_t* kEnvFileName = L"ZELK.ENV";
constexpr int kTempAttempts = 100;
// What a replacement keeps of the old file's attributes.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// A read-only file refuses to be opened for writing by itself, but the
// attribute is checked as well: some hosts let the owner write all the same,
// and a file marked read-only must neither be found nor replaced.
bool mayBeWritten(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                        FILE_ATTRIBUTE_DEVICE)) == 0;
}

HANDLE openExisting(DWORD access) {
  // Shared, so that the utility never stands in the way of another reader.
  return CreateFileW(kEnvFileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool isDiskFile(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

// Reads until count bytes, the end of the file or an error.
int readUpTo(HANDLE file, unsigned char* buf, int count, bool* failed) {
  int got = 0;
  *failed = false;
  while (got < count) {
    DWORD n = 0;
    if (!ReadFile(file, buf + got, static_cast<DWORD>(count - got), &n, nullptr)) {
      *failed = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

bool writeAll(HANDLE file, const unsigned char* data, int count) {
  while (count > 0) {
    DWORD n = 0;
    if (!WriteFile(file, data, static_cast<DWORD>(count), &n, nullptr) || n == 0) return false;
    data += n;
    count -= static_cast<int>(n);
  }
  return true;
}

// A new file beside target, created exclusively, so that no other file is
// ever written through.
HANDLE createTempBeside(const wchar_t* target, DWORD attributes, wchar_t* temp, int size) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    int length = swprintf(temp, size, L"%ls.new-%lu-%d", target, GetCurrentProcessId(), attempt);
    if (length < 0 || length >= size) break;
    HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Writes image to a temporary file beside target, then moves it onto target,
// so that a failure at any step leaves the previous file whole.
bool replaceFile(const wchar_t* target, DWORD attributes, const unsigned char* image) {
  wchar_t temp[MAX_PATH + 32];
  HANDLE file = createTempBeside(target, attributes, temp, MAX_PATH + 32);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = writeAll(file, image, kEnvFileSize) && FlushFileBuffers(file);
  written = CloseHandle(file) && written;
  if (!written ||
      !MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp);
    return false;
  }
  return true;
}

}  // namespace

int readEnvFileBytes(unsigned char image[kEnvFileSize], bool* readFailed) {
  DWORD attributes = GetFileAttributesW(kEnvFileName);
  if (attributes == INVALID_FILE_ATTRIBUTES || !mayBeWritten(attributes)) return -1;
  // Opened for writing too, as the utility always has: a file that may not
  // be written counts as not found, since a save could not replace it.
  HANDLE file = openExisting(GENERIC_READ | GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return -1;
  int count = isDiskFile(file) ? readUpTo(file, image, kEnvFileSize, readFailed) : -1;
  CloseHandle(file);
  return count;
}

bool replaceEnvFile(const unsigned char image[kEnvFileSize]) {
  DWORD attributes = GetFileAttributesW(kEnvFileName);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Only a file that is not there is made new; any other failure to look
    // at it leaves it alone.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    return replaceFile(kEnvFileName, 0, image);
  }
  // A file that may not be written is never replaced.
  if (!mayBeWritten(attributes)) return false;
  HANDLE old = openExisting(GENERIC_WRITE);
  if (old == INVALID_HANDLE_VALUE) return false;
  bool isFile = isDiskFile(old);
  CloseHandle(old);
  if (!isFile) return false;
  // The replacement takes the name as the directory spells it, so that a
  // zelk.env stays zelk.env.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(kEnvFileName, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return replaceFile(found.cFileName, attributes & kKeptAttributes, image);
}
