// The loops that the settings-file layers run over their system's read and
// write calls, written once. readSome and writeSome move what they can of
// (bytes, count) and give how many bytes they moved, 0 at the end of the
// file, or less than 0 on an error.
#pragma once

// Reads until count bytes, the end of the file or an error (*failed).
template <typename ReadSome>
int readUpTo(unsigned char* buf, int count, bool* failed, ReadSome readSome) {
  int got = 0;
  *failed = false;
  while (got < count) {
    int n = readSome(buf + got, count - got);
    if (n < 0) *failed = true;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Writes all count bytes; false where a write fails or takes none.
template <typename WriteSome>
bool writeAll(const unsigned char* data, int count, WriteSome writeSome) {
  while (count > 0) {
    int n = writeSome(data, count);
    if (n <= 0) return false;
    data += n;
    count -= n;
  }
  return true;
}
