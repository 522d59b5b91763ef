// The named keys of the session tables (tests/session_steps.h), each as every
// system's harness types it: the bytes a terminal sends, the key event a
// Windows console queues, the X keysym that xdotool types into DOSBox. A key
// of one character is typed as itself, and needs no row unless its keysym is
// a word. A harness fails a step whose key it cannot type.
#pragma once

#include <cctype>
#include <string>

// The values of <windows.h> that the key events use, for the native tests
// that write the Windows console driver's script.
namespace windows_keys {
constexpr unsigned kVkBack = 0x08, kVkReturn = 0x0D, kVkEscape = 0x1B, kVkRight = 0x27,
                   kVkUp = 0x26, kVkF1 = 0x70, kVkOem5 = 0xDC;
constexpr unsigned kShift = 0x0010, kLeftCtrl = 0x0008, kLeftAlt = 0x0002, kEnhanced = 0x0100;
}  // namespace windows_keys

// A key event of a Windows console: the down and up of one key.
struct WindowsKeyEvent {
  unsigned virtualKey;
  unsigned scanCode;
  unsigned character;    // UTF-16
  unsigned controlKeys;  // the dwControlKeyState bits
};

struct NamedKey {
  const char* name;
  const char* terminalBytes;  // nullptr: not typed at a terminal
  WindowsKeyEvent windows;    // all 0: not typed at a Windows console
  const char* keysym;         // nullptr: not typed into DOSBox
};

inline const NamedKey kNamedKeys[] = {
    {"Enter", "\n", {windows_keys::kVkReturn, 0x1C, '\r', 0}, "Return"},
    {"Backspace", "\x7f", {windows_keys::kVkBack, 0x0E, 8, 0}, "BackSpace"},
    {"Escape", "\x1b", {windows_keys::kVkEscape, 0x01, 0x1B, 0}, "Escape"},
    {"Up", "\x1b[A", {windows_keys::kVkUp, 0x48, 0, windows_keys::kEnhanced}, "Up"},
    {"Right", "\x1b[C", {windows_keys::kVkRight, 0x4D, 0, windows_keys::kEnhanced}, "Right"},
    {"F1", "\x1bOP", {windows_keys::kVkF1, 0x3B, 0, 0}, "F1"},
    {"Ctrl-C", "\x03", {'C', 0x2E, 3, windows_keys::kLeftCtrl}, "ctrl+c"},
    {"Ctrl-D", "\x04", {'D', 0x20, 4, windows_keys::kLeftCtrl}, "ctrl+d"},
    {"Ctrl-Z", "\x1a", {'Z', 0x2C, 26, windows_keys::kLeftCtrl}, "ctrl+z"},
    {"Ctrl-\\", "\x1c", {windows_keys::kVkOem5, 0x2B, 0x1C, windows_keys::kLeftCtrl},
     "ctrl+backslash"},
    {"Alt-y", "\x1by", {'Y', 0x15, 'y', windows_keys::kLeftAlt}, "alt+y"},
    {"Alt-Y", "\x1bY", {'Y', 0x15, 'Y', windows_keys::kLeftAlt | windows_keys::kShift},
     "alt+Y"},
    {"y-acute", "\xfd", {0, 0, 0xFD, 0}, "yacute"},
    // Characters whose keysym is a word.
    {" ", " ", {}, "space"},
    {"\\", "\\", {}, "backslash"},
    {":", ":", {}, "colon"},
    {".", ".", {}, "period"},
    {"*", "*", {}, "asterisk"},
    {"-", "-", {}, "minus"},
    {"_", "_", {}, "underscore"},
    {"=", "=", {}, "equal"},
};

// The row of a key's name, or nullptr.
inline const NamedKey* namedKey(const std::string& name) {
  for (const NamedKey& key : kNamedKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

// The terminal's bytes for a key, or nullptr.
inline const char* terminalBytesOf(const std::string& name) {
  const NamedKey* key = namedKey(name);
  if (key) return key->terminalBytes;
  return name.size() == 1 ? name.c_str() : nullptr;
}

// The keysym for a key, or "".
inline std::string keysymOf(const std::string& name) {
  const NamedKey* key = namedKey(name);
  if (key && key->keysym) return key->keysym;
  if (name.size() == 1 && isalnum(static_cast<unsigned char>(name[0]))) return name;
  return "";
}

// Whether a named key has a Windows key event (a character is typed as text).
inline bool hasWindowsEvent(const NamedKey& key) {
  return key.windows.virtualKey != 0 || key.windows.character != 0;
}
