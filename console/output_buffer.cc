#include "console/output_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console.h"

namespace {

// One menu pass with its editor prints well under this, so a pass is one write.
constexpr int kOutputBufferSize = 4096;

char outputBuffer[kOutputBufferSize];
int outputLength = 0;

// Copies text whole, flushing whenever the buffer fills.
void putText(const char* text, size_t length) {
  while (length > 0) {
    if (outputLength == kOutputBufferSize) flushOutput();
    size_t part = static_cast<size_t>(kOutputBufferSize - outputLength);
    if (part > length) part = length;
    memcpy(outputBuffer + outputLength, text, part);
    outputLength += static_cast<int>(part);
    text += part;
    length -= part;
  }
}

void putUnsigned(unsigned value, unsigned base) {
  char digits[16];
  int start = sizeof digits;
  do {
    digits[--start] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  putText(digits + start, sizeof digits - start);
}

// Puts format in up to its end, or up to the first directive that is not a
// bare %d, %x, %s or %% and returns that (nullptr at the end). Those four are
// all the dialogue uses, and printing them here gives what vsnprintf gives:
// a menu pass prints some twenty texts, and vsnprintf spends more on setting
// itself up for each than on the text.
const char* putPlainPart(const char* format, va_list* args) {
  for (const char* p = format;; p += 2) {
    const char* percent = strchr(p, '%');
    if (!percent) {
      putText(p, strlen(p));
      return nullptr;
    }
    putText(p, static_cast<size_t>(percent - p));
    p = percent;
    switch (p[1]) {
      case 'd': {
        int value = va_arg(*args, int);
        if (value < 0) writeChar('-');
        putUnsigned(value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value), 10);
        break;
      }
      case 'x': putUnsigned(va_arg(*args, unsigned), 16); break;
      case 's': {
        const char* text = va_arg(*args, const char*);
        if (!text) text = "(null)";
        putText(text, strlen(text));
        break;
      }
      case '%': writeChar('%'); break;
      default: return p;
    }
  }
}

// Any other format, through vsnprintf.
void putFormatted(const char* format, va_list* args) {
  va_list again;
  va_copy(again, *args);
  int room = kOutputBufferSize - outputLength;
  int needed = vsnprintf(outputBuffer + outputLength, room, format, *args);
  if (needed >= room) {
    flushOutput();
    needed = vsnprintf(outputBuffer, kOutputBufferSize, format, again);
    if (needed >= kOutputBufferSize) needed = kOutputBufferSize - 1;  // no text of ours is this long
  }
  if (needed > 0) outputLength += needed;
  va_end(again);
}

}  // namespace

void flushOutput() {
  if (outputLength > 0) writeOutput(outputBuffer, outputLength);
  outputLength = 0;
}

void printText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (const char* rest = putPlainPart(format, &args)) putFormatted(rest, &args);
  va_end(args);
}

void writeChar(char c) {
  if (outputLength == kOutputBufferSize) flushOutput();
  outputBuffer[outputLength++] = c;
}
