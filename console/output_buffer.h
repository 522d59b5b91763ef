// Standard output, collected so that each wait for input costs one write.
// printText, writeChar and flushOutput (console.h) live here for every console.
#pragma once

// Supplied by the console of each system: write all of data, ignoring errors
// (there is nobody to tell when standard output itself fails).
void writeOutput(const char* data, int size);
