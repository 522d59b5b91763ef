// Standard output, collected so that each wait for input costs one write.
// printText, writeChar and flushOutput (console.h) live here for every console.
#pragma once

// Supplied by the console of each system: write all of data, ignoring errors
// (there is nobody to tell when standard output itself fails).
void writeOutput(const char* data, int size);

// For systems whose text files end lines with CR LF: copies data into chunk
// with each LF as CR LF, as much as fits in chunkSize (at least 2), and gives
// how many bytes of data it took; *length is what it put in chunk.
int expandLineEnds(const char* data, int size, char* chunk, int chunkSize, int* length);
