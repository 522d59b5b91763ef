// What the program's sources call of <string.h>; dos/runtime.cc defines it.
#pragma once

#include <stddef.h>

extern "C" {
void* memcpy(void* to, const void* from, size_t count);
void* memmove(void* to, const void* from, size_t count);
void* memset(void* to, int value, size_t count);
size_t strlen(const char* text);
char* strcpy(char* to, const char* from);
}
