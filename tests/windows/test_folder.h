// A folder of its own for each Windows file test: made in the temporary
// folder under a name no other run takes, and made the current folder while
// the test runs, so that the settings file's layer, which works in the
// current folder, sees nothing else; and the files in it listed and read.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

// The names in folder, as it spells them, in order.
inline std::vector<std::wstring> folderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Makes a folder "<prefix><process id>-<n>" and enters it: *folder is its
// path and *previous the folder that was current. False where that failed.
inline bool enterTestFolder(const wchar_t* prefix, std::wstring* folder, std::wstring* previous) {
  wchar_t temp[MAX_PATH];
  if (GetTempPathW(MAX_PATH, temp) == 0) return false;
  folder->clear();
  for (int attempt = 0; folder->empty() && attempt < 100; ++attempt) {
    std::wstring candidate = std::wstring(temp) + prefix + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) *folder = candidate;
  }
  DWORD length = GetCurrentDirectoryW(MAX_PATH, temp);
  if (folder->empty() || length == 0 || length >= MAX_PATH) return false;
  *previous = temp;
  return SetCurrentDirectoryW(folder->c_str()) != 0;
}

// The bytes of the file name, opened with sharing; "<no file>" where it
// cannot be opened.
inline std::string readWholeFile(const wchar_t* name, DWORD sharing) {
  HANDLE file =
      CreateFileW(name, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<no file>";
  std::string bytes;
  char buf[512];
  DWORD got;
  while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  CloseHandle(file);
  return bytes;
}

// Removes what folder holds: files, read-only ones too, and empty folders.
inline void emptyTestFolder(const std::wstring& folder) {
  for (const std::wstring& name : folderEntries(folder)) {
    std::wstring path = folder + L"\\" + name;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
  }
}

// Empties folder, goes back to previous and removes it.
inline void leaveTestFolder(const std::wstring& folder, const std::wstring& previous) {
  emptyTestFolder(folder);
  SetCurrentDirectoryW(previous.c_str());
  RemoveDirectoryW(folder.c_str());
}
