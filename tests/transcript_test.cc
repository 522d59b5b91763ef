// The program run through a pipe, as scripts run it: its whole output, its
// exit status and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/program_runner.h"
#include "tests/sample_files.h"
#include "tests/screens.h"

namespace {

class TranscriptTest : public testing::Test {
 protected:
  void SetUp() override { directory = makeTempDirectory(); }
  void TearDown() override { removeDirectory(directory); }
  bool directoryIsEmpty() { return std::filesystem::is_empty(directory); }
  std::string directory;
};

TEST_F(TranscriptTest, EveryNumberOutsideOneToFiveQuitsWithoutChanges) {
  for (const char* entry : {"6\n", "0\n", "7\n", "a\n", "10\n", "-1\n", "6"}) {
    SCOPED_TRACE(testing::PrintToString(entry));
    ProgramRun run = runProgram(directory, entry);
    EXPECT_EQ(kFirstScreen + kNoChanges, run.output);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_TRUE(directoryIsEmpty());
  }
}

TEST_F(TranscriptTest, EndOfInputAtTheItemPromptQuits) {
  for (const char* input : {"", "\n", "zz\n"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    ProgramRun run = runProgram(directory, input);
    std::string expected = kFirstScreen;
    // An entry without a number shows the menu again before input ends.
    if (*input) expected += menuPass();
    EXPECT_EQ(expected + kNoChanges, run.output);
    EXPECT_EQ(0, run.exitStatus);
  }
}

TEST_F(TranscriptTest, LeadingZeroSelectsAnItem) {
  ProgramRun run = runProgram(directory, "01\n\n6\n");
  EXPECT_EQ(kFirstScreen + kBasePrompt +
                menuPass() + kNoChanges,
            run.output);
}

// One record of the settings file: text, then zero bytes to its size.
std::string record(const std::string& text, size_t size) {
  return text + std::string(size - text.size(), '\0');
}

std::string envFile(const std::string& base, const std::string& vector, const std::string& path,
                    const std::string& jog, const std::string& bitPort,
                    const std::string& polarity) {
  return record(base + "x=base addr", 16) + record(vector + "x=int vect", 16) +
         record(std::string("VGA\0=VID MODE", 13), 16) +
         record(path + std::string("\0=data path", 11), 80) + record(jog + "x=jogout ad", 16) +
         record(bitPort + "x=bitportad", 16) + record(polarity + "x=bitpolar ", 16);
}

const std::string kWorkedExample = workedExampleFile();

// Sessions over the worked example: what each screen shows, and the one
// record that the save changes. Line 6 comes with its caution. The base
// address typed again as it was moves a jogbox port set by hand back to
// base + 16: the menu shows the change, and Quit asks to save it.
TEST_F(TranscriptTest, SessionsOverTheWorkedExampleSaveOnlyWhatChanged) {
  const Screen before = {"ON ON ON OFF OFF ", 5, "300", "C:\\MOVES\\*.*", "378", nullptr};
  Screen line6 = before;
  line6.line = 6;
  Screen jog316 = before;
  jog316.jog = "316";
  struct Case {
    const char* name;
    const char* input;
    std::string dialogue;  // up to the save question
    int offset;
    const char* record;
  };
  const Case cases[] = {
      {"line 6", "2\n6\nxz6\ny",
       menuPass(before) + kLinePrompt + kCaution + kHitAnyKey + kJP12Head + kJP12Rows[6 - 2] +
           "\n" + kHitAnyKey + menuPass(line6),
       16, "000ex=int vect"},
      {"the base address retyped", "4\n378\n1\n300\nk6\ny",
       menuPass(before) + kPrinterPorts + kJogboxPrompt + menuPass(before) + kBasePrompt +
           kJP10Head + "ON ON ON OFF OFF \n" + kHitAnyKey + menuPass(jog316),
       128, "0316x=jogout ad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(directory + "/ZELK.ENV", kWorkedExample);
    ProgramRun run = runProgram(directory, c.input);
    EXPECT_EQ(c.dialogue + kSaveQuestion + "y\n" + kSaving, run.output);
    EXPECT_EQ(0, run.exitStatus);
    std::string saved = kWorkedExample;
    saved.replace(c.offset, 16, record(c.record, 16));
    EXPECT_EQ(saved, readFileBytes(directory + "/ZELK.ENV"));
  }
}

TEST_F(TranscriptTest, EveryEditorOnceThenSave) {
  ProgramRun run = runProgram(directory,
                              "1\n280\nk"   // base, and a key
                              "2\n3\nk"     // line 3, and a key
                              "3\nC:*.*\n"  // path, given its backslash
                              "4\n278\n"    // jogbox port, away from base + 16
                              "5\n3bc\n"    // EditBits port
                              "6\ny");
  Screen screen = kDefaultScreen;
  std::string expected = kCantFind + menuPass(screen);
  expected += kBasePrompt + kJP10Head + "ON ON OFF ON OFF \n" + kHitAnyKey;
  screen = {"ON ON OFF ON OFF ", 5, "280", "*.*", "296", nullptr};
  expected += menuPass(screen) + kLinePrompt + kJP12Head + kJP12Rows[3 - 2] + "\n" + kHitAnyKey;
  screen.line = 3;
  expected += menuPass(screen) + kPathPrompt;
  screen.path = "C:\\*.*";
  expected += menuPass(screen) + kPrinterPorts + kJogboxPrompt;
  screen.jog = "278";
  expected += menuPass(screen) + kPrinterPorts + kBitPortIntro + bitPortPrompt("0");
  screen.bitPort = "3bc";
  expected += menuPass(screen) + kSaveQuestion + "y\n" + kSaving;
  EXPECT_EQ(expected, run.output);
  EXPECT_EQ(0, run.exitStatus);
  // No file was loaded, so the polarity word is still 0.
  EXPECT_EQ(envFile("0280", "000b", "C:\\*.*", "0278", "03bc", "0000"),
            readFileBytes(directory + "/ZELK.ENV"));
}

TEST_F(TranscriptTest, InputEndingAtAKeyWaitStillEndsTheProgram) {
  ProgramRun run = runProgram(directory, "1\n280\n");
  Screen screen = kDefaultScreen;
  std::string expected =
      kCantFind + menuPass(screen) + kBasePrompt + kJP10Head + "ON ON OFF ON OFF \n" + kHitAnyKey;
  screen = {"ON ON OFF ON OFF ", 5, "280", "*.*", "296", nullptr};
  expected += menuPass(screen) + kSaveQuestion + "\n" + kNotSaved;
  EXPECT_EQ(expected, run.output);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_TRUE(directoryIsEmpty());
}

// Windows editors may put a UTF-8 byte-order mark before the first answer;
// the run is the one of the same file without it.
TEST_F(TranscriptTest, AByteOrderMarkBeforeTheFirstAnswerChangesNothing) {
  for (const char* answers : {"2\n3\n.\n6\ny", "2\r\n3\r\n.\r\n6\r\ny\r\n", "6\n", ""}) {
    SCOPED_TRACE(testing::PrintToString(answers));
    ProgramRun plain = runProgram(directory, answers);
    std::string saved = directoryIsEmpty() ? "" : readFileBytes(directory + "/ZELK.ENV");
    removeDirectory(directory);
    directory = makeTempDirectory();
    ProgramRun marked = runProgram(directory, std::string("\xEF\xBB\xBF") + answers);
    EXPECT_EQ(plain.output, marked.output);
    EXPECT_EQ(plain.exitStatus, marked.exitStatus);
    EXPECT_EQ(saved, directoryIsEmpty() ? "" : readFileBytes(directory + "/ZELK.ENV"));
    removeDirectory(directory);
    directory = makeTempDirectory();
  }
}

TEST_F(TranscriptTest, RefusedEntriesChangeNothing) {
  ProgramRun run = runProgram(directory, "2\n8\nk5\nff\nk6\n");
  Screen screen = kDefaultScreen;
  EXPECT_EQ(kCantFind + menuPass(screen) + kLinePrompt + lineOutOfRange("8") + kHitAnyKey +
                menuPass(screen) + kPrinterPorts + kBitPortIntro + bitPortPrompt("0") +
                kBitPortRange + kPressAnyKey + menuPass(screen) + kNoChanges,
            run.output);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_TRUE(directoryIsEmpty());
}

}  // namespace
