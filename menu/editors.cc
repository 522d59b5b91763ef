#include "menu/editors.h"

#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "console/prompts.h"
#include "menu/jumpers.h"
#include "settings/env_settings.h"

namespace {

constexpr int16_t kVectorOfLineZero = 8;
constexpr int16_t kLowestLine = 2;
constexpr int16_t kHighestLine = 7;
constexpr int16_t kUnnamedLine = 5;  // what an entry without a number selects

template <int size>
void waitForKey(const char (&prompt)[size]) {
  printFixedText(prompt);
  readKey();
}

void noteChange(int16_t before, int16_t after) {
  if (before != after) settingsChanged = 1;
}

void showPrinterPorts() {
  printFixedText("\nLPT1 hexadecimal address = 378\nLPT2 hexadecimal address = 278\n\n");
}

bool isRiskyLine(int16_t line) { return line == 2 || line == 6; }

// C:*.* means the root of C:, so it is stored as C:\*.*. A path that the
// backslash would push past the buffer loses its last character.
void addRootBackslash(char* line) {
  if (line[0] == '\0' || line[1] != ':' || line[2] != '*') return;
  int length = static_cast<int>(strlen(line));
  if (length == kLineSize - 1) line[--length] = '\0';
  memmove(line + 3, line + 2, length - 1);
  line[2] = '\\';
}

}  // namespace

void editBaseAddr() {
  int16_t before = EnvSettings.baseAddr;
  int16_t jogBefore = EnvSettings.jogOutAddr;
  int16_t entered = before;
  printFixedText("New base address for ZELK48 Card in hexadecimal : ");
  if (!readHexValue(&entered)) return;
  EnvSettings.baseAddr = entered;
  flushKeyboard();
  showJumperJP10();
  noteChange(before, EnvSettings.baseAddr);
  // The jogbox port follows the base, even when the base stays the same; a
  // port set by hand that this moves is a change the operator sees, so Quit
  // must offer to save it.
  EnvSettings.jogOutAddr = static_cast<int16_t>(EnvSettings.baseAddr + kJogboxOffset);
  noteChange(jogBefore, EnvSettings.jogOutAddr);
  waitForKey("\nhit any key-");
}

void editInterruptLine() {
  int16_t line = kUnnamedLine;
  int16_t before = EnvSettings.intVect;
  printFixedText("\nInterrupt line used by the ZELK16 Card in hexadecimal <range = 2 to 7> : ");
  if (!readHexValue(&line)) return;
  if (line < kLowestLine || line > kHighestLine) {
    printText("ERROR: line %d is out of range-\n", line);
    beep();
    flushKeyboard();
    waitForKey("hit any key-");
    return;
  }
  EnvSettings.intVect = static_cast<int16_t>(line + kVectorOfLineZero);
  if (isRiskyLine(line)) {
    beep();
    flushKeyboard();
    printFixedText("CAUTION: use of lines 2 or 6 may interfere with normal computer operation-\n");
    printFixedText("We suggest you use another line-\n");
    waitForKey("hit any key-");
  }
  showJumperJP12();
  noteChange(before, EnvSettings.intVect);
  flushKeyboard();
  waitForKey("\nhit any key-");
}

void editDataPath() {
  char line[kLineSize];
  printFixedText("New path for move files : ");
  flushKeyboard();
  if (!readLine(line, kLineSize)) return;
  if (line[0] == '\0' || line[0] == '\r' || line[0] == '\n') return;
  addRootBackslash(line);
  strcpy(EnvSettings.dataPath, line);
  settingsChanged = 1;  // every stored path counts, the same one too
}

void editJogOutAddr() {
  int16_t before = EnvSettings.jogOutAddr;
  int16_t entered = before;
  showPrinterPorts();
  printFixedText("New 'PAR. PORT' address for Jogbox in hexadecimal : ");
  if (readHexValue(&entered)) EnvSettings.jogOutAddr = entered;
  noteChange(before, EnvSettings.jogOutAddr);
}

void editBitPortAddr() {
  int16_t before = EnvSettings.bitPortAddr;
  int16_t entered = before;
  showPrinterPorts();
  printFixedText("<Select an address of '0' to disable 'EditBits' port>\n");
  printText("New port address for 'EditBits' data in hexadecimal <%x> : ",
            static_cast<unsigned>(static_cast<uint16_t>(EnvSettings.bitPortAddr)));
  if (readHexValue(&entered)) {
    if (entered != 0 && !isPortInRange(entered)) {
      printFixedText("ERROR: Bit port address must in the range of 100 to 3ff hexadecimal.\n");
      waitForKey("Press any key--");
      return;
    }
    EnvSettings.bitPortAddr = entered;
  }
  noteChange(before, EnvSettings.bitPortAddr);
}
