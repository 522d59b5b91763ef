// The few C library functions that the program and the compiler call, for
// DOS, where no C library exists for this target. The compiler itself emits
// calls to memcpy and memset for copies and fills of whole objects.
//
// Built with -ffreestanding (no builtins), so that no loop here is turned
// back into a call of the function it is in. The native tests compile this
// file with DOS_RUNTIME_NAME giving each function another name, and compare
// it with the C library's.
#include <stddef.h>

#ifndef DOS_RUNTIME_NAME
#define DOS_RUNTIME_NAME(name) name
#endif

extern "C" {

void* DOS_RUNTIME_NAME(memcpy)(void* to, const void* from, size_t count) {
  unsigned char* out = static_cast<unsigned char*>(to);
  const unsigned char* in = static_cast<const unsigned char*>(from);
  while (count-- > 0) *out++ = *in++;
  return to;
}

void* DOS_RUNTIME_NAME(memmove)(void* to, const void* from, size_t count) {
  unsigned char* out = static_cast<unsigned char*>(to);
  const unsigned char* in = static_cast<const unsigned char*>(from);
  if (out <= in || out >= in + count) {
    while (count-- > 0) *out++ = *in++;
  } else {
    while (count-- > 0) out[count] = in[count];  // from the end: the areas overlap
  }
  return to;
}

void* DOS_RUNTIME_NAME(memset)(void* to, int value, size_t count) {
  unsigned char* out = static_cast<unsigned char*>(to);
  while (count-- > 0) *out++ = static_cast<unsigned char>(value);
  return to;
}

size_t DOS_RUNTIME_NAME(strlen)(const char* text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}

char* DOS_RUNTIME_NAME(strcpy)(char* to, const char* from) {
  char* out = to;
  while ((*out++ = *from++) != '\0') {
  }
  return to;
}


}  // extern "C"
