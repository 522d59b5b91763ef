/*
 * Joins the console's key, line and tone calls with the hexadecimal scanner into prompt steps that
 * keep no state between calls.
 */
#include "console/prompts.h"

#include "console/console.h"
#include "text/hex_scan.h"

namespace {

constexpr int kBeepHertz = 500;

}  // namespace

void flushKeyboard() {
  while (keyWaiting()) readKey();
}

int readHexValue(int16_t* target, bool* numberFound) {
  char line[kLineSize];
  // Cleared first, so the early return below leaves it false too.
  if (numberFound) *numberFound = false;
  if (!readLine(line, kLineSize) || line[0] == '\0' || line[0] == '\n' || line[0] == '\r') {
    beep();
    return 0;
  }
  bool found = scanHex(line, kLineSize, 0, target);
  if (numberFound) *numberFound = found;
  return 1;
}

void beep() {
  startTone(kBeepHertz);
  waitMilliseconds(kBeepMs);
  stopTone();
}
