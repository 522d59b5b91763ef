// The DOS build's release files: ZELKSET.ZIP unpacked and checked as a FreeDOS
// package (its names, their compression, the LSM's fields, the program and
// README in it the ones built), the floppy carrying the same files, and
// SHA256SUMS. Built natively, against the folder of a DOS build (DOS_BUILD).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/processes.h"
#include "tests/test_files.h"

namespace {

// Compares finished files in kBuild with what a user would get from them, by name and by byte.
// ZELKSET.ZIP is examined twice: readZipEntries parses its directory from the raw bytes, since
// names and compression methods are lost once it is unpacked, and the UnpackedPackage fixture
// extracts it so that contents can be compared. Outside tools run through runTool, and their exit
// status and output go into the assertions. zelkset.img is optional: without it the floppy test
// skips and SHA256SUMS must list one file fewer.
const std::string kBuild = DOS_BUILD;

bool isFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Runs a tool with its arguments in directory: its exit status and output.
ChildRun runTool(const std::vector<std::string>& arguments, const std::string& directory) {
  Command command;
  command.argv = arguments;
  command.directory = directory;
  command.deadlineMs = 120000;
  return runCommand(command);
}

// Splits at LF and drops it but keeps a CR, which the LSM test relies on. A final LF adds no empty
// line, and a last line without one still counts: "a\r\n\nb" gives "a\r", "" and "b". Empty text
// gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// --- the zip's central directory, read from its bytes

struct ZipEntry {
  std::string name;
  unsigned method;
};

// Works from the highest byte down: 2E 01 with size 2 gives 0x012E, 302. The cast keeps a byte
// above 7F from being sign-extended. The caller must have checked that at + size lies within
// bytes.
unsigned littleEndian(const std::string& bytes, size_t at, int size) {
  unsigned value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The entries the end record's central directory lists; false when the
// directory is not where the end record says, or is cut short.
bool readZipEntries(const std::string& zip, std::vector<ZipEntry>* entries) {
  // Searched from the back, because the end record closes the archive and the same four bytes
  // could occur earlier in compressed data. Its fixed part is 22 bytes long.
  size_t end = zip.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos || end + 22 > zip.size()) return false;
  unsigned count = littleEndian(zip, end + 10, 2);
  size_t at = littleEndian(zip, end + 16, 4);
  for (unsigned i = 0; i < count; ++i) {
    // The bound comes first: compare throws when at is past the end of the string, and the lengths
    // read below lie within these 46 fixed bytes. On false, entries keeps what was read so far.
    if (at + 46 > end || zip.compare(at, 4, std::string("PK\1\2", 4)) != 0) return false;
    unsigned nameLength = littleEndian(zip, at + 28, 2);
    if (at + 46 + nameLength > end) return false;
    entries->push_back({zip.substr(at + 46, nameLength), littleEndian(zip, at + 10, 2)});
    // A record is its 46 fixed bytes, then name, extra field and comment. BIN/ZELKSET.COM with
    // neither of the last two takes 46 + 15 = 61 bytes.
    at += 46 + nameLength + littleEndian(zip, at + 30, 2) + littleEndian(zip, at + 32, 2);
  }
  return true;
}

TEST(DosPackage, HoldsItsThreeFilesDeflatedUnderUpperCaseDosNames) {
  std::string zip = readFileBytes(kBuild + "/ZELKSET.ZIP");
  ASSERT_NE("", zip) << "no ZELKSET.ZIP in " << kBuild;
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(readZipEntries(zip, &entries)) << "ZELKSET.ZIP has no whole central directory";
  std::vector<std::string> names;
  for (const ZipEntry& entry : entries) names.push_back(entry.name);
  // The order in the archive does not matter, but an extra entry, a repeated one or one for a
  // folder fails the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"APPINFO/ZELKSET.LSM", "BIN/ZELKSET.COM",
                                      "DOC/ZELKSET/README.TXT"}),
            names);
  // Every part of a path a DOS name: 1 to 8 upper-case characters, and an
  // extension of at most 3.
  static const std::regex kDosName("[A-Z0-9_$~!#%&-]{1,8}(\\.[A-Z0-9_$~!#%&-]{1,3})?");
  for (const ZipEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(8u, entry.method) << "not deflated";
    // With <=, a name ending in a slash yields an empty last part, which the pattern refuses.
    // BIN/ZELKSET.COM starts parts at 0 and 4, then stops at 16.
    for (size_t start = 0; start <= entry.name.size();) {
      size_t end = std::min(entry.name.find('/', start), entry.name.size());
      std::string part = entry.name.substr(start, end - start);
      EXPECT_TRUE(std::regex_match(part, kDosName))
          << "\"" << part << "\" is no upper-case 8.3 name";
      start = end + 1;
    }
  }
}

// ZELKSET.ZIP unpacked into a fresh folder, as its user unpacks it.
class UnpackedPackage : public testing::Test {
 protected:
  void SetUp() override {
    // Made before anything can fail, since TearDown runs even after a fatal failure here.
    directory = makeTempDirectory();
    ASSERT_TRUE(isFile(kBuild + "/ZELKSET.ZIP")) << "no ZELKSET.ZIP in " << kBuild;
    ChildRun unpacked =
        runTool({CMAKE_COMMAND, "-E", "tar", "xf", kBuild + "/ZELKSET.ZIP"}, directory);
    ASSERT_EQ(0, unpacked.exitStatus) << unpacked.output;
  }
  void TearDown() override { removeDirectory(directory); }
  std::string directory;
};

TEST_F(UnpackedPackage, CarriesTheProgramAndTheReadmeBuilt) {
  const char* const pairs[][2] = {{"BIN/ZELKSET.COM", "ZELKSET.COM"},
                                  {"DOC/ZELKSET/README.TXT", "README.TXT"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[0]);
    ASSERT_TRUE(isFile(directory + "/" + pair[0]));
    ASSERT_TRUE(isFile(kBuild + "/" + pair[1]));
    // EXPECT_TRUE on == rather than EXPECT_EQ, so that a mismatch does not print whole binaries.
    EXPECT_TRUE(readFileBytes(directory + "/" + pair[0]) == readFileBytes(kBuild + "/" + pair[1]))
        << "not the " << pair[1] << " built";
  }
  // ZELK_VERSION must be a string literal to join its neighbours. The space after it keeps 1.2
  // from matching a README that says 1.20.
  EXPECT_NE(std::string::npos,
            readFileBytes(kBuild + "/README.TXT").find("ZELKSET.COM " ZELK_VERSION " "))
      << "README.TXT names no version " ZELK_VERSION;
}

TEST_F(UnpackedPackage, DescribesItselfInTheLsm) {
  std::string lsm = readFileBytes(directory + "/APPINFO/ZELKSET.LSM");
  ASSERT_NE("", lsm) << "no APPINFO/ZELKSET.LSM";
  EXPECT_EQ("\r\n", lsm.substr(lsm.size() - std::min<size_t>(lsm.size(), 2)))
      << "its last line has no CR LF";
  std::vector<std::string> text = lines(lsm);
  for (std::string& line : text) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "a line without CR LF: " << line;
    // The CR must go before the patterns below are tried: a dot in them does not match it, so each
    // field would seem absent.
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  EXPECT_EQ("Begin3", text.front());
  EXPECT_EQ("End", text.back());
  struct Field {
    const char* name;
    const char* value;  // a pattern for the whole value
  };
  const Field fields[] = {
      {"Title", "ZELKSET"},
      {"Version", ZELK_VERSION},
      {"Entered-date", "20[0-9][0-9]-[01][0-9]-[0-3][0-9]"},
      {"Description", ".+"},
      {"Keywords", ".+"},
      {"Author", ".+"},
      {"Maintained-by", ".+"},
      {"Platforms", "DOS"},
      {"Copying-policy", ".+"},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    std::vector<std::string> values;
    // The spaces after the colon stay out of the captured value, so a field with nothing but
    // spaces yields "" and fails ".+".
    std::regex line(std::string("^") + field.name + ": *(.*)");
    for (const std::string& each : text) {
      std::smatch match;
      if (std::regex_match(each, match, line)) values.push_back(match.str(1));
    }
    // Catches a missing field and a repeated one alike, and values[0] below depends on it.
    ASSERT_EQ(1u, values.size()) << "the field is not there once";
    EXPECT_TRUE(std::regex_match(values[0], std::regex(field.value)))
        << "it is \"" << values[0] << "\"";
  }
}

TEST(DosRelease, TheFloppyCarriesTheFilesBuilt) {
  if (!isFile(kBuild + "/zelkset.img")) GTEST_SKIP() << "the DOS build made no zelkset.img";
  if (std::string(MCOPY).empty()) GTEST_SKIP() << "mcopy (Debian: mtools) was not found";
  std::string floppy = makeTempDirectory();
  // -n stops mcopy from asking before it overwrites, as nobody is there to answer.
  ChildRun copied =
      runTool({MCOPY, "-n", "-i", kBuild + "/zelkset.img", "::*.*", floppy + "/"}, floppy);
  ASSERT_EQ(0, copied.exitStatus) << copied.output;
  for (const char* name : {"ZELKSET.COM", "README.TXT", "ZELKSET.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isFile(floppy + "/" + name)) << "not on the floppy";
    EXPECT_TRUE(readFileBytes(floppy + "/" + name) == readFileBytes(kBuild + "/" + name))
        << "not the one built";
  }
  removeDirectory(floppy);
}

TEST(DosRelease, Sha256SumsListsEveryReleaseFileAndChecks) {
  // Order counts, as the two lists are compared element by element. This comparison is needed
  // beside sha256sum -c, which would not notice a release file left out of the list.
  std::vector<std::string> expected = {"ZELKSET.COM", "ZELKSET.ZIP"};
  if (isFile(kBuild + "/zelkset.img")) expected.push_back("zelkset.img");
  std::vector<std::string> listed;
  static const std::regex kSumLine("[^ ]+ +([^ ]+).*");
  for (const std::string& line : lines(readFileBytes(kBuild + "/SHA256SUMS"))) {
    std::smatch match;
    // A line of another shape is kept whole, so that it shows up in the failed comparison instead
    // of vanishing.
    listed.push_back(std::regex_match(line, match, kSumLine) ? match.str(1) : line);
  }
  EXPECT_EQ(expected, listed);
  // Run in kBuild because the sums name their files without a folder.
  ChildRun checked = runTool({SHA256SUM, "--quiet", "-c", "SHA256SUMS"}, kBuild);
  EXPECT_EQ(0, checked.exitStatus) << "sha256sum -c SHA256SUMS: " << checked.output;
}

}  // namespace
