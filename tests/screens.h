// The dialogue's texts as every test expects them, written once: a change of
// wording is made here and in the menu, and nowhere else among the tests,
// the documents' test included. Line ends are LF; a console that writes
// CR LF is compared with withCrLf() of them, or after its CRs go.
#pragma once

#include <string>

// The prompts and messages; every error message starts with kErrorStart.
inline const std::string kErrorStart = "ERROR: ";
inline const std::string kCantFind = "Can't find ZELK.ENV\n";
inline const std::string kReadOnly = "ZELK.ENV is read-only-\n";
inline const std::string kItemPromptText = "Number of item to change : ";
inline const std::string kItemPrompt = "\n" + kItemPromptText;
inline const std::string kSaveQuestion =
    "Save these changes on the ZELK.ENV file <y = yes, n = no> : ";
inline const std::string kSaving = "Saving new ZELK.ENV file-\n";
inline const std::string kSaveFailed = kErrorStart + "Can't write ZELK.ENV-\n";
inline const std::string kNotSaved = "CHANGES NOT SAVED-\n";
inline const std::string kNoChanges = "NO CHANGES\n";
inline const std::string kHitAnyKey = "hit any key-";
inline std::string lineOutOfRange(const std::string& line) {
  return kErrorStart + "line " + line + " is out of range-\n";
}
inline const std::string kPressAnyKey = "Press any key--";
inline const std::string kBasePrompt = "New base address for ZELK48 Card in hexadecimal : ";
inline const std::string kLinePrompt =
    "\nInterrupt line used by the ZELK16 Card in hexadecimal <range = 2 to 7> : ";
inline const std::string kCaution =
    "CAUTION: use of lines 2 or 6 may interfere with normal computer operation-\n"
    "We suggest you use another line-\n";
inline const std::string kPathPrompt = "New path for move files : ";
inline const std::string kPrinterPorts =
    "\nLPT1 hexadecimal address = 378\nLPT2 hexadecimal address = 278\n\n";
inline const std::string kJogboxPrompt = "New 'PAR. PORT' address for Jogbox in hexadecimal : ";
inline const std::string kBitPortIntro =
    "<Select an address of '0' to disable 'EditBits' port>\n";
inline const std::string kBitPortRange =
    kErrorStart + "Bit port address must in the range of 100 to 3ff hexadecimal.\n";
inline const std::string kJP10Head = "\nSettings for JP10 {base address} = ";
inline const std::string kJP12Head = "\nSetting for JP12 {interrupt line} = ";

inline std::string bitPortPrompt(const std::string& shown) {
  return "New port address for 'EditBits' data in hexadecimal <" + shown + "> : ";
}

// The JP12 row of each line 2 to 7, with its line end.
inline const char* const kJP12Rows[] = {
    "ON OFF OFF OFF OFF OFF\n", "OFF ON OFF OFF OFF OFF\n", "OFF OFF ON OFF OFF OFF\n",
    "OFF OFF OFF ON OFF OFF\n", "OFF OFF OFF OFF ON OFF\n", "OFF OFF OFF OFF OFF ON\n",
};

// The menu's lines up to their values, and what follows a value in hex.
inline const std::string kMenuBase = "1: Base address for the ZELK48 Card = ";
inline const std::string kMenuLine = "2: Interrupt line = ";
inline const std::string kMenuPath = "3: Default path for move files = ";
inline const std::string kMenuJog = "4: Output port for jogbox = ";
inline const std::string kMenuBitPort = "5: Output port for 'EditBits' data = ";
inline const std::string kMenuQuit = "6: Quit\n";
inline const std::string kHexadecimal = " hexadecimal";
inline const std::string kNotAssigned = "<not assigned>";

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
