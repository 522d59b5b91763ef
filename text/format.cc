#include "text/format.h"

namespace {

struct Directive {
  bool zeroFill = false;
  int width = 0;
  char conversion = '\0';
};

// Parses the directive whose % is at p; gives the character behind it.
const char* parseDirective(const char* p, Directive* directive) {
  ++p;
  for (; *p == '0'; ++p) directive->zeroFill = true;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (directive->width < kFormatScratchSize) directive->width = directive->width * 10 + (*p - '0');
  }
  directive->conversion = *p;
  return *p ? p + 1 : p;
}

// Pads the text at the end of scratch, length bytes, to the directive's
// width in place: the fill goes before it, between a sign and the digits for
// zero fill. Gives where the padded text starts and, through padded, its
// length.
const char* padInPlace(char* scratch, int length, const Directive& directive, int* padded) {
  char* end = scratch + kFormatScratchSize;
  char* text = end - length;
  int width = directive.width < kFormatScratchSize ? directive.width : kFormatScratchSize - 1;
  if (width <= length) {
    *padded = length;
    return text;
  }
  *padded = width;
  char* start = end - width;
  char* fill = start;
  if (directive.zeroFill && *text == '-') {
    *fill++ = '-';
    ++text;
  }
  while (fill < text) *fill++ = directive.zeroFill ? '0' : ' ';
  return start;
}

// Writes the digits of value in base, with a minus sign when negative is
// set, so that they end at end: the number is built from its last digit, and
// nothing has to be turned round. Gives where it starts.
char* convertNumber(unsigned value, unsigned base, bool negative, char* end) {
  char* text = end;
  do {
    *--text = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  if (negative) *--text = '-';
  return text;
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
  char* end = scratch + kFormatScratchSize;
  char* text;
  switch (directive.conversion) {
    case 'd': {
      int value = va_arg(*args, int);
      unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
      text = convertNumber(magnitude, 10, value < 0, end);
      break;
    }
    case 'x': text = convertNumber(va_arg(*args, unsigned), 16, false, end); break;
    case 's': {
      const char* argument = va_arg(*args, const char*);
      *piece = argument ? argument : "(null)";
      *length = textLength(*piece);
      return *rest ? rest : nullptr;
    }
    default:  // not one of ours: shown as written
      *piece = format;
      *length = static_cast<int>(rest - format);
      return *rest ? rest : nullptr;
  }
  *piece = padInPlace(scratch, static_cast<int>(end - text), directive, length);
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
