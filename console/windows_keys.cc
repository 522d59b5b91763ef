#include "console/windows_keys.h"

#include "console/scan_codes.h"

namespace {

constexpr int kUnknownCharacter = '?';

bool isModifierOnly(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
    case VK_LWIN: case VK_RWIN:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// The function keys by their virtual key, which does not depend on how the
// event was made (the console reports F11 and F12 by the keys' own codes, 87
// and 88, not as a key wait gives them); other keys keep the code the
// keyboard sent.
int scanCodeOf(const KEY_EVENT_RECORD& key) {
  if (key.wVirtualKeyCode >= VK_F1 && key.wVirtualKeyCode <= VK_F10) {
    return kScanF1 + (key.wVirtualKeyCode - VK_F1);
  }
  if (key.wVirtualKeyCode == VK_F11) return kScanF11;
  if (key.wVirtualKeyCode == VK_F12) return kScanF12;
  return key.wVirtualScanCode;
}

// A character the code page lacks, or holds in more than one byte, comes as
// '?', as the console's own byte reads give it.
int byteOf(WCHAR character, UINT codePage) {
  char bytes[8];
  int length = consoleCharacters(&character, 1, codePage, bytes, sizeof bytes);
  return length == 1 ? static_cast<unsigned char>(bytes[0]) : kUnknownCharacter;
}

// Alt with a key, but not AltGr, which the console reports as Alt and Ctrl
// together and which types characters on many keyboards.
bool isAltChord(DWORD controlKeys) {
  bool alt = (controlKeys & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  bool ctrl = (controlKeys & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  return alt && !ctrl;
}

}  // namespace

int consoleCharacters(const WCHAR* units, int count, UINT codePage, char* out, int size) {
  // Without best fit, a character the code page lacks becomes the default
  // '?' instead of a look-alike: U+00FD is no y. UTF-8 holds every
  // character and takes no such flag.
  DWORD flags = codePage == CP_UTF8 || codePage == CP_UTF7 ? 0 : WC_NO_BEST_FIT_CHARS;
  return WideCharToMultiByte(codePage, flags, units, count, out, size, nullptr, nullptr);
}

ConsoleKey decodeConsoleEvent(const INPUT_RECORD& event, UINT codePage) {
  constexpr ConsoleKey kNoKey = {false, 0, -1};
  if (event.EventType != KEY_EVENT) return kNoKey;
  const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
  if (!key.bKeyDown || isModifierOnly(key.wVirtualKeyCode)) return kNoKey;
  // Alt with a letter is a key of its own, as on the PC keyboard: a 0 and
  // the key's scan code, never the letter, so Alt+Y is no yes.
  if (key.uChar.UnicodeChar != 0 && !isAltChord(key.dwControlKeyState)) {
    return {true, byteOf(key.uChar.UnicodeChar, codePage), -1};
  }
  int scanCode = scanCodeOf(key);
  // Nothing to tell the key by: an event made without a key behind it.
  if (scanCode == 0) return kNoKey;
  return {true, 0, scanCode};
}
