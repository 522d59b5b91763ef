// For the tests of the settings file's records (settings/env_image_test.cc,
// the fuzzer): the scan that reads each number of ZELK.ENV, on its own
// (settings/env_file.cc).
#pragma once

#include <cstdint>

// Reads a number from one record as the file's readers always have: blanks
// first, then at most four characters of sign, 0x prefix and hex digits.
bool scanRecordHex(const unsigned char* record, int size, int16_t* target);
