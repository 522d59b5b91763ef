// The sessions about keys that the consoles of several systems play alike,
// one table for the terminal's, the Windows console's and DOSBox's tests:
// each must give the dialogue, the exit status and the settings file that
// the native build gives through a pipe for the same steps, and where the
// harness reads the screen (the terminal's, the Windows console's), show
// that dialogue with each line's echo behind its prompt and nothing more. A
// session runs on the systems that its column names, those whose console
// takes its keys as it says: in a line, a terminal's and a Windows console's
// own line input take a key as their own (a terminal echoes it and keeps its
// bytes), so a key ignored in a line is DOS's alone. The keys are named in
// tests/key_names.h. A line is typed only once its prompt is waited for, so
// that its echo comes behind the prompt.
#pragma once

#include <string>
#include <vector>

#include "tests/screens.h"
#include "tests/session_steps.h"

enum KeySystem : unsigned {
  kTerminal = 1,
  kWindowsConsole = 2,
  kDosKeyboard = 4,
  kEverySystem = kTerminal | kWindowsConsole | kDosKeyboard,
};

struct KeySession {
  const char* what;
  unsigned systems;         // the KeySystem bits
  const char* startScript;  // ZELK.ENV at the start is what the native build
                            // saves for this input; nullptr: none
  std::vector<SessionStep> steps;
};

// The jogbox port at 378, away from base + 16.
inline const char* const kJogboxAt378Script = "4\n378\n6\ny";

inline const std::vector<KeySession>& keySessions() {
  // A new base address of 310, then quit: at the save question.
  static const std::vector<SessionStep> toSaveQuestion = {
      waitLine(kItemPromptText), line("1"), waitLine(kBasePrompt), line("310"), waitKey(kHitAnyKey),
      key("x"), waitLine(kItemPromptText), line("6"), waitKey(kSaveQuestion)};
  static const std::vector<KeySession> sessions = {
      // A named key at a key wait is one key: both of its codes are taken,
      // and nothing of it is left for what follows.
      {"F1 answers a key wait",
       kEverySystem,
       nullptr,
       {waitLine(kItemPromptText), line("1"), waitLine(kBasePrompt), line("310"),
        waitKey(kHitAnyKey), key("F1", "k"), waitLine(kItemPromptText), line("6"),
        waitKey(kSaveQuestion), key("n")}},
      {"line 6, then Up at the first key wait: one key, nothing left for the second",
       kEverySystem,
       nullptr,
       {waitLine(kItemPromptText), line("2"), waitLine(kLinePrompt.substr(1)), line("6"),
        waitKey(kHitAnyKey), key("Up", "k"), waitKey(kHitAnyKey), key("x"),
        waitLine(kItemPromptText), line("6"), waitKey(kSaveQuestion), key("n")}},
      {"Backspace while typing a value, then save",
       kEverySystem,
       nullptr,
       {waitLine(kItemPromptText), line("1"), waitLine(kBasePrompt), key("3", ""), key("1", ""),
        key("Backspace"), line("20", "320"), waitKey(kHitAnyKey), key("x"),
        waitLine(kItemPromptText), line("6"), waitKey(kSaveQuestion), key("y")}},
      // Typed while the program is busy: dropped before the key wait.
      {"a cursor key typed ahead of a key wait is dropped",
       kWindowsConsole,
       nullptr,
       {waitLine(kItemPromptText), line("2"), waitLine(kLinePrompt.substr(1)), line("6"),
        key("Up"), waitKey(kHitAnyKey), key("x"), waitKey(kHitAnyKey), key("z"),
        waitLine(kItemPromptText), line("6"), waitKey(kSaveQuestion), key("n")}},
      // Alt with y is no yes, nor a key of the answer: the answer is as
      // when input ends there.
      {"Alt+y is no yes", kWindowsConsole, nullptr, join({toSaveQuestion, {key("Alt-y")}})},
      {"Alt+Y is no yes", kWindowsConsole, nullptr, join({toSaveQuestion, {key("Alt-Y")}})},
      // At a terminal these keys are the line's own: Ctrl-Z stops the job,
      // and F1 and Escape are bytes of the line.
      {"Ctrl-Z and Enter at the item prompt",
       kDosKeyboard,
       nullptr,
       {waitLine(kItemPromptText), key("Ctrl-Z", ""), key("Enter", "")}},
      {"F1 in a line is ignored",
       kDosKeyboard,
       kJogboxAt378Script,
       {waitLine(kItemPromptText), key("F1", ""), line("4"), waitLine(kJogboxPrompt),
        key("F1", ""), line("3bc"), waitLine(kItemPromptText), line("6"),
        waitKey(kSaveQuestion), key("y")}},
      {"Backspace and Escape in a line",
       kDosKeyboard,
       kJogboxAt378Script,
       {waitLine(kItemPromptText), key("9", ""), key("Escape", ""), line("1"),
        waitLine(kBasePrompt), key("3", ""), key("1", ""), key("Backspace", ""),
        line("20", "320"), waitKey(kHitAnyKey), key("k"), waitLine(kItemPromptText), line("6"),
        waitKey(kSaveQuestion), key("y")}},
  };
  return sessions;
}

// What a console shows of a session whose native dialogue is dialogue: the
// dialogue, with each line's echo behind the wait before it.
inline std::string consoleScreen(const std::string& dialogue,
                                 const std::vector<SessionStep>& steps) {
  std::string screen;
  std::string::size_type at = 0;
  for (const SessionStep& step : steps) {
    if (isWait(step)) {
      std::string::size_type found = dialogue.find(step.text, at);
      if (found == std::string::npos) break;
      screen += dialogue.substr(at, found + step.text.size() - at);
      at = found + step.text.size();
    } else if (step.kind == SessionStep::kLine) {
      screen += step.nativeInput;
    }
  }
  return screen + dialogue.substr(at);
}
