// The settings file's bytes without any file: the loader and the writer of
// the records, on every system.
#include "settings/env_file.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "settings/env_settings.h"
#include "tests/record_scan.h"
#include "tests/sample_files.h"

namespace {

// As a port address it lies above 0x3FF, so the loader's range check never lets it through, and it
// equals none of the fallbacks 0x278, 0 and -1.
constexpr int16_t kUntouched = 0x5a5a;  // a value no file in these tests holds

// Makes a string of the text up to its first zero byte, so that paths are compared by content and
// not by pointer.
std::string cString(const char* text) { return text; }

// What a load left in EnvSettings and what it returned.
struct Loaded {
  // What loadEnvImage returns: 1 once the path record was read whole, 0 when there is no usable
  // file. expectLoaded does not look at it, so each test checks it apart.
  int result;
  int16_t baseAddr;
  int16_t intVect;
  std::string dataPath;
  int16_t jogOutAddr;
  int16_t bitPortAddr;
  int16_t bitPolarity;
};

// Compares the global EnvSettings, so it must run before the next load or refill. The checks do
// not stop the test, and one run shows each field that differs.
void expectLoaded(const Loaded& expected) {
  EXPECT_EQ(expected.baseAddr, EnvSettings.baseAddr);
  EXPECT_EQ(expected.intVect, EnvSettings.intVect);
  EXPECT_EQ(expected.dataPath, cString(EnvSettings.dataPath));
  EXPECT_EQ(expected.jogOutAddr, EnvSettings.jogOutAddr);
  EXPECT_EQ(expected.bitPortAddr, EnvSettings.bitPortAddr);
  EXPECT_EQ(expected.bitPolarity, EnvSettings.bitPolarity);
}

// Every field holds kUntouched, so a field that a load leaves alone shows.
void fillWithSentinels() {
  // The whole record is reset first, so nothing an earlier case left in it, such as the tail of a
  // longer path, stays behind the sentinels.
  EnvSettings = EnvSettingsRecord{};
  EnvSettings.bitPolarity = EnvSettings.bitPortAddr = kUntouched;
  EnvSettings.baseAddr = EnvSettings.jogOutAddr = EnvSettings.intVect = kUntouched;
  strcpy(EnvSettings.dataPath, "untouched");
  // This variable stands outside EnvSettings, so the reset above does not reach it.
  settingsChanged = 0;
}

// Only the path, base address and vector go out through pointers; the loader puts the other three
// values into EnvSettings itself. With readFailed set, bytes holds what was read before the error.
int loadImage(const std::string& bytes, bool readFailed = false) {
  return loadEnvImage(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()), readFailed, EnvSettings.dataPath,
                      &EnvSettings.baseAddr, &EnvSettings.intVect);
}

// Builds from the current EnvSettings. The jogbox address, bit port and polarity are not passed,
// so a test must set them in the global record before this call.
std::string buildImage() {
  unsigned char image[kEnvFileSize];
  buildEnvImage(EnvSettings.dataPath, EnvSettings.baseAddr, EnvSettings.intVect, image);
  // The length is given because the image has zero bytes between its records' texts, and a plain C
  // string would end at the first.
  return std::string(reinterpret_cast<char*>(image), kEnvFileSize);
}

// What workedExampleFile() loads as. The cases below change one record of that file and, with it,
// the one value here that depends on it.
const Loaded kWorkedExampleLoaded = {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, -1};
// Must match what fillWithSentinels sets, field for field; a load that returns 0 may not have
// touched any of them.
const Loaded kNothingLoaded = {0,          kUntouched, kUntouched, "untouched",
                               kUntouched, kUntouched, kUntouched};

// The scan skips blanks, then takes up to four characters, sign and prefix included: "-fff" uses
// up all four, while "0x3ff" is read as "0x3f" and gives 0x3F. Four digits fill 16 bits, so "ffff"
// comes out as -1.
TEST(ScanRecordHex, TakesAtMostFourCharactersAfterBlanks) {
  struct Case {
    std::string record;
    bool found;
    int16_t value;
  };
  const Case cases[] = {
      // the target starts as 0x77
      {"0300x=base addr", true, 0x300},  // the x behind four digits is never taken
      {"ffffx=bitpolar ", true, -1},
      {" 300", true, 0x300},
      {std::string("\t\n\v\f\r12", 7), true, 0x12},  // skipped blanks do not count
      {"-1", true, -1},
      {"+1f", true, 0x1F},
      {"-fff", true, -0xFFF},
      {"0x3ff", true, 0x3F},  // the prefix counts among the four characters
      {"0X1F", true, 0x1F},
      {"-0x1", true, -1},
      {"0x", true, 0},  // the 0 of a prefix is a digit
      {"0xg", true, 0},
      {"12345", true, 0x1234},
      {"FfFf", true, -1},
      {"3z", true, 3},
      {"x=base addr", false, 0x77},  // a record without a number
      {"-", false, 0x77},
      {"+x", false, 0x77},
      {"=data path", false, 0x77},
      {"    ", false, 0x77},
      {"", false, 0x77},
      {std::string(15, ' ') + "1", true, 1},  // digits up to the record's last byte
      {std::string(16, ' '), false, 0x77},    // blanks only, no zero byte
  };
  for (const Case& c : cases) {
    // The record takes 16 of the 17 bytes, and the last stays '2'. For fifteen blanks and a "1", a
    // scan one byte too long would give 0x12 instead of 1; for sixteen blanks it would find a
    // number where there is none.
    SCOPED_TRACE(testing::PrintToString(c.record));
    // A byte behind the record that a scan must not reach.
    std::string bytes = withRecord(std::string(17, '2'), 0, c.record);
    // No case yields 0x77 as a number, so finding it again proves that a failed scan leaves its
    // target alone.
    int16_t value = 0x77;
    EXPECT_EQ(c.found,
              scanRecordHex(reinterpret_cast<const unsigned char*>(bytes.data()), 16, &value));
    EXPECT_EQ(c.value, value);
  }
}

// The records start at bytes 0, 16 and 32, then the path at 48 with 80 bytes, then 128, 144 and
// 160, with 16 bytes each. The offsets passed to withRecord are these.
TEST(LoadEnvImage, LoadsEachRecordWithItsFallback) {
  const std::string example = workedExampleFile();
  const std::string noPath = withRecord(example, 48, "", 80);
  struct Case {
    const char* what;
    std::string bytes;
    Loaded loaded;
  };
  // A base address without a number keeps the old value. A jogbox address outside 0x100 to 0x3FF
  // becomes 0x278, a bit port outside it becomes 0, and a missing polarity becomes -1. So "00ff"
  // and "0400" fall back, while "0100" and "03ff" stand.
  const Case cases[] = {
      {"worked example", example, kWorkedExampleLoaded},
      {"longer than 176 bytes", example + "0123x=base addr\0 and more", kWorkedExampleLoaded},
      {"record 3 is never read", withRecord(example, 32, "1234 anything"), kWorkedExampleLoaded},
      {"no number in record 1",
       withRecord(example, 0, "x=base addr"),
       {1, kUntouched, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, -1}},
      {"vector 0 stays 0",
       withRecord(example, 16, "0000x=int vect"),
       {1, 0x300, 0, "C:\\MOVES\\*.*", 0x378, 0, -1}},
      {"any base address stands",
       withRecord(example, 0, "ffffx=base addr"),
       {1, -1, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, -1}},
      {"empty path", noPath, {1, 0x300, 0x0D, "", 0x378, 0, -1}},
      {"path without a zero byte",
       withRecord(example, 48, std::string(80, 'p'), 80),
       {1, 0x300, 0x0D, std::string(80, 'p'), 0x378, 0, -1}},
      {"path bytes as they stand",
       withRecord(example, 48, "\xe9t\xe9\x01 *.*", 80),
       {1, 0x300, 0x0D, "\xe9t\xe9\x01 *.*", 0x378, 0, -1}},
      {"jogbox ff",
       withRecord(example, 128, "00ffx=jogout ad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x278, 0, -1}},
      {"jogbox 100",
       withRecord(example, 128, "0100x=jogout ad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x100, 0, -1}},
      {"jogbox 3ff",
       withRecord(example, 128, "03ffx=jogout ad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x3FF, 0, -1}},
      {"jogbox 400",
       withRecord(example, 128, "0400x=jogout ad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x278, 0, -1}},
      {"jogbox ffff",
       withRecord(example, 128, "ffffx=jogout ad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x278, 0, -1}},
      {"jogbox without a number",
       withRecord(example, 128, "x=jogout ad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x278, 0, -1}},
      {"EditBits ff",
       withRecord(example, 144, "00ffx=bitportad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, -1}},
      {"EditBits 100",
       withRecord(example, 144, "0100x=bitportad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0x100, -1}},
      {"EditBits 3ff",
       withRecord(example, 144, "03ffx=bitportad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0x3FF, -1}},
      {"EditBits 400",
       withRecord(example, 144, "0400x=bitportad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, -1}},
      {"EditBits ffff",
       withRecord(example, 144, "ffffx=bitportad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, -1}},
      {"EditBits without a number",
       withRecord(example, 144, "x=bitportad"),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, -1}},
      {"polarity 0",
       withRecord(example, 160, "0000x=bitpolar "),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, 0}},
      {"polarity without a number",
       withRecord(example, 160, "x=bitpolar "),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, -1}},
      {"records 1 to 4 only",
       example.substr(0, 128),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x278, 0, -1}},
      {"records 1 to 4 only, no path", noPath.substr(0, 128), {1, 0x300, 0x0D, "", 0x278, 0, -1}},
      {"175 bytes",
       withRecord(example, 160, "1234x=bitpolar ").substr(0, 175),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, 0x1234}},
      {"record 7 cut after two digits",
       withRecord(example, 160, "1234").substr(0, 162),
       {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, 0x12}},
      {"127 bytes, path record incomplete", example.substr(0, 127), kNothingLoaded},
      {"empty file", "", kNothingLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // EnvSettings outlives each case. Without the refill, a field the loader skipped would still
    // hold the value of the case before and could pass for a loaded one.
    fillWithSentinels();
    EXPECT_EQ(c.loaded.result, loadImage(c.bytes));
    expectLoaded(c.loaded);
  }
}

// Every length from 0 to 176: shorter than 128 is no file at all, and a
// record cut short is scanned from the digits it still has.
TEST(LoadEnvImage, LoadsAFileCutToAnyLength) {
  // Both records get values unlike their fallbacks, 0x3BC against 0 and 0x1234 against -1, so the
  // length at which each begins to count is visible.
  std::string file = withRecord(workedExampleFile(), 144, "03bcx=bitportad");
  file = withRecord(file, 160, "1234x=bitpolar ");
  // The value of the first n of a record's digits, or none.
  auto digits = [](const char* text, int n) {
    // The -1 for no digits is outside the port range, so it leads to the fallback below just as a
    // number out of range does.
    return n > 0 ? strtol(std::string(text, n).c_str(), nullptr, 16) : -1;
  };
  for (int length = 0; length <= kEnvFileSize; ++length) {
    SCOPED_TRACE(length);
    fillWithSentinels();
    int result = loadImage(file.substr(0, length));
    // The path record ends at 48 + 80 = 128; with one byte less, even the whole records before it
    // are not loaded.
    if (length < 128) {
      EXPECT_EQ(0, result);
      expectLoaded(kNothingLoaded);
      continue;
    }
    // How many of a record's four digits are left at this length. At 130 the jogbox record has
    // "03", which is 3 and out of range, so 0x278 is expected; only from 132 on does 0x378 show.
    auto available = [&](int offset) { return std::clamp(length - offset, 0, 4); };
    long jog = digits("0378", available(128));
    long port = digits("03bc", available(144));
    long polarity = digits("1234", available(160));
    EXPECT_EQ(1, result);
    // The three leading records and the path are whole from 128 on, so only the last three values
    // depend on the length. A polarity cut to "12" counts as 0x12, since it has no range to fail.
    expectLoaded({1, 0x300, 0x0D, "C:\\MOVES\\*.*",
                  static_cast<int16_t>(isPortInRange(jog) ? jog : 0x278),
                  static_cast<int16_t>(isPortInRange(port) ? port : 0),
                  static_cast<int16_t>(polarity < 0 ? 0xFFFF : polarity)});
  }
}

// A read error ends the load: before the path is read there is no file, and
// later the fields from the failed record on keep what they held.
TEST(LoadEnvImage, StopsAtAReadError) {
  std::string file = withRecord(workedExampleFile(), 144, "03bcx=bitportad");
  struct Case {
    // Bytes that arrived before the error; the file is cut there and loaded with readFailed set.
    int readBefore;
    Loaded loaded;
  };
  // An error differs from a short file: after 130 bytes the jogbox address stays untouched, where
  // a file of 130 bytes would give 0x278. Once the jogbox record is whole, at 144, the bit port is
  // already 0 though its own record was not read, and at 160 the polarity is likewise -1.
  const Case cases[] = {
      {0, kNothingLoaded},
      {16, kNothingLoaded},
      {48, kNothingLoaded},
      {100, kNothingLoaded},
      {128, {1, 0x300, 0x0D, "C:\\MOVES\\*.*", kUntouched, kUntouched, kUntouched}},
      {130, {1, 0x300, 0x0D, "C:\\MOVES\\*.*", kUntouched, kUntouched, kUntouched}},
      {144, {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, kUntouched}},
      {150, {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0, kUntouched}},
      {160, {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0x3BC, -1}},
      {170, {1, 0x300, 0x0D, "C:\\MOVES\\*.*", 0x378, 0x3BC, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readBefore);
    fillWithSentinels();
    // An error after the path still returns 1, so the result alone does not tell that the later
    // records were lost.
    EXPECT_EQ(c.loaded.result, loadImage(file.substr(0, c.readBefore), true));
    expectLoaded(c.loaded);
  }
}

TEST(BuildEnvImage, WritesTheWorkedExampleByteForByte) {
  EnvSettings = EnvSettingsRecord{};
  strcpy(EnvSettings.dataPath, "C:\\MOVES\\*.*");
  EnvSettings.baseAddr = 0x300;
  EnvSettings.intVect = 0x0D;
  EnvSettings.jogOutAddr = 0x378;
  EnvSettings.bitPortAddr = 0;
  EnvSettings.bitPolarity = -1;
  // Compares the full image, so labels and the zero bytes that fill up the records count as well
  // as the values.
  EXPECT_EQ(workedExampleFile(), buildImage());
}

// Values are written as they stand; the loader's fallbacks apply only later.
TEST(BuildEnvImage, WritesEveryValueInFourDigits) {
  EnvSettings = EnvSettingsRecord{};
  // Must come out as "ffff": a negative value is written as its 16 bits, without a sign and
  // without further digits from a wider type.
  EnvSettings.baseAddr = -1;
  EnvSettings.intVect = 0;
  // 0x50 and, below, 0x1000 lie outside the range the loader accepts. Loaded again they would turn
  // into 0x278 and 0, yet the writer puts down "0050" and "1000".
  EnvSettings.jogOutAddr = 0x50;
  EnvSettings.bitPortAddr = 0x1000;
  EnvSettings.bitPolarity = 0x0A0B;
  std::string image = buildImage();
  // The lengths are spelled out here and below because the literals contain zero bytes, at which a
  // string made without a length would end.
  EXPECT_EQ(std::string("ffffx=base addr\0", 16), image.substr(0, 16));
  EXPECT_EQ(std::string("0000x=int vect\0\0", 16), image.substr(16, 16));
  // No setting made above appears in this record; its text is fixed, and the loader passes over
  // it.
  EXPECT_EQ(std::string("VGA\0=VID MODE\0\0\0", 16), image.substr(32, 16));
  EXPECT_EQ(std::string("\0=data path\0", 12) + std::string(68, '\0'), image.substr(48, 80));
  EXPECT_EQ(std::string("0050x=jogout ad\0", 16), image.substr(128, 16));
  EXPECT_EQ(std::string("1000x=bitportad\0", 16), image.substr(144, 16));
  EXPECT_EQ(std::string("0a0bx=bitpolar \0", 16), image.substr(160, 16));
}

// The label follows the path only where it and its zero byte fit, up to
// index 79; a longer path keeps its first 79 characters.
TEST(BuildEnvImage, LabelsThePathOnlyWhereTheLabelFits) {
  struct Case {
    int pathLength;
    int storedLength;
    bool labelled;
  };
  // Path, zero byte, ten characters of label and a last zero byte need length + 12 bytes of the
  // record's 80. With 68 that is exactly 80; with 69 it would be 81, so the label is dropped.
  const Case cases[] = {
      {0, 0, true}, {68, 68, true}, {69, 69, false}, {79, 79, false}, {99, 79, false}};
  std::string path;
  // Neighbouring characters differ and none is zero, so a path shifted or cut at the wrong place
  // does not compare equal.
  for (int i = 0; i < 99; ++i) path += static_cast<char>('!' + i % 90);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathLength);
    // The memcpy below copies no zero byte, so the end of the path comes from this reset, which
    // also clears the longer path of an earlier case.
    EnvSettings = EnvSettingsRecord{};
    EnvSettings.baseAddr = 0x300;
    EnvSettings.intVect = 0x0D;
    EnvSettings.jogOutAddr = 0x378;
    EnvSettings.bitPolarity = -1;
    memcpy(EnvSettings.dataPath, path.data(), c.pathLength);
    // For the lengths 79 and 99 this zero byte lands on index 79, the last of the record.
    std::string record = path.substr(0, c.storedLength) + '\0';
    if (c.labelled) record += std::string("=data path\0", 11);
    // The other settings are those of the worked example, so only the path record can differ from
    // that file.
    std::string expected = withRecord(workedExampleFile(), 48, record, 80);
    EXPECT_EQ(expected, buildImage());
  }
}

}  // namespace
