// Settings files for the tests: the layout that files on operators' machines
// have, byte for byte, and a way to vary one record of it.
#pragma once

#include <string>

// Base 300, vector d, path C:\MOVES\*.*, jogbox 378, EditBits port 0 and
// polarity ffff.
inline std::string workedExampleFile() {
  std::string bytes;
  bytes += std::string("0300x=base addr\0", 16);
  bytes += std::string("000dx=int vect\0\0", 16);
  bytes += std::string("VGA\0=VID MODE\0\0\0", 16);
  bytes += std::string("C:\\MOVES\\*.*\0=data path\0", 24);
  bytes += std::string(56, '\0');
  bytes += std::string("0378x=jogout ad\0", 16);
  bytes += std::string("0000x=bitportad\0", 16);
  bytes += std::string("ffffx=bitpolar \0", 16);
  return bytes;
}

// bytes with the record of size bytes at offset holding text, zero behind it.
inline std::string withRecord(std::string bytes, int offset, const std::string& text,
                              int size = 16) {
  std::string record = text.substr(0, size);
  record.resize(size, '\0');
  return bytes.replace(offset, size, record);
}
