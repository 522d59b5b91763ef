#include "console/prompts.h"

#include "console/console.h"

namespace {

constexpr int kLineSize = 100;
constexpr int kBeepHertz = 500;
constexpr int kBeepMs = 200;
constexpr int kMaxSignificantDigits = 8;  // what fits in 32 bits

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void flushKeyboard() {
  while (keyWaiting()) readKey();
}

bool scanHexNumber(const char* text, int16_t* target) {
  const char* p = text;
  while (isBlank(*p)) ++p;
  bool negative = (*p == '-');
  if (*p == '+' || *p == '-') ++p;
  bool found = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    found = true;  // the 0 of the prefix is a digit of its own
  }
  uint32_t value = 0;
  int significantDigits = 0;
  for (int digit; (digit = hexDigitValue(*p)) >= 0; ++p) {
    found = true;
    if (significantDigits > 0 || digit != 0) ++significantDigits;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (!found) return false;
  // Too large for 32 bits: the largest value, or after a minus the smallest.
  if (significantDigits > kMaxSignificantDigits) value = negative ? 0x80000000u : 0x7FFFFFFFu;
  else if (negative) value = 0u - value;
  *target = static_cast<int16_t>(static_cast<uint16_t>(value));
  return true;
}

int readHexValue(int16_t* target, bool* numberFound) {
  char line[kLineSize];
  if (numberFound) *numberFound = false;
  if (!readLine(line, kLineSize) || line[0] == '\0' || line[0] == '\n' || line[0] == '\r') {
    beep();
    return 0;
  }
  bool found = scanHexNumber(line, target);
  if (numberFound) *numberFound = found;
  return 1;
}

void beep() {
  startTone(kBeepHertz);
  waitMilliseconds(kBeepMs);
  stopTone();
}
