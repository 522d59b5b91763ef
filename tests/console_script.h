// The scripted console that unit tests link in place of a real one: it plays
// queued input and records what the dialogue printed.
#pragma once

#include <string>

// In the output, a beep shows as kBeepMark and every key wait (a key read
// with nothing typed ahead) as kKeyWaitMark, in the order they happened.
constexpr const char* kBeepMark = "[BEEP]";
constexpr const char* kKeyWaitMark = "[KEY]";

void scriptReset();

// Whether the dialogue is told that its output is a terminal; false after a
// reset, as for a pipe.
void scriptSetOutputTerminal(bool terminal);

// Bytes the operator types when asked: lines end with "\n"; a key read takes
// one byte, so "\0H" is a cursor key (0, then scan code 72).
void scriptInput(const std::string& bytes);

// Bytes already typed, waiting before the next prompt appears.
void scriptTypeAhead(const std::string& bytes);

std::string scriptOutput();  // everything printed since the reset
int scriptBeepCount();
