// The DOS settings-file layer against the fake of its DOS calls: every call
// of a save failing in turn, a full disk and a read-only file.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings/env_file_io.h"
#include "settings/env_file_test_data.h"
#include "tests/dos/dos_fake.h"

namespace {

const std::string kOld = workedExampleFile();
const std::string kNew = withRecord(workedExampleFile(), 0, "0310x=base addr");

// The folder as names and bytes, so that a stray file shows.
std::map<std::string, std::string> folder() {
  std::map<std::string, std::string> found;
  for (const auto& [name, file] : fakeDos.files) found[name] = file.bytes;
  return found;
}

bool save(const std::string& bytes) {
  unsigned char image[kEnvFileSize];
  bytes.copy(reinterpret_cast<char*>(image), kEnvFileSize);
  return replaceEnvFile(image);
}

void startWith(const std::string* oldFile) {
  resetFakeDos();
  if (oldFile) fakeDos.files["ZELK.ENV"].bytes = *oldFile;
}

TEST(DosEnvFileSave, SwapsTheNewFileInAfterItIsWholeOnTheDisk) {
  startWith(&kOld);
  ASSERT_TRUE(save(kNew));
  EXPECT_EQ((std::map<std::string, std::string>{{"ZELK.ENV", kNew}}), folder());
  const std::vector<std::string> expected = {
      "attributes ZELK.ENV", "free clusters", "create ZELK.$$$", "write 176", "commit", "close",
      "delete ZELK$OLD.$$$", "rename ZELK.ENV ZELK$OLD.$$$", "rename ZELK.$$$ ZELK.ENV",
      "delete ZELK$OLD.$$$"};
  EXPECT_EQ(expected, fakeDos.calls);
}

TEST(DosEnvFileSave, EveryCallFailingInTurnLeavesTheOldFileAndNoNewOne) {
  for (const std::string* oldFile : {&kOld, static_cast<const std::string*>(nullptr)}) {
    SCOPED_TRACE(oldFile ? "over a file" : "no file yet");
    startWith(oldFile);
    ASSERT_TRUE(save(kNew));
    const std::vector<std::string> calls = fakeDos.calls;
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(calls[i]);
      startWith(oldFile);
      fakeDos.failAt = static_cast<int>(i);
      bool saved = save(kNew);
      std::map<std::string, std::string> expected;
      if (oldFile) expected["ZELK.ENV"] = *oldFile;
      // Only removing the old copy may fail once the new settings are in.
      if (calls[i].rfind("delete ZELK$OLD", 0) == 0) {
        EXPECT_TRUE(saved);
        expected["ZELK.ENV"] = kNew;
        if (i + 1 == calls.size()) expected["ZELK$OLD.$$$"] = kOld;
      } else {
        EXPECT_FALSE(saved);
      }
      EXPECT_EQ(expected, folder());
    }
  }
}

TEST(DosEnvFileSave, AFullDiskLeavesTheOldFile) {
  for (int room : {0, 100, 175}) {
    SCOPED_TRACE(room);
    startWith(&kOld);
    fakeDos.writeLimit = room;
    EXPECT_FALSE(save(kNew));
    EXPECT_EQ((std::map<std::string, std::string>{{"ZELK.ENV", kOld}}), folder());
  }
}

// Some drivers say they wrote what a full disk had no room for; with no
// cluster free the save must not start.
TEST(DosEnvFileSave, ADiskWithoutAFreeClusterLeavesTheOldFile) {
  startWith(&kOld);
  fakeDos.freeClusters = 0;
  EXPECT_FALSE(save(kNew));
  EXPECT_EQ((std::map<std::string, std::string>{{"ZELK.ENV", kOld}}), folder());
  EXPECT_TRUE(fakeDosCallsStartingWith("create").empty());
}

TEST(DosEnvFileSave, AnOldCopyLeftByAnInterruptedSwapMakesWayForTheNext) {
  startWith(&kOld);
  fakeDos.files["ZELK$OLD.$$$"].bytes = "older";
  fakeDos.files["ZELK.$$$"].bytes = "half";
  EXPECT_TRUE(save(kNew));
  EXPECT_EQ((std::map<std::string, std::string>{{"ZELK.ENV", kNew}}), folder());
}

TEST(DosEnvFile, AReadOnlyFileIsNotFoundAndNeverReplaced) {
  startWith(&kOld);
  fakeDos.files["ZELK.ENV"].attributes = 0x21;
  unsigned char image[kEnvFileSize];
  bool readFailed = false;
  EXPECT_EQ(-1, readEnvFileBytes(image, &readFailed));
  EXPECT_FALSE(save(kNew));
  EXPECT_EQ((std::map<std::string, std::string>{{"ZELK.ENV", kOld}}), folder());
  EXPECT_EQ(0x21, fakeDos.files["ZELK.ENV"].attributes);
}

TEST(DosEnvFileLoad, ReadsTheFileInPiecesAndTellsAReadError) {
  struct Case {
    const char* what;
    std::string file;
    int readLimit;
    int failAt;  // index of the failing call: attributes, open, read, ...
    int count;
    bool readFailed;
  };
  const Case cases[] = {
      {"whole", kOld, 0, -1, 176, false},
      {"eleven bytes a read", kOld, 11, -1, 176, false},
      {"longer than 176 bytes", kOld + "more", 0, -1, 176, false},
      {"cut short", kOld.substr(0, 140), 0, -1, 140, false},
      {"the second read fails", kOld, 100, 3, 100, true},
      {"the open fails", kOld, 0, 1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startWith(&c.file);
    fakeDos.readLimit = c.readLimit;
    fakeDos.failAt = c.failAt;
    unsigned char image[kEnvFileSize];
    bool readFailed = false;
    int count = readEnvFileBytes(image, &readFailed);
    EXPECT_EQ(c.count, count);
    EXPECT_EQ(c.readFailed, readFailed);
    if (count > 0) {
      EXPECT_EQ(c.file.substr(0, count), std::string(reinterpret_cast<char*>(image), count));
    }
    EXPECT_TRUE(fakeDosCallsStartingWith("close").size() == (count >= 0 ? 1u : 0u));
    EXPECT_EQ(c.file, fakeDos.files["ZELK.ENV"].bytes);  // never written
  }
}

}  // namespace
