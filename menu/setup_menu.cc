#include "menu/setup_menu.h"

#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "console/prompts.h"
#include "menu/editors.h"
#include "menu/jumpers.h"
#include "settings/env_file.h"
#include "settings/env_file_io.h"
#include "settings/env_settings.h"

namespace {

constexpr int kMenuItemCount = 5;  // items 1 to 5 edit; every other number quits

void putInDefaults() {
  EnvSettings.baseAddr = kDefaultBaseAddr;
  EnvSettings.intVect = kDefaultIntVect;
  strcpy(EnvSettings.dataPath, kDefaultDataPath);
  EnvSettings.jogOutAddr = kDefaultJogOutAddr;
}

unsigned hex(int16_t value) { return static_cast<uint16_t>(value); }

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A terminal acts on control characters instead of showing them, so a path
// from a settings file made elsewhere could retitle the window or hide text:
// there each shows as '?', as ls shows such names. Bytes from 0x80 up are text.
void showPath(const char* path) {
  if (!outputIsTerminal()) {
    printText("%s", path);
    return;
  }
  for (const char* p = path; *p; ++p) {
    writeChar(isControl(static_cast<unsigned char>(*p)) ? '?' : *p);
  }
}

void runEditor(int16_t item) {
  switch (item) {
    case 1: editBaseAddr(); break;
    case 2: editInterruptLine(); break;
    case 3: editDataPath(); break;
    case 4: editJogOutAddr(); break;
    case 5: editBitPortAddr(); break;
  }
}

// Gives the exit status.
int quit() {
  if (!settingsChanged) {
    printFixedText("NO CHANGES\n");
    return 0;
  }
  printFixedText("Save these changes on the ZELK.ENV file <y = yes, n = no> : ");
  return confirmAndSave();
}

}  // namespace

void showMenu() {
  showJumperJP10();
  showJumperJP12();
  printText("\n1: Base address for the ZELK48 Card = %x hexadecimal\n"
            "2: Interrupt line = %d\n"
            "3: Default path for move files = ",
            hex(EnvSettings.baseAddr), static_cast<int16_t>(EnvSettings.intVect - 8));
  showPath(EnvSettings.dataPath);
  printText("\n4: Output port for jogbox = %x hexadecimal\n"
            "5: Output port for 'EditBits' data = ",
            hex(EnvSettings.jogOutAddr));
  if (EnvSettings.bitPortAddr != 0) printText("%x hexadecimal\n", hex(EnvSettings.bitPortAddr));
  else printFixedText("<not assigned>\n");
  printFixedText("6: Quit\n");
}

int confirmAndSave() {
  int key = readKey();
  // At end of input there is nothing to echo. At a terminal ESC, another
  // control key or a cursor key's 0 would act, not show: ESC would take the
  // C of "CHANGES" into an escape sequence.
  bool echoed = key >= 0 && (!outputIsTerminal() || (key >= 0x20 && key <= 0x7E));
  if (echoed) writeChar(static_cast<char>(key));
  printFixedText("\n");
  if (key != 'y' && key != 'Y') {
    printFixedText("CHANGES NOT SAVED-\n");
    return 0;
  }
  // The report belongs to the save: a Ctrl-C from the yes on waits until
  // the result is on the screen, so "Saving" is never left standing alone
  // over a save that never ran, and a failure is never hidden.
  holdInterrupts();
  printFixedText("Saving new ZELK.ENV file-\n");
  flushOutput();
  int16_t saved = saveEnvFile(EnvSettings.dataPath, EnvSettings.baseAddr, EnvSettings.intVect);
  if (!saved) printFixedText("ERROR: Can't write ZELK.ENV-\n");
  flushOutput();
  releaseInterrupts();
  return saved ? 0 : 1;
}

int runSetupMenu() {
  if (!loadEnvFile(EnvSettings.dataPath, &EnvSettings.baseAddr, &EnvSettings.intVect)) {
    printFixedText("Can't find ZELK.ENV\n");
    putInDefaults();
  } else if (envFileIsReadOnly()) {
    // The file's own settings, so that the switches are set to what the
    // card's software will read; the line says why a save will fail.
    printFixedText("ZELK.ENV is read-only-\n");
  }
  int status;
  for (;;) {
    showMenu();
    flushKeyboard();
    printFixedText("\nNumber of item to change : ");
    int16_t item = 0;
    bool numberFound;
    if (!readHexValue(&item, &numberFound) && inputEnded()) {
      status = quit();
      break;
    }
    // An entry without a number changes nothing: the menu comes again.
    if (!numberFound) continue;
    if (static_cast<uint16_t>(item - 1) >= kMenuItemCount) {
      status = quit();
      break;
    }
    runEditor(item);
  }
  flushOutput();
  return status;
}
