// The program's one formatter, for the screen and the settings file alike,
// so that every system prints the same bytes without a C library's printf.
// It knows what the program's texts use, as printf prints them: %d, %x and
// %s, with the flag 0 and a width for %d and %x (%04x). Anything else is
// copied as it stands.
#pragma once

#include <cstdarg>

// Scratch room for one converted number with its padding; widths beyond it
// are cut to fit.
constexpr int kFormatScratchSize = 24;

// The next piece of format: its literal text up to the next directive, or
// that directive converted (into scratch, or for %s the argument itself).
// Sets *piece and *length and gives the rest of format, or nullptr once
// format is used up.
const char* nextFormatPiece(const char* format, va_list* args, char scratch[kFormatScratchSize],
                            const char** piece, int* length);

// As snprintf: at most size - 1 bytes and a NUL into out (nothing when size
// is 0), giving the length of the whole text.
int formatText(char* out, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The same with the arguments in a va_list, as vsnprintf. Named apart: where
// va_list is a plain char pointer (MinGW, i386), an overload would be chosen for
// formatText(out, size, "%s", "text") and read the text as the arguments.
int formatTextList(char* out, int size, const char* format, va_list args);
