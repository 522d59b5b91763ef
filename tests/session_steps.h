// The steps of a session played at a console, one vocabulary for every
// system's session tables (the terminal's, the Windows console's, DOSBox's,
// and tests/key_sessions.h, which they share):
//   line       types a line's characters, then Enter
//   key        one key: a character, or a key named in tests/key_names.h,
//              which says how each system's harness types it; a harness
//              fails a step with a key it cannot type
//   waitText   waits until the program has shown text, after what the last
//              wait saw
//   waitKey    as waitText, then until the program waits for a key, where
//              the system can tell; with an empty text, only the latter
//   waitLine   as waitText, then until the program reads a line, where the
//              harness tells it from a key wait (the terminal's)
// Texts end their lines in LF, as the native build prints them through a
// pipe; a harness whose screen shows CR LF compares it so.
// Each step also says what it gives the native build reading a pipe, so that
// the same table yields the dialogue that the native build prints for it:
// a line gives its text and LF; a character key gives itself; a named key
// gives nothing unless a stand-in is named (a cursor key at a key wait
// answers it as any key does).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct SessionStep {
  enum Kind { kLine, kKey, kWaitText, kWaitKey, kWaitLine };
  Kind kind;
  std::string text;         // the line, the key's name, or the text waited for
  std::string nativeInput;  // what the step gives the native build
};

inline SessionStep line(const std::string& text) {
  return {SessionStep::kLine, text, text + "\n"};
}
// A line whose keys (with the key steps before it) leave another text in it.
inline SessionStep line(const std::string& typed, const std::string& result) {
  return {SessionStep::kLine, typed, result + "\n"};
}
inline SessionStep key(const std::string& name) {
  return {SessionStep::kKey, name, name.size() == 1 ? name : ""};
}
inline SessionStep key(const std::string& name, const std::string& nativeInput) {
  return {SessionStep::kKey, name, nativeInput};
}
inline SessionStep waitText(const std::string& text) { return {SessionStep::kWaitText, text, ""}; }
inline SessionStep waitKey(const std::string& text) { return {SessionStep::kWaitKey, text, ""}; }
inline SessionStep waitLine(const std::string& text) { return {SessionStep::kWaitLine, text, ""}; }

inline bool isWait(const SessionStep& step) {
  return step.kind == SessionStep::kWaitText || step.kind == SessionStep::kWaitKey ||
         step.kind == SessionStep::kWaitLine;
}

inline std::vector<SessionStep> join(std::initializer_list<std::vector<SessionStep>> parts) {
  std::vector<SessionStep> all;
  for (const std::vector<SessionStep>& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

inline std::string nativeInput(const std::vector<SessionStep>& steps) {
  std::string input;
  for (const SessionStep& step : steps) input += step.nativeInput;
  return input;
}
