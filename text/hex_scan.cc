/*
 * One index moves forward over the blanks, sign, prefix and digits of a hexadecimal text; the
 * target is written last, so a failed scan leaves it alone.
 */
#include "text/hex_scan.h"

namespace {

constexpr int kMaxSignificantDigits = 8;  // what fits in 32 bits

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A zero byte gives -1 too, which is what ends the digit loop at a NUL.
int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool scanHex(const char* text, int size, int width, int16_t* target) {
  int i = 0;
  while (i < size && isBlank(text[i])) ++i;
  // Blanks do not count in the width.
  int end = width > 0 && width < size - i ? i + width : size;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = (text[i++] == '-');
  bool found = false;
  if (i + 1 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    found = true;  // the 0 of the prefix is a digit of its own
  }
  uint32_t value = 0;
  int significantDigits = 0;
  for (int digit; i < end && (digit = hexDigitValue(text[i])) >= 0; ++i) {
    found = true;
    // Leading zeros do not count, so 000000000000300 has three digits and is not too large.
    if (significantDigits > 0 || digit != 0) ++significantDigits;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (!found) return false;
  // The value has wrapped by now; its replacement leaves 0xFFFF or, after a minus, 0 in the low 16
  // bits.
  if (significantDigits > kMaxSignificantDigits) value = negative ? 0x80000000u : 0x7FFFFFFFu;
  else if (negative) value = 0u - value;
  *target = static_cast<int16_t>(static_cast<uint16_t>(value));
  return true;
}
