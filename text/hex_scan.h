// The one reader of hexadecimal numbers in text: the operator's entries and
// the settings file's records are both read as scanf's %x reads them.
#pragma once

#include <cstdint>

// Reads a number from at most size bytes of text, stopping at a zero byte:
// blanks first, then at most width characters (0: any number) of an optional
// sign, an optional 0x prefix and hexadecimal digits. Stores it in *target
// reduced to 16 bits, negated after a minus; a number too large for 32 bits
// gives the largest, or after a minus the smallest. False, with *target as
// it was, when no digit was found (the 0 of a prefix counts as one).
bool scanHex(const char* text, int size, int width, int16_t* target);
