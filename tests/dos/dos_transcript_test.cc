// ZELKSET.COM in DOSBox next to the native build: the same sessions give the
// same dialogue (CR LF aside), the same errorlevel and the same file. Each
// session is one DOSBox start through tests/dos/run_dosbox.sh, with
// standard input and output redirected to files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/sample_files.h"
#include "tests/screens.h"

namespace {

// The files that the harness puts beside the program's own.
const std::vector<std::string> kHarnessFiles = {"ERRLEVEL.TXT", "IN.TXT", "OUT.TXT",
                                                "ZELKSET.COM"};

struct DosRun {
  std::string output;  // with CR LF turned back into LF
  int errorLevel = -1;
  bool finished = false;
};

// The session in C:, or with onFloppy in A:, a FAT floppy image in the
// folder as FLOPPY.IMG; first is a DOS command run before it.
DosRun runInDosBox(const std::string& directory, const std::string& input, bool onFloppy = false,
                   const std::string& first = "REM") {
  std::filesystem::copy_file(DOS_SETUP_BINARY, directory + "/ZELKSET.COM");
  writeFileBytes(directory + "/IN.TXT", input);
  std::string command = shellQuoted(DOSBOX_RUNNER) + " " + shellQuoted(directory) + " " +
                        shellQuoted(first) +
                        (onFloppy ? " 'IMGMOUNT A C:\\FLOPPY.IMG -t floppy' 'A:'"
                                    " 'C:\\ZELKSET.COM < C:\\IN.TXT > C:\\OUT.TXT'"
                                  : " 'ZELKSET.COM < IN.TXT > OUT.TXT'");
  DosRun run;
  run.finished = system(command.c_str()) == 0;
  run.output = unixLineEnds(readFileBytes(directory + "/OUT.TXT"));
  std::string level = readFileBytes(directory + "/ERRLEVEL.TXT");
  if (!level.empty() && isdigit(static_cast<unsigned char>(level[0]))) run.errorLevel = atoi(level.c_str());
  return run;
}

std::vector<std::string> programFiles(const std::string& directory) {
  std::vector<std::string> names = directoryEntries(directory);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& name) {
                               return std::count(kHarnessFiles.begin(), kHarnessFiles.end(), name);
                             }),
              names.end());
  return names;
}

class DosTranscriptTest : public testing::Test {
 protected:
  void SetUp() override {
    native = makeTempDirectory();
    dos = makeTempDirectory();
  }
  void TearDown() override {
    removeDirectory(native);
    removeDirectory(dos);
  }
  std::string native, dos;
};

TEST_F(DosTranscriptTest, SessionsGiveTheSameDialogueAndFileAsTheNativeBuild) {
  struct Session {
    const char* what;
    std::string file;      // ZELK.ENV at the start; empty: none
    std::string input;     // for ZELKSET.COM
    std::string expected;  // what the native build is given for the same session
  } sessions[] = {
      {"the typical run: line 6 with its caution, then save", workedExampleFile(), "2\n6\nxz6\ny",
       "2\n6\nxz6\ny"},
      {"every editor, then save, with no file at first", "",
       "1\n2f0\n\n2\n3\nx\n3\nD:\\DATA\\*.MOV\n4\n3bc\n\n5\n278\n\n6\ny",
       "1\n2f0\n\n2\n3\nx\n3\nD:\\DATA\\*.MOV\n4\n3bc\n\n5\n278\n\n6\ny"},
      // A DOS text file ends at its Ctrl-Z: the save question meets the end
      // of input, and nothing behind the Ctrl-Z is read.
      {"DOS text ending in Ctrl-Z", workedExampleFile(), "1\r\n310\r\n\r\n6\r\n\x1a",
       "1\r\n310\r\n\r\n6\r\n"},
      {"DOS text with bytes behind its Ctrl-Z", workedExampleFile(),
       "1\r\n310\r\n\r\n6\r\n\x1ay\r\n", "1\r\n310\r\n\r\n6\r\n"},
      // Item 1 puts the jogbox port at base + 16 also for the base it had:
      // the port set by hand moves, and that is a change to save.
      {"the base address typed again moves the jogbox port: a change", workedExampleFile(),
       "1\n300\n\n6\ny", "1\n300\n\n6\ny"},
      // An editor's UTF-8 byte-order mark before the first answer is skipped.
      {"an answer file with a byte-order mark", "", "\xEF\xBB\xBF" "2\r\n3\r\n.\r\n6\r\ny\r\n",
       "2\n3\n.\n6\ny"},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    for (const std::string& directory : {native, dos}) {
      removeDirectory(directory);
      std::filesystem::create_directory(directory);
      if (!s.file.empty()) writeFileBytes(directory + "/ZELK.ENV", s.file);
    }
    ProgramRun expected = runNativeProgram(native, s.expected);
    ASSERT_EQ(0, expected.exitStatus);
    DosRun run = runInDosBox(dos, s.input);
    EXPECT_TRUE(run.finished) << "DOSBox did not end by itself";
    EXPECT_EQ(expected.output, run.output);
    EXPECT_EQ(expected.exitStatus, run.errorLevel);
    EXPECT_EQ(directoryEntries(native), programFiles(dos));
    EXPECT_EQ(readFileBytes(native + "/ZELK.ENV"), readFileBytes(dos + "/ZELK.ENV"));
  }
}

// DOSBox puts a .COM's stack at the top of its segment however little memory
// its block has. LOADFIX takes all but about 31 KiB of the conventional
// memory, less than the program's code, buffers and stack: it says so with
// errorlevel 8 and touches no file. With about 51 KiB the block holds them,
// though not the whole segment: the program runs, its stack inside the
// block, as it does with all the memory.
TEST_F(DosTranscriptTest, RunsOnlyWhereTheBlockThatDosGaveHoldsItsBuffersAndStack) {
  const std::string old = workedExampleFile();
  const std::string input = "1\n310\n\n6\ny\n";
  writeFileBytes(native + "/ZELK.ENV", old);
  ProgramRun expected = runNativeProgram(native, input);
  ASSERT_EQ(0, expected.exitStatus);
  struct Case {
    const char* loadfix;
    bool runs;
  } cases[] = {{"LOADFIX -600", false}, {"LOADFIX -580", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadfix);
    removeDirectory(dos);
    std::filesystem::create_directory(dos);
    writeFileBytes(dos + "/ZELK.ENV", old);
    DosRun run = runInDosBox(dos, input, false, c.loadfix);
    EXPECT_TRUE(run.finished) << "DOSBox did not end by itself";
    EXPECT_EQ(c.runs ? expected.output : "Not enough memory\n", run.output);
    EXPECT_EQ(c.runs ? 0 : 8, run.errorLevel);
    EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, programFiles(dos));
    EXPECT_EQ(c.runs ? readFileBytes(native + "/ZELK.ENV") : old, readFileBytes(dos + "/ZELK.ENV"));
  }
}

// Shell quoting aside, a command of this machine; its exit status.
int tool(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

// A ZELK.ENV marked read-only on a FAT floppy (DOSBox's own FAT driver would
// write it all the same): shown as it is, with the line that says why a
// save will fail; the save then fails with errorlevel 1 and leaves the file
// and its mark as they were.
TEST_F(DosTranscriptTest, AReadOnlyFileIsShownAndNeverWritten) {
  const std::string old = workedExampleFile();
  const std::string input = "2\n7\n\n6\ny";
  writeFileBytes(native + "/ZELK.ENV", old);
  ProgramRun writable = runNativeProgram(native, input);
  ASSERT_EQ(0, writable.exitStatus);
  ASSERT_EQ(std::string::npos, writable.output.find(kCantFind));

  std::string floppy = shellQuoted(dos + "/FLOPPY.IMG");
  std::string path = "PATH=\"$PATH:/sbin:/usr/sbin\" MTOOLS_SKIP_CHECK=1 ";
  writeFileBytes(dos + "/OLD.ENV", old);
  ASSERT_EQ(0, tool(path + "mkfs.fat -C " + floppy + " 1440"));
  ASSERT_EQ(
      0, tool(path + "mcopy -i " + floppy + " " + shellQuoted(dos + "/OLD.ENV") + " ::ZELK.ENV"));
  ASSERT_EQ(0, tool(path + "mattrib -i " + floppy + " +r ::ZELK.ENV"));
  DosRun run = runInDosBox(dos, input, true);
  EXPECT_TRUE(run.finished) << "DOSBox did not end by itself";
  EXPECT_EQ(kReadOnly + writable.output + kSaveFailed, run.output);
  EXPECT_EQ(1, run.errorLevel);

  std::string copy = dos + "/GOT.ENV";
  ASSERT_EQ(0, tool(path + "mcopy -n -i " + floppy + " ::ZELK.ENV " + shellQuoted(copy.c_str())));
  EXPECT_EQ(old, readFileBytes(copy));
  EXPECT_EQ(0, tool(path + "mattrib -i " + floppy + " ::ZELK.ENV | grep -q '^[^:]*R'"))
      << "ZELK.ENV lost its read-only mark";
  EXPECT_EQ(0, tool(path + "fsck.fat -n " + floppy));
  EXPECT_EQ(0, tool(path + "test \"$(mdir -b -a -i " + floppy + " ::)\" = ::/ZELK.ENV"))
      << "a file beside ZELK.ENV";
}

}  // namespace
