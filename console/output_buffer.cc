#include "console/output_buffer.h"

#include <cstdarg>
#include <cstdio>

#include "console/console.h"

namespace {

// One menu pass with its editor prints well under this, so a pass is one write.
constexpr int kOutputBufferSize = 4096;

char outputBuffer[kOutputBufferSize];
int outputLength = 0;

}  // namespace

void flushOutput() {
  if (outputLength > 0) writeOutput(outputBuffer, outputLength);
  outputLength = 0;
}

void printText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int room = kOutputBufferSize - outputLength;
  int needed = vsnprintf(outputBuffer + outputLength, room, format, args);
  if (needed >= room) {
    flushOutput();
    needed = vsnprintf(outputBuffer, kOutputBufferSize, format, again);
    if (needed >= kOutputBufferSize) needed = kOutputBufferSize - 1;  // no text of ours is this long
  }
  if (needed > 0) outputLength += needed;
  va_end(again);
  va_end(args);
}

void writeChar(char c) {
  if (outputLength == kOutputBufferSize) flushOutput();
  outputBuffer[outputLength++] = c;
}
