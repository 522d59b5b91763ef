/*
 * Gathers output in one static buffer, where outputLength marks the end of what is waiting. Text,
 * single characters and reserved blocks are appended there, and the bytes leave in order through
 * flushOutput.
 */
#include "console/output_buffer.h"

#include <cstdarg>
#include <cstring>

#include "console/console.h"
#include "text/format.h"

namespace {

char outputBuffer[kOutputBufferSize];
int outputLength = 0;

// Copies text whole, flushing whenever the buffer fills.
void putText(const char* text, size_t length) {
  // With 10 bytes of room, a text of 12 fills the buffer, is flushed and leaves 2 for the next
  // turn; an exact fit stays unflushed.
  for (;;) {
    size_t room = static_cast<size_t>(kOutputBufferSize - outputLength);
    if (length <= room) {
      memcpy(outputBuffer + outputLength, text, length);
      outputLength += static_cast<int>(length);
      return;
    }
    memcpy(outputBuffer + outputLength, text, room);
    outputLength = kOutputBufferSize;
    flushOutput();
    text += room;
    length -= room;
  }
}

// The next directive of text, or its end. Where the C library has strchrnul,
// it looks a word at a time rather than a byte.
const char* findDirective(const char* text) {
#ifdef __GLIBC__
  return strchrnul(text, '%');
#else
  while (*text && *text != '%') ++text;
  return text;
#endif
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
    const char* directive = *p == '%' ? p : findDirective(p);
    if (directive != p) putText(p, static_cast<size_t>(directive - p));
    if (!*directive) break;
    const char* piece;
    int length;
    p = nextFormatPiece(directive, &args, scratch, &piece, &length);
    putText(piece, static_cast<size_t>(length));
  }
  va_end(args);
}

// The length counts as written at once, so the caller must fill the room before the next flush;
// length may not exceed kOutputBufferSize, since a flush can free no more.
char* reserveOutput(int length) {
  if (length > kOutputBufferSize - outputLength) flushOutput();
  char* room = outputBuffer + outputLength;
  outputLength += length;
  return room;
}

int expandLineEnds(const char* data, int size, char* chunk, int chunkSize, int* length) {
  int taken = 0;
  *length = 0;
  // Two free places are required before any byte: with chunkSize 3, "ab\n" stops after ab, so no
  // CR LF is split.
  for (; taken < size && *length + 2 <= chunkSize; ++taken) {
    if (data[taken] == '\n') chunk[(*length)++] = '\r';
    chunk[(*length)++] = data[taken];
  }
  return taken;
}

void writeChar(char c) {
  if (outputLength == kOutputBufferSize) flushOutput();
  outputBuffer[outputLength++] = c;
}
