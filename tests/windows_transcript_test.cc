// zelk-setup.exe under Wine next to the native build: the same sessions give
// the same dialogue (CR LF aside), the same exit status and the same file,
// with standard input from a file and from a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace {

// Runs scripted sessions of the setup program in throwaway directories and compares what each run
// prints, returns and leaves on disk. The fixture owns three directories, so the native run, the
// run fed from a file and the run fed through a pipe never see each other's saves. One test takes
// the native run as its yardstick; the other uses fixed text and only the Windows build.
class WindowsTranscriptTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runsWindowsBuild()) << "built without WINDOWS_SETUP_BINARY";
    for (std::string* directory : {&native, &windows, &piped}) *directory = makeTempDirectory();
  }
  void TearDown() override {
    for (std::string* directory : {&native, &windows, &piped}) removeDirectory(*directory);
  }
  std::string native, windows, piped;
};

// Pads text with NULs to size bytes: "0300x=base addr" has 15 characters and gets one NUL to make
// 16. The text must not be longer than size, or the unsigned subtraction wraps round.
std::string record(const std::string& text, size_t size) {
  return text + std::string(size - text.size(), '\0');
}

// Base 300, vector 0d, path C:\MOVES\*.*, jogbox 378, no EditBits port.
const std::string kWorkedExample =
    record("0300x=base addr", 16) + record("000dx=int vect", 16) +
    record(std::string("VGA\0=VID MODE", 13), 16) +
    record(std::string("C:\\MOVES\\*.*\0=data path", 23), 80) + record("0378x=jogout ad", 16) +
    record("0000x=bitportad", 16) + record("ffffx=bitpolar ", 16);

TEST_F(WindowsTranscriptTest, SessionsGiveTheSameDialogueAndFileAsTheNativeBuild) {
  struct Session {
    const char* what;
    // The row cut at 140 bytes ends inside the jogbox record, which starts at 48 + 80 = 128, so 12
    // of its 16 bytes remain before the three added ones.
    std::string file;  // ZELK.ENV at the start; empty: none
    std::string input;
  } sessions[] = {
      {"no file, quit", "", "6\n"},
      {"end of input at once", "", ""},
      {"every editor, then save", "",
       "1\n2f0\n\n2\n3\nx\n3\nD:\\DATA\\*.MOV\n4\n3bc\n\n5\n278\n\n6\ny"},
      {"line 6 with its caution, then save", kWorkedExample, "2\n6\nxz6\ny"},
      {"lines ended by CR LF", kWorkedExample, "1\r\n310\r\n\r\n6\r\nY"},
      {"NUL, a CR inside a line and a long line", kWorkedExample,
       "3\nA:\\" + std::string(1, '\0') + "ignored\n3\nB\rC\n3\n" + std::string(150, 'p') +
           "\n6\ny"},
      {"the save question answered by a line feed, echoed", kWorkedExample, "4\n3bc\n\n6\n\n"},
      {"changes, then end of input before the answer", kWorkedExample, "1\n320\n\n6\n"},
      {"a file cut short and bytes of every value", kWorkedExample.substr(0, 140) + "\r\n\x1a",
       "5\n3bc\n\n6\ny"},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    for (const std::string& directory : {native, windows, piped}) {
      // A session may have saved a file, so each directory is made afresh under the same path
      // before the next one.
      removeDirectory(directory);
      std::filesystem::create_directory(directory);
      if (!s.file.empty()) writeFileBytes(directory + "/ZELK.ENV", s.file);
    }
    ProgramRun expected = runNativeProgram(native, s.input);
    ProgramRun fromFile = runProgram(windows, s.input);
    ProgramRun fromPipe = runProgramThroughPipe(piped, s.input);
    for (const auto& [run, directory] : {std::pair{&fromFile, windows}, std::pair{&fromPipe, piped}}) {
      SCOPED_TRACE(directory == windows ? "input from a file" : "input from a pipe");
      EXPECT_FALSE(run->timedOut);
      EXPECT_EQ(expected.output, run->output);
      EXPECT_EQ(expected.exitStatus, run->exitStatus);
      // Comparing the names as well catches a stray file that the check of ZELK.ENV alone would
      // miss.
      EXPECT_EQ(directoryEntries(native), directoryEntries(directory));
      EXPECT_EQ(readFileBytes(native + "/ZELK.ENV"), readFileBytes(directory + "/ZELK.ENV"));
    }
  }
}

TEST_F(WindowsTranscriptTest, AReadOnlyFileIsNotFoundAndASaveLeavesItUnchanged) {
  // Wine shows a file without write permission as marked read-only.
  std::string path = windows + "/ZELK.ENV";
  writeFileBytes(path, kWorkedExample);
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  ProgramRun run = runProgram(windows, "1\n310\n\n6\ny");
  EXPECT_EQ(0u, run.output.find("Can't find ZELK.ENV\n"));
  const std::string end = "y\nSaving new ZELK.ENV file-\nERROR: Can't write ZELK.ENV-\n";
  // Without this check, output shorter than end would wrap the subtraction below and make substr
  // throw.
  ASSERT_GE(run.output.size(), end.size());
  EXPECT_EQ(end, run.output.substr(run.output.size() - end.size()));
  EXPECT_EQ(1, run.exitStatus);
  // The session types 310 where the file holds 0300, so a write that got through would show here.
  EXPECT_EQ(kWorkedExample, readFileBytes(path));
  EXPECT_EQ(std::vector<std::string>{"ZELK.ENV"}, directoryEntries(windows));  // no temporary file
}

}  // namespace
