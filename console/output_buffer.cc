#include "console/output_buffer.h"

#include <cstdarg>
#include <cstring>

#include "console/console.h"
#include "console/format.h"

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

}  // namespace

void flushOutput() {
  if (outputLength > 0) writeOutput(outputBuffer, outputLength);
  outputLength = 0;
}

void printText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char scratch[kFormatScratchSize];
  for (const char* p = format; p;) {
    const char* piece;
    int length;
    p = nextFormatPiece(p, &args, scratch, &piece, &length);
    putText(piece, static_cast<size_t>(length));
  }
  va_end(args);
}

void writeChar(char c) {
  if (outputLength == kOutputBufferSize) flushOutput();
  outputBuffer[outputLength++] = c;
}
