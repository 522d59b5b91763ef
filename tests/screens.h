// The dialogue's texts as every test expects them, written once: a change of
// wording is made here and in the menu, and nowhere else among the tests.
// Line ends are LF; a console that writes CR LF is compared after its CRs go.
#pragma once

#include <string>

// The prompts and messages.
inline const std::string kCantFind = "Can't find ZELK.ENV\n";
inline const std::string kReadOnly = "ZELK.ENV is read-only-\n";
inline const std::string kItemPromptText = "Number of item to change : ";
inline const std::string kItemPrompt = "\n" + kItemPromptText;
inline const std::string kSaveQuestion =
    "Save these changes on the ZELK.ENV file <y = yes, n = no> : ";
inline const std::string kSaving = "Saving new ZELK.ENV file-\n";
inline const std::string kSaveFailed = "ERROR: Can't write ZELK.ENV-\n";
inline const std::string kNotSaved = "CHANGES NOT SAVED-\n";
inline const std::string kNoChanges = "NO CHANGES\n";
inline const std::string kHitAnyKey = "hit any key-";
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
    "ERROR: Bit port address must in the range of 100 to 3ff hexadecimal.\n";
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
  return kJP10Head + s.jp10 + kJP12Head + (s.jp12 ? s.jp12 : kJP12Rows[s.line - 2]) +
         "\n1: Base address for the ZELK48 Card = " + s.base + " hexadecimal\n" +
         "2: Interrupt line = " + std::to_string(s.line) + "\n" +
         "3: Default path for move files = " + s.path + "\n" +
         "4: Output port for jogbox = " + s.jog + " hexadecimal\n" +
         "5: Output port for 'EditBits' data = " +
         (s.bitPort ? std::string(s.bitPort) + " hexadecimal\n" : "<not assigned>\n") +
         "6: Quit\n";
}

// A menu pass up to the item prompt.
inline std::string menuPass(const Screen& s = kDefaultScreen) { return menu(s) + kItemPrompt; }

// What a first run in a folder without ZELK.ENV shows before the first entry.
inline const std::string kFirstScreen = kCantFind + menuPass();
