// The building blocks of every prompt: drop typed-ahead keys, read a number
// in hexadecimal, and beep.
#pragma once

#include <cstdint>

// Discards every key typed ahead; never waits for one.
void flushKeyboard();

// Reads one line and stores the hexadecimal number at its start in *target,
// reduced to 16 bits. 0, after a beep, when the entry is empty (a bare Enter,
// or end of input); else 1, whether or not a number was found, which
// *numberFound tells when given. Without a number *target stays as it was.
int readHexValue(int16_t* target, bool* numberFound = nullptr);

// A 500 Hz tone for kBeepMs (process_io.h); returns when it is over.
void beep();
