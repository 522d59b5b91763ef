/*
 * Expands a printf-like format holding the conversions d, x, c, s and %. Each call of
 * nextFormatPiece yields one run of text, literal or from a single directive, and returns where to
 * go on, or null after the last run. formatTextList loops over it and copies the runs into a
 * bounded buffer; formatText wraps that for variable arguments. A run may lie in scratch, which
 * the next number or character overwrites, so it must be used before the next call.
 */
#include "console/format.h"

namespace {

struct Directive {
  bool leftAlign = false;
  bool zeroFill = false;
  int width = 0;
  char conversion = '\0';
};

// Parses the directive whose % is at p; gives the character behind it.
const char* parseDirective(const char* p, Directive* directive) {
  ++p;
  for (;; ++p) {
    if (*p == '-') directive->leftAlign = true;
    else if (*p == '0') directive->zeroFill = true;
    else break;
  }
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Growth stops once the width reaches the scratch size, so a long row of digits cannot
    // overflow it; the other digits are still skipped.
    if (directive->width < kFormatScratchSize) directive->width = directive->width * 10 + (*p - '0');
  }
  directive->conversion = *p;
  // A format that ends inside a directive leaves the pointer on its NUL, so nothing is read past
  // the end.
  return *p ? p + 1 : p;
}

// Writes text of the given length into scratch, padded to the directive's
// width; zero fill goes between a sign and the digits.
int padInto(char* scratch, const char* text, int length, const Directive& directive) {
  int width = directive.width < kFormatScratchSize ? directive.width : kFormatScratchSize - 1;
  int fill = width > length ? width - length : 0;
  int out = 0;
  // Left alignment wins over zero fill, as zeros behind a number would change its value.
  if (directive.leftAlign) {
    for (int i = 0; i < length; ++i) scratch[out++] = text[i];
    while (fill-- > 0) scratch[out++] = ' ';
    return out;
  }
  bool zeros = directive.zeroFill && directive.conversion != 'c';
  // For -42 under %05d the fill is 2: the minus goes out first, then 00, then 42, giving -0042.
  if (zeros && length > 0 && *text == '-') {
    scratch[out++] = *text++;
    --length;
  }
  while (fill-- > 0) scratch[out++] = zeros ? '0' : ' ';
  for (int i = 0; i < length; ++i) scratch[out++] = text[i];
  return out;
}

// The digits of value in base, with a minus sign when negative is set.
int convertNumber(unsigned value, unsigned base, bool negative, char* text) {
  char digits[12];
  int count = 0;
  // The body runs at least once, so that 0 gives one digit; digits come lowest first and are
  // reversed below.
  do {
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  int length = 0;
  if (negative) text[length++] = '-';
  while (count > 0) text[length++] = digits[--count];
  return length;
}

int textLength(const char* text) {
  int length = 0;
  while (text[length]) ++length;
  return length;
}

}  // namespace

const char* nextFormatPiece(const char* format, va_list* args, char scratch[kFormatScratchSize],
                            const char** piece, int* length) {
  if (*format != '%') {
    const char* end = format;
    while (*end && *end != '%') ++end;
    *piece = format;
    *length = static_cast<int>(end - format);
    return *end ? end : nullptr;
  }
  Directive directive;
  const char* rest = parseDirective(format, &directive);
  char text[16];
  int textSize;
  switch (directive.conversion) {
    case 'd': {
      int value = va_arg(*args, int);
      // Negating as unsigned keeps the lowest int defined: -2147483648 gives 2147483648.
      unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
      textSize = convertNumber(magnitude, 10, value < 0, text);
      break;
    }
    case 'x': textSize = convertNumber(va_arg(*args, unsigned), 16, false, text); break;
    case 'c':
      text[0] = static_cast<char>(va_arg(*args, int));
      textSize = 1;
      break;
    // Width and flags have no effect here: the piece is the argument itself, so its length is not
    // bound by scratch.
    case 's': {
      const char* argument = va_arg(*args, const char*);
      *piece = argument ? argument : "(null)";
      *length = textLength(*piece);
      return *rest ? rest : nullptr;
    }
    case '%':
      *piece = "%";
      *length = 1;
      return *rest ? rest : nullptr;
    // No argument is taken, and a lone % at the end comes out as %.
    default:  // not one of ours: shown as written
      *piece = format;
      *length = static_cast<int>(rest - format);
      return *rest ? rest : nullptr;
  }
  *piece = scratch;
  *length = padInto(scratch, text, textSize, directive);
  return *rest ? rest : nullptr;
}

int formatTextList(char* out, int size, const char* format, va_list args) {
  va_list rest;
  va_copy(rest, args);
  char scratch[kFormatScratchSize];
  int total = 0;
  for (const char* p = format; p;) {
    const char* piece;
    int length;
    p = nextFormatPiece(p, &rest, scratch, &piece, &length);
    for (int i = 0; i < length; ++i, ++total) {
      // Counting goes on when the buffer is full: "hello" with size 4 stores "hel" and returns 5.
      if (total < size - 1) out[total] = piece[i];
    }
  }
  va_end(rest);
  if (size > 0) out[total < size - 1 ? total : size - 1] = '\0';
  return total;
}

int formatText(char* out, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int total = formatTextList(out, size, format, args);
  va_end(args);
  return total;
}
