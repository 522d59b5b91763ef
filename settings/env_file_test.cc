/*
 * Checks how settings are read from and written back to ZELK.ENV on a real file system, working
 * through relative names in the current folder. A typical test writes a file, loads it into the
 * global EnvSettings, perhaps changes a field, saves, then compares bytes, folder entries or file
 * status with what it expects. Both calls return 1 on success and 0 when nothing was loaded or
 * saved. The tests cover the exact bytes, the choice among names differing in case, and what a
 * save must preserve: permissions, owner, links and entries that are not files.
 */
#include "settings/env_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/env_settings.h"
#include "tests/sample_files.h"
#include "tests/test_files.h"

namespace {

// EnvSettings and settingsChanged are globals that outlive a test, so SetUp clears them; otherwise
// values loaded by one test could make a failed load in the next look right.
class EnvFileTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    EnvSettings = EnvSettingsRecord{};
    settingsChanged = 0;
  }
  // Only three fields are passed as arguments. The others, such as bitPortAddr and jogOutAddr,
  // travel through the global EnvSettings itself, so load and save cannot be pointed at another
  // record.
  int load() {
    return loadEnvFile(EnvSettings.dataPath, &EnvSettings.baseAddr, &EnvSettings.intVect);
  }
  int save() {
    return saveEnvFile(EnvSettings.dataPath, EnvSettings.baseAddr, EnvSettings.intVect);
  }
  // Comparisons with this list depend on order: the expected lists are in byte order, capitals
  // before small letters.
  std::vector<std::string> entries() { return directoryEntries("."); }
  // Uses lstat so that a symbolic link is reported as a link, not as its target. A missing name
  // fails the test but lets it go on with an all-zero result.
  struct stat status(const char* name) {
    struct stat result = {};
    EXPECT_EQ(0, lstat(name, &result)) << name;
    return result;
  }
};

TEST_F(EnvFileTest, SavingWhatWasLoadedGivesTheSameBytes) {
  writeFileBytes("ZELK.ENV", workedExampleFile());
  ASSERT_EQ(1, load());
  ASSERT_EQ(1, save());
  EXPECT_EQ(workedExampleFile(), readFileBytes("ZELK.ENV"));
}

// What lay behind record 7, or in record 3, is not kept.
TEST_F(EnvFileTest, SaveWritesExactlyTheSevenRecords) {
  writeFileBytes("ZELK.ENV", withRecord(workedExampleFile(), 32, "EGA=VID MODE") + "trailing bytes");
  ASSERT_EQ(1, load());
  ASSERT_EQ(1, save());
  EXPECT_EQ(workedExampleFile(), readFileBytes("ZELK.ENV"));
}

TEST_F(EnvFileTest, NoFileLoadsNothingAndSaveCreatesZELK_ENV) {
  EXPECT_EQ(0, load());
  EXPECT_EQ(std::vector<std::string>{}, entries());
  // The umask belongs to the whole process, so it is put back before any check on the save. With
  // 027, a mode of 0666 becomes 0640.
  mode_t old = umask(027);
  int saved = save();
  umask(old);
  EXPECT_EQ(1, saved);
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, entries());
  struct stat made = status("ZELK.ENV");
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(0640u, made.st_mode & 07777);  // 0666 less the umask
  EXPECT_EQ(static_cast<off_t>(kEnvFileSize), made.st_size);
}

// The file is found whatever the case of its name, and a save goes back to
// the name found, so no second file appears beside it.
TEST_F(EnvFileTest, FindsTheFileWhateverTheCaseOfItsName) {
  struct Case {
    std::vector<std::string> present;
    std::string found;
  };
  // ZELK.ENV wins, then zelk.env, even over Zelk.Env, which comes earlier in byte order; byte
  // order decides only among the remaining spellings. The last row shows that a longer or shorter
  // name is no match.
  const Case cases[] = {
      {{"ZELK.ENV"}, "ZELK.ENV"},
      {{"zelk.env"}, "zelk.env"},
      {{"zelk.env", "ZELK.ENV"}, "ZELK.ENV"},
      {{"Zelk.Env", "zelk.env"}, "zelk.env"},
      {{"zELK.ENV", "Zelk.Env", "ZeLK.ENV"}, "ZeLK.ENV"},  // the first in byte order
      {{"Zelk.env", "ZELK.ENV.bak", "ZELK.EN", "xZELK.ENV"}, "Zelk.env"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.present));
    for (size_t i = 0; i < c.present.size(); ++i) {
      // Each file gets its own base address, so the loaded value tells which was read: the third
      // file holds 0102, giving 0x100 + 2.
      writeFileBytes(c.present[i], withRecord(workedExampleFile(), 0, "010" + std::to_string(i)));
    }
    std::vector<std::string> before = entries();
    int index = static_cast<int>(std::find(c.present.begin(), c.present.end(), c.found) -
                                 c.present.begin());
    EnvSettings = EnvSettingsRecord{};
    ASSERT_EQ(1, load());
    EXPECT_EQ(0x100 + index, EnvSettings.baseAddr);
    // 0x280 is in none of the files, so afterwards only the file that was loaded may differ.
    EnvSettings.baseAddr = 0x280;
    ASSERT_EQ(1, save());
    EXPECT_EQ(before, entries());
    for (size_t i = 0; i < c.present.size(); ++i) {
      std::string expected = static_cast<int>(i) == index
                                 ? withRecord(workedExampleFile(), 0, "0280x=base addr")
                                 : withRecord(workedExampleFile(), 0, "010" + std::to_string(i));
      EXPECT_EQ(expected, readFileBytes(c.present[i])) << c.present[i];
      // Empties the folder for the next row, whose names would otherwise compete with these.
      unlink(c.present[i].c_str());
    }
  }
}

// A file too short to load is still the one that a save replaces.
TEST_F(EnvFileTest, SaveWritesBackToANameFoundButNotLoaded) {
  writeFileBytes("Zelk.Env", workedExampleFile().substr(0, 100));
  EXPECT_EQ(0, load());
  // The load gave nothing, so the fields are filled by hand with the worked example's values, and
  // the save must yield its exact bytes.
  strcpy(EnvSettings.dataPath, "C:\\MOVES\\*.*");
  EnvSettings.baseAddr = 0x300;
  EnvSettings.intVect = 0x0D;
  EnvSettings.jogOutAddr = 0x378;
  EnvSettings.bitPolarity = -1;
  ASSERT_EQ(1, save());
  EXPECT_EQ(std::vector<std::string>{"Zelk.Env"}, entries());
  EXPECT_EQ(workedExampleFile(), readFileBytes("Zelk.Env"));
}

TEST_F(EnvFileTest, SaveKeepsThePermissionBits) {
  writeFileBytes("zelk.env", workedExampleFile());
  // chmod is not subject to the umask, and 0604 is an unusual mode that a newly created file would
  // hardly get by chance.
  chmod("zelk.env", 0604);
  ASSERT_EQ(1, load());
  EnvSettings.jogOutAddr = 0x316;
  ASSERT_EQ(1, save());
  EXPECT_EQ(0604u, status("zelk.env").st_mode & 07777);
  EXPECT_EQ(withRecord(workedExampleFile(), 128, "0316x=jogout ad"), readFileBytes("zelk.env"));
}

// A save run as root must not hand the operator's file to root.
TEST_F(EnvFileTest, SaveKeepsTheOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  writeFileBytes("ZELK.ENV", workedExampleFile());
  ASSERT_EQ(0, chown("ZELK.ENV", 65534, 65534));
  ASSERT_EQ(1, load());
  ASSERT_EQ(1, save());
  struct stat saved = status("ZELK.ENV");
  EXPECT_EQ(65534u, saved.st_uid);
  EXPECT_EQ(65534u, saved.st_gid);
}

TEST_F(EnvFileTest, SaveThroughASymbolicLinkWritesTheFileItPointsTo) {
  mkdir("elsewhere", 0755);
  writeFileBytes("elsewhere/settings", workedExampleFile());
  ASSERT_EQ(0, symlink("elsewhere/settings", "ZELK.ENV"));
  ASSERT_EQ(1, load());
  EnvSettings.intVect = 0x0B;
  ASSERT_EQ(1, save());
  EXPECT_TRUE(S_ISLNK(status("ZELK.ENV").st_mode));
  // readlink adds no terminating zero; the zeroed array and the byte held back supply it.
  char target[100] = {};
  EXPECT_GT(readlink("ZELK.ENV", target, sizeof target - 1), 0);
  EXPECT_STREQ("elsewhere/settings", target);
  EXPECT_EQ(withRecord(workedExampleFile(), 16, "000bx=int vect"), readFileBytes("elsewhere/settings"));
  EXPECT_EQ((std::vector<std::string>{"ZELK.ENV", "elsewhere"}), entries());
  // Nothing but the target may remain in its folder, so a temporary file left there would fail the
  // test.
  EXPECT_EQ(std::vector<std::string>{"settings"}, directoryEntries("elsewhere"));
}

// A rename would leave the other name with the old settings.
TEST_F(EnvFileTest, SaveRewritesAFileWithTwoLinksInPlace) {
  writeFileBytes("ZELK.ENV", workedExampleFile() + "and a tail to cut");
  ASSERT_EQ(0, link("ZELK.ENV", "shared.env"));
  // An unchanged inode number proves the file was rewritten, not replaced. The tail makes the old
  // content longer than the new, so the rewrite must also shorten the file.
  ino_t inode = status("ZELK.ENV").st_ino;
  ASSERT_EQ(1, load());
  EnvSettings.baseAddr = 0x280;
  ASSERT_EQ(1, save());
  std::string expected = withRecord(workedExampleFile(), 0, "0280x=base addr");
  EXPECT_EQ(expected, readFileBytes("ZELK.ENV"));
  EXPECT_EQ(expected, readFileBytes("shared.env"));
  EXPECT_EQ(inode, status("ZELK.ENV").st_ino);
  EXPECT_EQ((std::vector<std::string>{"ZELK.ENV", "shared.env"}), entries());
}

// Something that is not a file under the name is neither read nor replaced,
// and a pipe does not make the program wait for a writer. The lookup passes
// over it, so a save makes a new ZELK.ENV, but never in its place.
TEST_F(EnvFileTest, LeavesAnEntryThatIsNoFileAlone) {
  ASSERT_EQ(0, mkdir("ZELK.ENV", 0755));
  EXPECT_EQ(0, load());
  EXPECT_EQ(0, save());
  EXPECT_TRUE(S_ISDIR(status("ZELK.ENV").st_mode));
  ASSERT_EQ(0, rmdir("ZELK.ENV"));
  // A link to nothing occupies the name just as the folder did: the save fails and does not
  // replace the link.
  ASSERT_EQ(0, symlink("nowhere", "ZELK.ENV"));
  EXPECT_EQ(0, load());
  EXPECT_EQ(0, save());
  EXPECT_TRUE(S_ISLNK(status("ZELK.ENV").st_mode));
  ASSERT_EQ(0, unlink("ZELK.ENV"));
  // The pipe has the small-letter name, so ZELK.ENV itself is free and this save succeeds beside
  // it.
  ASSERT_EQ(0, mkfifo("zelk.env", 0666));
  EXPECT_EQ(0, load());
  EXPECT_EQ(1, save());
  EXPECT_TRUE(S_ISFIFO(status("zelk.env").st_mode));
  EXPECT_EQ((std::vector<std::string>{"ZELK.ENV", "zelk.env"}), entries());
}

TEST_F(EnvFileTest, ReadsAtMostTheSevenRecords) {
  // The sevens follow record 7 directly, so reading past its end could alter the polarity. The
  // small-letter 03bc must load as 0x3BC.
  writeFileBytes("ZELK.ENV", withRecord(workedExampleFile(), 144, "03bc") + std::string(5000, '7'));
  ASSERT_EQ(1, load());
  EXPECT_EQ(0x3BC, EnvSettings.bitPortAddr);
  EXPECT_EQ(-1, EnvSettings.bitPolarity);  // record 7 whole, the bytes behind it not taken
}

}  // namespace
