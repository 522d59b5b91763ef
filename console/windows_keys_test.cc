/*
 * Pins down decodeConsoleEvent with one table: each row pairs a hand-made input record and a code
 * page with the key it must give. Two helpers build the records, one for key events and one for
 * events of other types, so no real console is read. A single loop decodes each row and compares
 * the result field by field. The rows cover plain characters, characters that the code page has or
 * lacks, Alt and AltGr combinations, keys known by scan code alone, and events that are no key.
 */
#include "console/windows_keys.h"

#include <gtest/gtest.h>

namespace {

// Two code pages show that the argument decides the byte: e acute (0xE9) must come out as 0x82 in
// 437 but as 0xE9 in 1252.
constexpr UINT kUsCodePage = 437;
constexpr UINT kWesternCodePage = 1252;

// Builds a key record for one press or release. A character of 0 stands for a key that types none,
// such as F1; a virtual key and scan code of 0 with a character stand for text that comes without
// a physical key.
INPUT_RECORD keyEvent(bool down, WORD virtualKey, WORD scanCode, WCHAR character,
                      DWORD controlKeys = 0) {
  INPUT_RECORD event = {};
  event.EventType = KEY_EVENT;
  event.Event.KeyEvent.bKeyDown = down;
  event.Event.KeyEvent.wRepeatCount = 1;
  event.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  event.Event.KeyEvent.wVirtualScanCode = scanCode;
  // uChar is a union, and its wide member is the one filled, so the rows give UTF-16 units, not
  // bytes of a code page.
  event.Event.KeyEvent.uChar.UnicodeChar = character;
  event.Event.KeyEvent.dwControlKeyState = controlKeys;
  return event;
}

// Only the type is set and the event's own data stays zero, so these rows hold no mouse position,
// focus state or size.
INPUT_RECORD otherEvent(WORD type) {
  INPUT_RECORD event = {};
  event.EventType = type;
  return event;
}

// Expected scan codes are not always those in the record: F1 goes in as 0x3B and comes out as the
// same 59, but F11 goes in as 0x57 (87) and must come out as 133.
TEST(DecodeConsoleEvent, GivesEachKeyDownAsTheDialogueExpects) {
  struct Case {
    const char* what;
    INPUT_RECORD event;
    UINT codePage;
    // Where this is false, the 0 and -1 that follow in the row are fillers and are not compared.
    bool isKey;
    int code;
    int scanCode;
  } cases[] = {
      {"letter", keyEvent(true, 'Y', 0x15, L'y'), kUsCodePage, true, 'y', -1},
      {"shifted letter", keyEvent(true, 'Y', 0x15, L'Y', SHIFT_PRESSED), kUsCodePage, true, 'Y', -1},
      {"Enter", keyEvent(true, VK_RETURN, 0x1C, L'\r'), kUsCodePage, true, 13, -1},
      {"Enter on the keypad", keyEvent(true, VK_RETURN, 0x1C, L'\r', ENHANCED_KEY), kUsCodePage,
       true, 13, -1},
      {"Escape", keyEvent(true, VK_ESCAPE, 0x01, 27), kUsCodePage, true, 27, -1},
      {"Backspace", keyEvent(true, VK_BACK, 0x0E, 8), kUsCodePage, true, 8, -1},
      {"Ctrl-C", keyEvent(true, 'C', 0x2E, 3, LEFT_CTRL_PRESSED), kUsCodePage, true, 3, -1},
      {"e acute, US code page", keyEvent(true, 0xDE, 0x28, 0xE9), kUsCodePage, true, 0x82, -1},
      {"e acute, Western code page", keyEvent(true, 0xDE, 0x28, 0xE9), kWesternCodePage, true,
       0xE9, -1},
      {"a character the code page lacks", keyEvent(true, 0, 0, 0x4E2D), kUsCodePage, true, '?',
       -1},
      // Best fit would make these a plain y; only the y key answers yes.
      {"y acute, which the US code page lacks", keyEvent(true, 0, 0, 0xFD), kUsCodePage, true,
       '?', -1},
      {"fullwidth Y", keyEvent(true, 0, 0, 0xFF39), kWesternCodePage, true, '?', -1},
      {"y acute, UTF-8", keyEvent(true, 0, 0, 0xFD), CP_UTF8, true, '?', -1},
      {"Alt+y, a key of its own", keyEvent(true, 'Y', 0x15, L'y', LEFT_ALT_PRESSED), kUsCodePage,
       true, 0, 0x15},
      {"Alt+Shift+Y", keyEvent(true, 'Y', 0x15, L'Y', RIGHT_ALT_PRESSED | SHIFT_PRESSED),
       kUsCodePage, true, 0, 0x15},
      {"AltGr+Q, a character", keyEvent(true, 'Q', 0x10, L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
       kWesternCodePage, true, '@', -1},
      {"F1", keyEvent(true, VK_F1, 0x3B, 0), kUsCodePage, true, 0, 59},
      {"F10", keyEvent(true, VK_F10, 0x44, 0), kUsCodePage, true, 0, 68},
      {"F11", keyEvent(true, VK_F11, 0x57, 0), kUsCodePage, true, 0, 133},
      {"F12", keyEvent(true, VK_F12, 0x58, 0), kUsCodePage, true, 0, 134},
      {"F1 made without a scan code", keyEvent(true, VK_F1, 0, 0), kUsCodePage, true, 0, 59},
      {"Ctrl-F5 as F5", keyEvent(true, VK_F5, 0x3F, 0, LEFT_CTRL_PRESSED), kUsCodePage, true, 0,
       63},
      {"Up in the cursor block", keyEvent(true, VK_UP, 0x48, 0, ENHANCED_KEY), kUsCodePage, true,
       0, 72},
      {"Up on the keypad", keyEvent(true, VK_UP, 0x48, 0), kUsCodePage, true, 0, 72},
      {"Left", keyEvent(true, VK_LEFT, 0x4B, 0, ENHANCED_KEY), kUsCodePage, true, 0, 75},
      {"Home", keyEvent(true, VK_HOME, 0x47, 0, ENHANCED_KEY), kUsCodePage, true, 0, 71},
      {"Page Down", keyEvent(true, VK_NEXT, 0x51, 0, ENHANCED_KEY), kUsCodePage, true, 0, 81},
      {"Delete on the keypad", keyEvent(true, VK_DELETE, 0x53, 0), kUsCodePage, true, 0, 83},
      {"Insert", keyEvent(true, VK_INSERT, 0x52, 0, ENHANCED_KEY), kUsCodePage, true, 0, 82},
      {"Ctrl-2, a 0 with its scan code", keyEvent(true, '2', 0x03, 0, LEFT_CTRL_PRESSED),
       kUsCodePage, true, 0, 3},
      {"key-up of a letter", keyEvent(false, 'Y', 0x15, L'y'), kUsCodePage, false, 0, -1},
      {"key-up of Up", keyEvent(false, VK_UP, 0x48, 0, ENHANCED_KEY), kUsCodePage, false, 0, -1},
      {"Shift alone", keyEvent(true, VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), kUsCodePage, false, 0, -1},
      {"Ctrl alone", keyEvent(true, VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED), kUsCodePage, false, 0,
       -1},
      {"Alt alone", keyEvent(true, VK_MENU, 0x38, 0, LEFT_ALT_PRESSED), kUsCodePage, false, 0, -1},
      {"Windows key", keyEvent(true, VK_LWIN, 0x5B, 0, ENHANCED_KEY), kUsCodePage, false, 0, -1},
      {"Caps Lock", keyEvent(true, VK_CAPITAL, 0x3A, 0), kUsCodePage, false, 0, -1},
      {"Num Lock", keyEvent(true, VK_NUMLOCK, 0x45, 0), kUsCodePage, false, 0, -1},
      {"a key event with neither character nor code", keyEvent(true, 0, 0, 0), kUsCodePage, false,
       0, -1},
      {"mouse", otherEvent(MOUSE_EVENT), kUsCodePage, false, 0, -1},
      {"focus", otherEvent(FOCUS_EVENT), kUsCodePage, false, 0, -1},
      {"menu", otherEvent(MENU_EVENT), kUsCodePage, false, 0, -1},
      {"buffer size", otherEvent(WINDOW_BUFFER_SIZE_EVENT), kUsCodePage, false, 0, -1},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; as the checks are EXPECT and not ASSERT, the remaining
    // rows still run.
    SCOPED_TRACE(c.what);
    ConsoleKey key = decodeConsoleEvent(c.event, c.codePage);
    EXPECT_EQ(c.isKey, key.isKey);
    // For an event that is no key, the test leaves code and scanCode open.
    if (!c.isKey) continue;
    EXPECT_EQ(c.code, key.code);
    EXPECT_EQ(c.scanCode, key.scanCode);
  }
}

}  // namespace
