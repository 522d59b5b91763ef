// Holds the operator's documents to the program: every JP10 and JP12 row of
// their tables, and every scripted example, is compared with what the program
// itself prints or saves for it, through a pipe. The documents are README.md,
// the manual page, the DOS and Windows README.TXT and the README that the
// .deb installs, as the builds make them from doc/.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/screens.h"

namespace {

struct Document {
  const char* name;  // as the test names it
  const char* path;
  bool manualPage;  // roff source, with its escapes
};
const Document kDocuments[] = {
    {"README_md", SOURCE_DIR "/README.md", false},
    {"manual_page", SOURCE_DIR "/doc/zelk-setup.1", true},
    {"DOS_README_TXT", DOS_README, false},
    {"Windows_README_TXT", WINDOWS_README, false},
    {"installed_README", USER_README, false},
};

void PrintTo(const Document& document, std::ostream* out) { *out << document.path; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The lines of a text without their line ends.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::string word;
  for (char c : line + ' ') {
    if (c != ' ' && c != '\t') {
      word += c;
    } else if (!word.empty()) {
      result.push_back(word);
      word.clear();
    }
  }
  return result;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "  " + item + "\n";
  return text;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// A document as plain text: the manual page's source with its escapes for a
// quote, a hyphen, an empty break point and a backslash undone, the
// README.TXT files without CR.
std::string plainText(const Document& document) {
  std::string text = readFileBytes(document.path);
  if (!document.manualPage) return replaceAll(text, "\r", "");
  text = replaceAll(text, "\\(aq", "'");
  text = replaceAll(text, "\\-", "-");
  text = replaceAll(text, "\\&", "");
  return replaceAll(text, "\\e", "\\");
}

// --- the tables

bool isSwitchWord(const std::string& word) { return word == "ON" || word == "OFF"; }

// Exactly count ON or OFF after words[at], and no more.
bool switchWordsFollow(const std::vector<std::string>& words, size_t at, size_t count) {
  if (at + count >= words.size()) return false;
  for (size_t k = 1; k <= count; ++k) {
    if (!isSwitchWord(words[at + k])) return false;
  }
  return at + count + 1 == words.size() || !isSwitchWord(words[at + count + 1]);
}

// The table rows of a text, sorted: "JP10 <base> <five words>" for a base
// address (three hexadecimal digits) followed by exactly five ON or OFF,
// "JP12 <line> <six words>" for a line 2 to 7 followed by exactly six. Rows
// may stand side by side.
std::vector<std::string> tableRows(const std::string& text) {
  static const std::regex kBase("[0-9a-f]{3}");
  static const std::regex kLine("[2-7]");
  std::vector<std::string> rows;
  for (const std::string& line : lines(text)) {
    std::vector<std::string> found = words(line);
    for (size_t i = 0; i < found.size(); ++i) {
      std::string key = found[i];
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      size_t count = std::regex_match(key, kBase) ? 5 : std::regex_match(key, kLine) ? 6 : 0;
      if (count == 0 || !switchWordsFollow(found, i, count)) continue;
      std::string row = (count == 5 ? "JP10 " : "JP12 ") + key;
      for (size_t k = 1; k <= count; ++k) row += " " + found[i + k];
      rows.push_back(row);
      i += count;
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The last line of output that starts with prefix, without the prefix and
// without trailing blanks; "" when there is none.
std::string lastLineAfter(const std::string& output, const std::string& prefix) {
  std::string found;
  for (const std::string& line : lines(output)) {
    if (startsWith(line, prefix)) found = line.substr(prefix.size());
  }
  return found.substr(0, found.find_last_not_of(' ') + 1);
}

ProgramRun runInFreshDirectory(const std::string& input) {
  std::string directory = makeTempDirectory();
  ProgramRun run = runProgramThroughPipe(directory, input);
  removeDirectory(directory);
  return run;
}

// The program's own row, in the same form, for every base address the card
// takes and every line the program sets: the last JP10 or JP12 row of a run
// that sets it, where the menu shows the new value.
const std::vector<std::string>& programRows() {
  static const std::vector<std::string> rows = [] {
    std::vector<std::string> made;
    auto add = [&](const char* table, const std::string& key, const std::string& shown) {
      made.push_back(std::string(table) + " " + key + " " + (shown.empty() ? "<no row>" : shown));
    };
    for (int base = 0x100; base <= 0x3e0; base += 0x20) {
      char key[8];
      snprintf(key, sizeof key, "%x", static_cast<unsigned>(base));
      ProgramRun run = runInFreshDirectory(std::string("1\n") + key + "\n\n6\nn");
      add("JP10", key, lastLineAfter(run.output, lineOf(kJP10Head)));
    }
    for (char line = '2'; line <= '7'; ++line) {
      ProgramRun run = runInFreshDirectory(std::string("2\n") + line + "\n\n\n6\nn");
      add("JP12", std::string(1, line), lastLineAfter(run.output, lineOf(kJP12Head)));
    }
    std::sort(made.begin(), made.end());
    return made;
  }();
  return rows;
}

// --- the examples

// One scripted example: a command "cd FOLDER && printf '...' | zelk-setup ...
// # saves ...", or an answer file "NAME.TXT saves ...:" with its lines
// indented below it. Its result is "saves nothing ..." or "saves <setting>
// <value>, ..." with a remark in brackets after the last value if need be.
struct Example {
  std::string command;   // as written; empty for an answer file
  std::string pipeline;  // the command after its cd
  bool changesFolder = false;  // the command starts with cd FOLDER &&
  std::string answers;   // an answer file's lines, each with CR LF
  std::string result;    // empty for a command without its result
  std::string line;      // the whole line a command stands on
};

// Every example of a text. An answer file goes in with CR LF line ends, as
// DOS and Windows editors write it.
std::vector<Example> examples(const std::string& text) {
  static const std::regex kCommand(
      "(cd [^ ]+ && )?printf '[^']*' [|] zelk-setup[^#]* # saves .*$");
  static const std::regex kAnswerFile("( *)[A-Z0-9]+\\.TXT (saves .*):");
  std::vector<Example> found;
  size_t indent = 0;
  bool inAnswerFile = false;
  for (const std::string& line : lines(text)) {
    if (line.find("printf '") != std::string::npos &&
        line.find("zelk-setup") != std::string::npos) {
      inAnswerFile = false;
      std::smatch match;
      if (!std::regex_search(line, match, kCommand)) {
        found.push_back({line, line, false, "", "", line});
        continue;
      }
      std::string command = match.str();
      size_t comment = command.find(" # saves ");
      std::string result = command.substr(command.rfind(" # ") + 3);
      command = command.substr(0, command.find_last_not_of(' ', comment) + 1);
      std::string whole = line.substr(0, line.find(" # saves "));
      whole = whole.substr(whole.find_first_not_of(' '));
      found.push_back({command, command.substr(match.length(1)), match.length(1) > 0, "", result,
                       whole});
      continue;
    }
    if (inAnswerFile) {
      size_t lineIndent = std::min(line.find_first_not_of(' '), line.size());
      if (!line.empty() && lineIndent > indent) {
        found.back().answers += line.substr(lineIndent) + "\r\n";
        continue;
      }
      inAnswerFile = false;
    }
    std::smatch match;
    if (std::regex_match(line, match, kAnswerFile)) {
      indent = match.length(1);
      inAnswerFile = true;
      found.push_back({"", "", false, "", match.str(2), ""});
    }
  }
  return found;
}

// The menu item an example starts with.
std::string firstItem(const Example& example) {
  if (example.command.empty()) return example.answers.substr(0, example.answers.find('\r'));
  std::smatch match;
  std::regex_search(example.pipeline, match, std::regex("^printf '([0-9a-f]*)"));
  return match.str(1);
}

// What printf writes for a format without conversions; false for an escape
// or a conversion this test does not know.
bool printfOutput(const std::string& format, std::string* output) {
  static const std::string kEscapes = "n\nt\tr\ra\ab\bf\fv\v\\\\";
  auto octalFollows = [&](size_t at) {
    return at + 1 < format.size() && format[at + 1] >= '0' && format[at + 1] <= '7';
  };
  output->clear();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%') {
      if (i + 1 == format.size() || format[i + 1] != '%') return false;
      *output += '%';
      ++i;
    } else if (c != '\\') {
      *output += c;
    } else if (octalFollows(i)) {
      int value = 0;
      for (int digits = 0; digits < 3 && octalFollows(i); ++digits) {
        value = value * 8 + (format[++i] - '0');
      }
      *output += static_cast<char>(value);
    } else {
      size_t escape = i + 1 < format.size() ? kEscapes.find(format[i + 1]) : std::string::npos;
      if (escape == std::string::npos || escape % 2 != 0) return false;
      *output += kEscapes[escape + 1];
      ++i;
    }
  }
  return true;
}

bool hasLine(const std::string& output, const std::string& wanted) {
  std::vector<std::string> all = lines(output);
  return std::find(all.begin(), all.end(), wanted) != all.end();
}

// The shell function by which the Linux documents check a run ("shows() {"
// to the "}" that closes it, as the document gives it), or "".
std::string checkFunction(const std::string& text) {
  std::string function;
  for (const std::string& line : lines(text)) {
    size_t indent = std::min(line.find_first_not_of(' '), line.size());
    std::string code = line.substr(indent);
    if (function.empty() && code != "shows() {") continue;
    function += code + "\n";
    if (code == "}") return function;
  }
  return "";
}

// A folder holding the program under the name the documents call it by.
const std::string& programFolder() {
  static const std::string folder = [] {
    std::string made = makeTempDirectory();
    std::filesystem::create_symlink(std::filesystem::absolute(SETUP_BINARY), made + "/zelk-setup");
    return made;
  }();
  return folder;
}

// Runs script through sh, with the program on its PATH and arguments as $1
// and on, in directory, with TMPDIR there too; its exit status.
int runShell(const std::string& script, const std::string& directory,
             const std::vector<std::string>& arguments = {}) {
  Command shell;
  shell.argv = {"sh", "-c", script, "sh"};
  shell.argv.insert(shell.argv.end(), arguments.begin(), arguments.end());
  shell.directory = directory;
  const char* path = getenv("PATH");
  shell.environment = {"PATH=" + programFolder() + ":" + (path ? path : "/usr/bin:/bin"),
                       "TMPDIR=" + directory};
  ChildRun run = runCommand(shell);
  EXPECT_FALSE(run.timedOut) << script;
  return run.exitStatus;
}

// An example run in directory: the status its command leaves, and the
// program's output.
struct ExampleRun {
  int status = -1;
  std::string output;
};

// Runs an example in directory, which stands for the folder its cd names.
// The program's output and status come from its answers alone (a command's
// printf piped in); a command that goes on after the program is then run as
// it stands, through sh, in a folder of its own, with the document's check
// function defined, and its status is the example's.
bool runExample(const Example& example, const std::string& function,
                const std::string& directory, ExampleRun* run) {
  if (example.command.empty()) {
    ProgramRun program = runProgram(directory, example.answers);
    *run = {program.exitStatus, program.output};
    return true;
  }
  static const std::regex kPipe("printf '([^']*)' [|] zelk-setup(.*)");
  std::smatch command;
  std::string input;
  if (!std::regex_match(example.pipeline, command, kPipe) ||
      !printfOutput(command.str(1), &input)) {
    return false;
  }
  ProgramRun program = runProgramThroughPipe(directory, input);
  *run = {program.exitStatus, program.output};
  if (command.str(2).find_first_not_of(' ') == std::string::npos || run->status != 0) return true;
  std::string folder = makeTempDirectory();
  std::string card = folder + "/card";
  std::filesystem::create_directory(card);
  std::string line = example.line;
  size_t cd = line.find("cd ");
  line.replace(cd, line.find(' ', cd + 3) - cd, "cd " + shellQuoted(card));
  run->status = runShell(function + line, folder);
  removeDirectory(folder);
  return true;
}

// The menu's five settings lines as the program shows them for a directory.
std::vector<std::string> settingsShown(const std::string& directory) {
  static const std::regex kSetting("[1-5]: .*");
  std::vector<std::string> shown;
  for (const std::string& line : lines(runProgramThroughPipe(directory, "6\n").output)) {
    if (std::regex_match(line, kSetting)) shown.push_back(line);
  }
  return shown;
}

const std::vector<std::string>& defaultSettings() {
  static const std::vector<std::string> shown = [] {
    std::string directory = makeTempDirectory();
    std::vector<std::string> defaults = settingsShown(directory);
    removeDirectory(directory);
    return defaults;
  }();
  return shown;
}

// The menu line of a setting a result names ("base 280"), or "" for none.
std::string settingLine(const std::string& setting) {
  struct Field {
    const char* name;
    const std::string& line;
    const std::string& unit;
  };
  static const std::string kNoUnit;
  static const Field kFields[] = {
      {"base", kMenuBase, kHexadecimal},
      {"line", kMenuLine, kNoUnit},
      {"path", kMenuPath, kNoUnit},
      {"jogbox", kMenuJog, kHexadecimal},
      {"EditBits", kMenuBitPort, kHexadecimal},
  };
  size_t space = setting.find(' ');
  std::string name = setting.substr(0, space);
  std::string value = space == std::string::npos ? setting : setting.substr(space + 1);
  for (const Field& field : kFields) {
    if (name == field.name) return field.line + value + field.unit;
  }
  return "";
}

// The menu lines of the settings a result names ("saves base 280, jogbox
// 296 (...)"); "" for a setting this test does not know.
std::vector<std::string> linesSaved(const std::string& result) {
  std::vector<std::string> found;
  std::string settings = result.substr(result.find(' ') + 1);
  settings = settings.substr(0, settings.find(" ("));
  for (size_t start = 0;;) {
    size_t end = settings.find(", ", start);
    found.push_back(settingLine(settings.substr(start, end - start)));
    if (end == std::string::npos) return found;
    start = end + 2;
  }
}

// Checks an example's run against its stated result: "saves nothing" leaves
// no file, ends as the program does without a save, and leaves status 0 (a
// script's grep included); "saves <setting> <value>, ..." saves, and every
// setting not named keeps its default.
void checkResult(const std::string& result, const std::string& directory, const ExampleRun& run) {
  // A script's own check that is to fail: it fails, and the program ran as
  // for any other result.
  if (endsWith(result, ", and fails")) {
    EXPECT_NE(0, run.status) << run.output;
  } else {
    ASSERT_EQ(0, run.status) << run.output;
  }
  if (startsWith(result, "saves nothing")) {
    EXPECT_FALSE(std::filesystem::exists(directory + "/ZELK.ENV")) << "it saved a ZELK.ENV";
    std::vector<std::string> all = lines(run.output);
    std::string last = all.empty() ? "" : all.back();
    const std::string noChanges = lineOf(kNoChanges);
    EXPECT_TRUE(last == lineOf(kNotSaved) ||
                (last.size() >= noChanges.size() &&
                 last.compare(last.size() - noChanges.size(), noChanges.size(), noChanges) == 0))
        << "the output ends in \"" << last << "\"";
    return;
  }
  bool failed = std::regex_search(run.output, std::regex("(^|\n)" + kErrorStart));
  ASSERT_TRUE(hasLine(run.output, lineOf(kSaving)) && !failed &&
              std::filesystem::is_regular_file(directory + "/ZELK.ENV"))
      << "it did not save:\n"
      << run.output;
  std::vector<std::string> expected = defaultSettings();
  for (const std::string& line : linesSaved(result)) {
    ASSERT_NE("", line) << "the result names a setting this test does not know: " << result;
    for (std::string& shown : expected) {
      if (shown.compare(0, 2, line, 0, 2) == 0) shown = line;
    }
  }
  EXPECT_EQ(expected, settingsShown(directory))
      << "it saved other settings than \"" << result << "\"";
}

class DocumentTest : public testing::TestWithParam<Document> {
 protected:
  void SetUp() override {
    text = plainText(GetParam());
    ASSERT_NE("", text) << "no document at " << GetParam().path;
  }
  std::string text;
};

TEST_P(DocumentTest, TablesAgreeWithTheProgram) {
  std::vector<std::string> rows = tableRows(text);
  const std::vector<std::string>& program = programRows();
  std::vector<std::string> onlyInDocument, onlyInProgram;
  std::set_difference(rows.begin(), rows.end(), program.begin(), program.end(),
                      std::back_inserter(onlyInDocument));
  std::set_difference(program.begin(), program.end(), rows.begin(), rows.end(),
                      std::back_inserter(onlyInProgram));
  EXPECT_TRUE(onlyInDocument.empty() && onlyInProgram.empty())
      << "rows only in the document:\n"
      << joined(onlyInDocument) << "rows only in the program:\n"
      << joined(onlyInProgram);
}

TEST_P(DocumentTest, EveryExampleDoesWhatItSays) {
  std::vector<Example> all = examples(text);
  EXPECT_FALSE(all.empty());
  for (const Example& example : all) {
    SCOPED_TRACE(example.command.empty() ? "the answer file for \"" + example.result + "\""
                                         : example.command);
    if (example.result.empty()) {
      ADD_FAILURE() << "an example without its result (# saves ...)";
      continue;
    }
    // Run anywhere else, a script would make a new ZELK.ENV there.
    if (!example.command.empty() && !example.changesFolder) {
      ADD_FAILURE() << "a command that does not change to the card's folder first (cd FOLDER &&)";
    }
    std::string directory = makeTempDirectory();
    ExampleRun run;
    if (runExample(example, checkFunction(text), directory, &run)) {
      checkResult(example.result, directory, run);
    } else {
      ADD_FAILURE() << "an example of a form this test cannot run";
    }
    removeDirectory(directory);
  }
}

TEST_P(DocumentTest, HasAnExampleForEveryItem) {
  std::vector<std::string> items;
  for (const Example& example : examples(text)) items.push_back(firstItem(example));
  for (const char* item : {"1", "2", "3", "4", "5"}) {
    EXPECT_NE(items.end(), std::find(items.begin(), items.end(), item))
        << "no example for item " << item;
  }
}

// Every line by which a run tells how it went is named in each document, as
// the program prints it: a script must tell a save, a save that failed, no
// changes and changes not saved apart, and an operator what each start line
// means.
TEST_P(DocumentTest, NamesEveryOutcomeAsTheProgramPrintsIt) {
  std::string flowing = std::regex_replace(text, std::regex("[ \t\n]+"), " ");
  for (const std::string& line :
       {kCantFind, kReadOnly, kSaving, kSaveFailed, kNotSaved, kNoChanges}) {
    std::string shown = line.substr(0, line.size() - 1);
    EXPECT_NE(std::string::npos, flowing.find(shown)) << "the document does not name \""
                                                      << shown << "\"";
  }
}

// UTF-16 with its byte-order mark, as Notepad's "Unicode" writes ASCII text.
std::string utf16(const std::string& text) {
  std::string wide = "\xFF\xFE";
  for (char c : text) wide += std::string(1, c) + '\0';
  return wide;
}

// The status that a Linux document's check function gives for a run on
// input that asks for the menu lines asked: the program's own when it
// failed, as the check runs only after it.
int checkedRun(const std::string& function, const std::string& input,
               const std::vector<std::string>& asked) {
  std::string folder = makeTempDirectory();
  std::string card = folder + "/card";
  std::filesystem::create_directory(card);
  ProgramRun run = runProgram(card, input);
  int status = run.exitStatus;
  if (status == 0) {
    writeFileBytes(folder + "/out", run.output);
    std::vector<std::string> arguments = {folder + "/out"};
    arguments.insert(arguments.end(), asked.begin(), asked.end());
    status = runShell(function + "shows \"$@\"\n", folder, arguments);
  }
  removeDirectory(folder);
  return status;
}

// The check that a document gives a script, which must tell the settings
// asked for in the file from every run that ends without them: on Linux run
// here on each example that saves (it must pass) and on refused entries,
// UTF-16 answers and answers that end before the save question (it must
// fail); the Windows and DOS checks must stand in their documents.
TEST_P(DocumentTest, ItsCheckPassesOnlyWithTheSettingsAskedFor) {
  std::string name = GetParam().name;
  if (name == "Windows_README_TXT") {
    for (const char* line : {"findstr /l /c:\"CHANGES NOT SAVED-\" \"%TEMP%\\OUT.TXT\" > nul && exit /b 1",
                             "for /f \"delims=\" %%L in ('findstr /b /l /c:\"2: \" \"%TEMP%\\OUT.TXT\"') "
                             "do set \"LAST=%%L\"",
                             "if not \"%LAST%\"==\"2: Interrupt line = 7\" exit /b 1"}) {
      EXPECT_NE(std::string::npos, text.find(line)) << "no line " << line;
    }
    return;
  }
  if (name == "DOS_README_TXT") {
    for (const char* line : {"FIND \"CHANGES NOT SAVED-\" %TEMP%\\OUT.TXT > NUL",
                             "ZELKSET < %TEMP%\\QUIT.TXT > %TEMP%\\NOW.TXT",
                             "FIND \"2: Interrupt line = 7\" %TEMP%\\NOW.TXT > NUL"}) {
      EXPECT_NE(std::string::npos, text.find(line)) << "no line " << line;
    }
    return;
  }
  std::string function = checkFunction(text);
  ASSERT_NE("", function) << "no check function (shows() { ... })";
  for (const Example& example : examples(text)) {
    if (!startsWith(example.result, "saves ") || startsWith(example.result, "saves nothing")) {
      continue;
    }
    SCOPED_TRACE(example.result);
    std::string input = example.answers;
    static const std::regex kPrintf("^printf '([^']*)'");
    std::smatch format;
    if (!example.command.empty()) {
      ASSERT_TRUE(std::regex_search(example.pipeline, format, kPrintf) &&
                  printfOutput(format.str(1), &input));
    }
    EXPECT_EQ(0, checkedRun(function, input, linesSaved(example.result)));
  }
  struct Refused {
    const char* what;
    std::string input;
    std::string asked;
  };
  const Refused refused[] = {
      {"EditBits 50, refused", "5\r\n50\r\n.\r\n6\r\ny\r\n", settingLine("EditBits 50")},
      {"line 8, refused", "2\n8\n\n6\ny", settingLine("line 8")},
      {"line 7 in UTF-16", utf16("2\r\n7\r\n.\r\n6\r\ny\r\n"), settingLine("line 7")},
      {"base 280, then the input ends", "1\n280\n6\ny", settingLine("base 280")},
      {"line 7, then n", "2\n7\n\n6\nn", settingLine("line 7")},
  };
  for (const Refused& run : refused) {
    SCOPED_TRACE(run.what);
    EXPECT_NE(0, checkedRun(function, run.input, {run.asked}));
  }
}

// What a document tells a script writer besides the examples: that a
// byte-order mark is skipped, where it tells of one; how to check a
// download against SHA256SUMS with the tools of the machine that downloaded
// it; that no transcript goes into the card's folder, which the operator may
// not be allowed to write; and on DOS, every way to errorlevel 0.
TEST_P(DocumentTest, TellsScriptWritersWhatTheyNeed) {
  std::string name = GetParam().name;
  std::string flowing = std::regex_replace(text, std::regex("[ \t\n]+"), " ");
  if (flowing.find("byte-order mark") != std::string::npos) {
    EXPECT_NE(std::string::npos, flowing.find("is skipped")) << "a byte-order mark, not skipped";
  }
  std::string check = name == "Windows_README_TXT" ? "certutil -hashfile"
                      : name == "DOS_README_TXT"   ? "on the machine that downloaded them"
                                                   : "sha256sum -c --ignore-missing SHA256SUMS";
  EXPECT_NE(std::string::npos, flowing.find(check)) << "no way to check a download: " << check;
  static const std::regex kRedirect("(zelk-setup|ZELKSET) [^|#`]*[^0-9&]> *([^ `=][^ `]*)");
  for (const std::string& line : lines(text)) {
    std::smatch redirect;
    if (!std::regex_search(line, redirect, kRedirect)) continue;
    std::string target = redirect.str(2);
    EXPECT_TRUE(startsWith(target, "\"$out\"") || startsWith(target, "%TEMP%") ||
                startsWith(target, "\"%TEMP%") || target == "nul" || target == "NUL")
        << "a transcript in the card's folder: " << line;
  }
  if (name == "DOS_README_TXT") {
    EXPECT_NE(std::string::npos, flowing.find("or when its input ended before the save question"))
        << "errorlevel 0 without the input that ended early";
  }
}

// doc/changelog, installed with the .debs: its latest entry names every file
// its version ships, and its first release tells what that release is, not
// what it changed from.
TEST(Changelog, NamesEveryReleaseFileAndTellsTheFirstReleaseAsItIs) {
  std::string text = readFileBytes(SOURCE_DIR "/doc/changelog");
  std::smatch header;
  ASSERT_TRUE(std::regex_search(text, header, std::regex("^zelk-setup \\(([^)]+)\\)")));
  const std::string version = header.str(1);
  const std::string latest = text.substr(0, text.find("\n -- "));
  for (const std::string& name :
       {"zelk-setup_" + version + "_amd64.deb", "zelk-setup_" + version + "_i386.deb",
        "zelk-setup-" + version + "-linux-x86_64.tar.gz",
        "zelk-setup-" + version + "-linux-i686.tar.gz", "zelk-setup-" + version + "-win32.zip",
        "zelk-setup-" + version + "-win64.zip", std::string("ZELKSET.COM"),
        std::string("ZELKSET.ZIP"), std::string("zelkset.img")}) {
    EXPECT_NE(std::string::npos, latest.find(name)) << "the latest entry does not name " << name;
  }
  size_t firstAt = text.rfind("\nzelk-setup (");
  const std::string first = firstAt == std::string::npos ? text : text.substr(firstAt + 1);
  EXPECT_FALSE(std::regex_search(first, std::regex("\\b[Bb]efore\\b")))
      << "the first release is told by what came before it:\n"
      << first;
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentTest, testing::ValuesIn(kDocuments),
                         [](const testing::TestParamInfo<Document>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
