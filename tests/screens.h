// The dialogue's texts as every test expects them, from
// tests/dialogue_texts.h, and the screens made of them: a change of wording
// is made there and in the menu, and nowhere else among the tests, the
// documents' test included. Line ends are LF; a console that writes CR LF is
// compared with withCrLf() of them, or after its CRs go.
#pragma once

#include <string>

#include "tests/dialogue_texts.h"

// The prompts and messages; every error message starts with kErrorStart.
inline const std::string kErrorStart = TEXT_ERROR_START;
inline const std::string kCantFind = TEXT_CANT_FIND;
inline const std::string kReadOnly = TEXT_READ_ONLY;
inline const std::string kItemPromptText = TEXT_ITEM_PROMPT;
inline const std::string kItemPrompt = "\n" + kItemPromptText;
inline const std::string kSaveQuestion = TEXT_SAVE_QUESTION;
inline const std::string kSaving = TEXT_SAVING;
inline const std::string kSaveFailed = TEXT_SAVE_FAILED;
inline const std::string kNotSaved = TEXT_NOT_SAVED;
inline const std::string kNoChanges = TEXT_NO_CHANGES;
inline const std::string kHitAnyKey = TEXT_HIT_ANY_KEY;
inline std::string lineOutOfRange(const std::string& line) {
  return kErrorStart + "line " + line + " is out of range-\n";
}
inline const std::string kPressAnyKey = TEXT_PRESS_ANY_KEY;
inline const std::string kBasePrompt = TEXT_BASE_PROMPT;
inline const std::string kLinePrompt = TEXT_LINE_PROMPT;
inline const std::string kCaution = TEXT_CAUTION;
inline const std::string kPathPrompt = TEXT_PATH_PROMPT;
inline const std::string kPrinterPorts = TEXT_PRINTER_PORTS;
inline const std::string kJogboxPrompt = TEXT_JOGBOX_PROMPT;
inline const std::string kBitPortIntro = TEXT_BIT_PORT_INTRO;
inline const std::string kBitPortRange = TEXT_BIT_PORT_RANGE;
inline const std::string kJP10Head = TEXT_JP10_HEAD;
inline const std::string kJP12Head = TEXT_JP12_HEAD;

inline std::string bitPortPrompt(const std::string& shown) {
  return "New port address for 'EditBits' data in hexadecimal <" + shown + "> : ";
}

// The JP12 row of each line 2 to 7, with its line end.
inline const char* const kJP12Rows[] = {
    "ON OFF OFF OFF OFF OFF\n", "OFF ON OFF OFF OFF OFF\n", "OFF OFF ON OFF OFF OFF\n",
    "OFF OFF OFF ON OFF OFF\n", "OFF OFF OFF OFF ON OFF\n", "OFF OFF OFF OFF OFF ON\n",
};

// The menu's lines up to their values, and what follows a value in hex.
inline const std::string kMenuBase = TEXT_MENU_BASE;
inline const std::string kMenuLine = TEXT_MENU_LINE;
inline const std::string kMenuPath = TEXT_MENU_PATH;
inline const std::string kMenuJog = TEXT_MENU_JOG;
inline const std::string kMenuBitPort = TEXT_MENU_BIT_PORT;
inline const std::string kMenuQuit = TEXT_MENU_QUIT;
inline const std::string kHexadecimal = TEXT_HEXADECIMAL;
inline const std::string kNotAssigned = TEXT_NOT_ASSIGNED;

// What one menu pass shows.
struct Screen {
  const char* jp10;  // the five switch words, each with its blank
  int line;          // as menu line 2 shows it
  const char* base;
  const char* path;
  const char* jog;
  const char* bitPort;         // nullptr: not assigned
  const char* jp12 = nullptr;  // the JP12 row where line is outside 2 to 7
};

inline const Screen kDefaultScreen = {"ON ON ON OFF OFF ", 5, "300", "*.*", "316", nullptr};

// One menu pass, the JP10 and JP12 rows and the six lines, without the item
// prompt.
inline std::string menu(const Screen& s = kDefaultScreen) {
  return kJP10Head + s.jp10 + kJP12Head + (s.jp12 ? s.jp12 : kJP12Rows[s.line - 2]) + "\n" +
         kMenuBase + s.base + kHexadecimal + "\n" + kMenuLine + std::to_string(s.line) + "\n" +
         kMenuPath + s.path + "\n" + kMenuJog + s.jog + kHexadecimal + "\n" + kMenuBitPort +
         (s.bitPort ? std::string(s.bitPort) + kHexadecimal : kNotAssigned) + "\n" + kMenuQuit;
}

// A menu pass up to the item prompt.
inline std::string menuPass(const Screen& s = kDefaultScreen) { return menu(s) + kItemPrompt; }

// What a first run in a folder without ZELK.ENV shows before the first entry.
inline const std::string kFirstScreen = kCantFind + menuPass();

// A message as a line of the output, without its line end (and the blank
// line some start with).
inline std::string lineOf(const std::string& text) {
  std::string::size_type start = text.find_first_not_of('\n');
  std::string::size_type end = text.find_last_not_of('\n');
  return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// text with each LF as CR LF, as the DOS console writes it.
inline std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}
