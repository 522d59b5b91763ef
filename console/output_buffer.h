// Standard output, collected so that each wait for input costs one write.
// printText, writeChar, flushOutput and reserveOutput (console.h) live here
// for every console, over the writeOutput that each console supplies
// (console_io.h); so do the line-end helpers of the systems that need them.
#pragma once

// For systems whose text files end lines with CR LF: copies data into chunk
// with each LF as CR LF, as much as fits in chunkSize (at least 2), and gives
// how many bytes of data it took; *length is what it put in chunk.
int expandLineEnds(const char* data, int size, char* chunk, int chunkSize, int* length);

// The writeOutput of such a system: all of data with each LF as CR LF,
// through writeSome(bytes, count), which writes what it can and gives how
// many bytes it wrote. Where it gives 0 or less nothing more can be written,
// and the rest is dropped, as with any output that fails.
template <int chunkSize, typename WriteSome>
void writeWithCrLf(const char* data, int size, WriteSome writeSome) {
  char chunk[chunkSize];
  while (size > 0) {
    int length;
    int taken = expandLineEnds(data, size, chunk, chunkSize, &length);
    for (int written = 0; written < length;) {
      int done = writeSome(chunk + written, length - written);
      if (done <= 0) return;
      written += done;
    }
    data += taken;
    size -= taken;
  }
}
