// The spellings of the settings file's name, for the layers whose file
// systems can hold several of them in one folder (Linux, and a Windows
// folder that tells case apart): which names count, and which one is taken.
// Written for the system's own character type (char, or wchar_t).
#pragma once

#include <type_traits>

// The name in ASCII letters, as every system spells it at first.
constexpr const char* kEnvFileSpelling = "ZELK.ENV";
constexpr const char* kLowerCaseSpelling = "zelk.env";

// name is exactly spelling.
template <typename Char>
bool isSpelledAs(const Char* name, const char* spelling) {
  for (; *spelling; ++name, ++spelling) {
    if (*name != static_cast<Char>(*spelling)) return false;
  }
  return *name == 0;
}

// ZELK.ENV in any case. Compared here rather than by a library's
// case-blind compare, which would consult the locale for this one name.
template <typename Char>
bool isEnvFileSpelling(const Char* name) {
  for (const char* wanted = kLowerCaseSpelling; *wanted; ++name, ++wanted) {
    Char c = *name >= 'A' && *name <= 'Z' ? static_cast<Char>(*name - 'A' + 'a') : *name;
    if (c != static_cast<Char>(*wanted)) return false;
  }
  return *name == 0;
}

// Of two spellings, ZELK.ENV comes first, then zelk.env, then any other in
// the order of its code units (for these letters, that of its bytes).
template <typename Char>
int spellingRank(const Char* name) {
  if (isSpelledAs(name, kEnvFileSpelling)) return 0;
  if (isSpelledAs(name, kLowerCaseSpelling)) return 1;
  return 2;
}

template <typename Char>
bool comesBefore(const Char* name, const Char* other) {
  int rank = spellingRank(name);
  int otherRank = spellingRank(other);
  if (rank != otherRank) return rank < otherRank;
  using Unit = std::make_unsigned_t<Char>;
  for (; *name && *name == *other; ++name, ++other) {
  }
  return static_cast<Unit>(*name) < static_cast<Unit>(*other);
}
