// The DOS runtime's functions, under names of their own, against the C
// library's on a table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#define DOS_RUNTIME_NAME(name) dosRuntime_##name
#include "dos/runtime.cc"

namespace {

constexpr int kArea = 40;

// An area with a pattern, so that a byte written out of place shows.
struct Area {
  unsigned char bytes[kArea];
  Area() {
    for (int i = 0; i < kArea; ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i);
  }
  std::string text() const { return std::string(reinterpret_cast<const char*>(bytes), kArea); }
};

TEST(DosRuntime, CopiesAndFillsAsTheCLibraryDoes) {
  struct Case {
    int to, from, count;
  };
  const Case cases[] = {{0, 20, 0}, {0, 20, 1}, {3, 20, 17}, {0, 1, 30}, {1, 0, 30},
                        {5, 5, 10}, {10, 0, 30}, {0, 10, 30}, {39, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.to << " " << c.from << " " << c.count);
    Area ours, theirs;
    // memcpy only where the areas do not overlap, as it is meant.
    if (c.to + c.count <= c.from || c.from + c.count <= c.to) {
      EXPECT_EQ(ours.bytes + c.to, dosRuntime_memcpy(ours.bytes + c.to, ours.bytes + c.from, c.count));
      memcpy(theirs.bytes + c.to, theirs.bytes + c.from, c.count);
      EXPECT_EQ(theirs.text(), ours.text());
    }
    Area moved, expected;
    EXPECT_EQ(moved.bytes + c.to, dosRuntime_memmove(moved.bytes + c.to, moved.bytes + c.from, c.count));
    memmove(expected.bytes + c.to, expected.bytes + c.from, c.count);
    EXPECT_EQ(expected.text(), moved.text());
    for (int value : {0, 0x41, 0x1FF, -1}) {
      Area filled, reference;
      EXPECT_EQ(filled.bytes + c.to, dosRuntime_memset(filled.bytes + c.to, value, c.count));
      memset(reference.bytes + c.to, value, c.count);
      EXPECT_EQ(reference.text(), filled.text());
    }
  }
}

TEST(DosRuntime, MeasuresAndCopiesTextsAsTheCLibraryDoes) {
  for (const char* text : {"", "a", "*.*", "C:\\MOVES\\*.*", "\xff\x80 high bytes"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(strlen(text), dosRuntime_strlen(text));
    char ours[kArea];
    char theirs[kArea];
    memset(ours, 'z', sizeof ours);
    memset(theirs, 'z', sizeof theirs);
    EXPECT_EQ(ours, dosRuntime_strcpy(ours, text));
    strcpy(theirs, text);
    EXPECT_EQ(std::string(theirs, kArea), std::string(ours, kArea));
  }
}

}  // namespace
