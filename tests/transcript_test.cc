// The program run through a pipe, as scripts run it: its whole output, its
// exit status and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/program_runner.h"

namespace {

const std::string kFirstScreenWithDefaults =
    "Can't find ZELK.ENV\n"
    "\n"
    "Settings for JP10 {base address} = ON ON ON OFF OFF \n"
    "Setting for JP12 {interrupt line} = OFF OFF OFF ON OFF OFF\n"
    "\n"
    "1: Base address for the ZELK48 Card = 300 hexadecimal\n"
    "2: Interrupt line = 5\n"
    "3: Default path for move files = *.*\n"
    "4: Output port for jogbox = 316 hexadecimal\n"
    "5: Output port for 'EditBits' data = <not assigned>\n"
    "6: Quit\n"
    "\n"
    "Number of item to change : ";

const std::string kMenuWithDefaults = kFirstScreenWithDefaults.substr(20);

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
    EXPECT_EQ(kFirstScreenWithDefaults + "NO CHANGES\n", run.output);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_TRUE(directoryIsEmpty());
  }
}

TEST_F(TranscriptTest, EndOfInputAtTheItemPromptQuits) {
  for (const char* input : {"", "\n", "zz\n"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    ProgramRun run = runProgram(directory, input);
    std::string expected = kFirstScreenWithDefaults;
    // An entry without a number shows the menu again before input ends.
    if (*input) expected += kMenuWithDefaults;
    EXPECT_EQ(expected + "NO CHANGES\n", run.output);
    EXPECT_EQ(0, run.exitStatus);
  }
}

TEST_F(TranscriptTest, LeadingZeroSelectsAnItem) {
  ProgramRun run = runProgram(directory, "01\n\n6\n");
  EXPECT_EQ(kFirstScreenWithDefaults + "New base address for ZELK48 Card in hexadecimal : " +
                kMenuWithDefaults + "NO CHANGES\n",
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

// The worked example: base 300, vector 0d, path C:\MOVES\*.*, jogbox 378,
// no EditBits port, polarity ffff.
const std::string kWorkedExample = envFile("0300", "000d", "C:\\MOVES\\*.*", "0378", "0000", "ffff");

const char* const kJP12Rows[] = {
    "ON OFF OFF OFF OFF OFF\n", "OFF ON OFF OFF OFF OFF\n", "OFF OFF ON OFF OFF OFF\n",
    "OFF OFF OFF ON OFF OFF\n", "OFF OFF OFF OFF ON OFF\n", "OFF OFF OFF OFF OFF ON\n",
};

struct Screen {
  const char* jp10;  // the five switch words, each with its blank
  int line;          // 2 to 7
  const char* base;
  const char* path;
  const char* jog;
  const char* bitPort;  // nullptr: not assigned
};

// One menu pass up to the item prompt.
std::string menuPass(const Screen& s) {
  return std::string("\nSettings for JP10 {base address} = ") + s.jp10 +
         "\nSetting for JP12 {interrupt line} = " + kJP12Rows[s.line - 2] +
         "\n1: Base address for the ZELK48 Card = " + s.base + " hexadecimal\n" +
         "2: Interrupt line = " + std::to_string(s.line) + "\n" +
         "3: Default path for move files = " + s.path + "\n" +
         "4: Output port for jogbox = " + s.jog + " hexadecimal\n" +
         "5: Output port for 'EditBits' data = " +
         (s.bitPort ? std::string(s.bitPort) + " hexadecimal\n" : "<not assigned>\n") +
         "6: Quit\n" + "\nNumber of item to change : ";
}

const std::string kLinePrompt =
    "\nInterrupt line used by the ZELK16 Card in hexadecimal <range = 2 to 7> : ";
const std::string kPrinterPorts =
    "\nLPT1 hexadecimal address = 378\nLPT2 hexadecimal address = 278\n\n";
const std::string kSaveQuestion = "Save these changes on the ZELK.ENV file <y = yes, n = no> : ";

TEST_F(TranscriptTest, LineSixWithItsCautionThenSaveChangesOnlyTheVector) {
  writeFileBytes(directory + "/ZELK.ENV", kWorkedExample);
  ProgramRun run = runProgram(directory, "2\n6\nxz6\ny");
  Screen screen = {"ON ON ON OFF OFF ", 5, "300", "C:\\MOVES\\*.*", "378", nullptr};
  std::string expected = menuPass(screen) + kLinePrompt +
                         "CAUTION: use of lines 2 or 6 may interfere with normal computer "
                         "operation-\n"
                         "We suggest you use another line-\n"
                         "hit any key-"
                         "\nSetting for JP12 {interrupt line} = OFF OFF OFF OFF ON OFF\n"
                         "\nhit any key-";
  screen.line = 6;
  expected += menuPass(screen) + kSaveQuestion + "y\nSaving new ZELK.ENV file-\n";
  EXPECT_EQ(expected, run.output);
  EXPECT_EQ(0, run.exitStatus);
  std::string saved = kWorkedExample;
  saved.replace(16, 16, record("000ex=int vect", 16));
  EXPECT_EQ(saved, readFileBytes(directory + "/ZELK.ENV"));
}

TEST_F(TranscriptTest, EveryEditorOnceThenSave) {
  ProgramRun run = runProgram(directory,
                              "1\n280\nk"   // base, and a key
                              "2\n3\nk"     // line 3, and a key
                              "3\nC:*.*\n"  // path, given its backslash
                              "4\n278\n"    // jogbox port, away from base + 16
                              "5\n3bc\n"    // EditBits port
                              "6\ny");
  Screen screen = {"ON ON ON OFF OFF ", 5, "300", "*.*", "316", nullptr};
  std::string expected = "Can't find ZELK.ENV\n" + menuPass(screen);
  expected += "New base address for ZELK48 Card in hexadecimal : "
              "\nSettings for JP10 {base address} = ON ON OFF ON OFF "
              "\nhit any key-";
  screen = {"ON ON OFF ON OFF ", 5, "280", "*.*", "296", nullptr};
  expected += menuPass(screen) + kLinePrompt +
              "\nSetting for JP12 {interrupt line} = OFF ON OFF OFF OFF OFF\n"
              "\nhit any key-";
  screen.line = 3;
  expected += menuPass(screen) + "New path for move files : ";
  screen.path = "C:\\*.*";
  expected += menuPass(screen) + kPrinterPorts +
              "New 'PAR. PORT' address for Jogbox in hexadecimal : ";
  screen.jog = "278";
  expected += menuPass(screen) + kPrinterPorts +
              "<Select an address of '0' to disable 'EditBits' port>\n"
              "New port address for 'EditBits' data in hexadecimal <0> : ";
  screen.bitPort = "3bc";
  expected += menuPass(screen) + kSaveQuestion + "y\nSaving new ZELK.ENV file-\n";
  EXPECT_EQ(expected, run.output);
  EXPECT_EQ(0, run.exitStatus);
  // No file was loaded, so the polarity word is still 0.
  EXPECT_EQ(envFile("0280", "000b", "C:\\*.*", "0278", "03bc", "0000"),
            readFileBytes(directory + "/ZELK.ENV"));
}

TEST_F(TranscriptTest, InputEndingAtAKeyWaitStillEndsTheProgram) {
  ProgramRun run = runProgram(directory, "1\n280\n");
  Screen screen = {"ON ON ON OFF OFF ", 5, "300", "*.*", "316", nullptr};
  std::string expected = "Can't find ZELK.ENV\n" + menuPass(screen) +
                         "New base address for ZELK48 Card in hexadecimal : "
                         "\nSettings for JP10 {base address} = ON ON OFF ON OFF "
                         "\nhit any key-";
  screen = {"ON ON OFF ON OFF ", 5, "280", "*.*", "296", nullptr};
  expected += menuPass(screen) + kSaveQuestion + "\nCHANGES NOT SAVED-\n";
  EXPECT_EQ(expected, run.output);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_TRUE(directoryIsEmpty());
}

TEST_F(TranscriptTest, RefusedEntriesChangeNothing) {
  ProgramRun run = runProgram(directory, "2\n8\nk5\nff\nk6\n");
  Screen screen = {"ON ON ON OFF OFF ", 5, "300", "*.*", "316", nullptr};
  EXPECT_EQ("Can't find ZELK.ENV\n" + menuPass(screen) + kLinePrompt +
                "ERROR: line 8 is out of range-\nhit any key-" + menuPass(screen) +
                kPrinterPorts + "<Select an address of '0' to disable 'EditBits' port>\n" +
                "New port address for 'EditBits' data in hexadecimal <0> : " +
                "ERROR: Bit port address must in the range of 100 to 3ff hexadecimal.\n" +
                "Press any key--" + menuPass(screen) + "NO CHANGES\n",
            run.output);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_TRUE(directoryIsEmpty());
}

}  // namespace
