// The console for a terminal on a serial line, read a key at a time, on
// Linux. Standard input and output are the line (as a getty gives them);
// from the start to the end its terminal is in single-key mode, with no echo
// and no line input of the system's: lines are edited here over single keys
// (console/line_editor.h), their echo sent back down the line, and a cursor
// or function key's sequence is decoded as at any terminal
// (console/terminal_keys.h). The line's own signal keys stay signals, and the
// mode it was found in comes back at the end, on a fatal signal and while
// the program is stopped (console/linux_io.h). A pipe or a file for standard
// input is one byte stream for lines and keys, as on any Linux console.
// A hangup ends the lines and the keys; an unfinished line is dropped.
#include <unistd.h>

#include <cstring>

#include "console/console.h"
#include "console/input_buffer.h"
#include "console/line_editor.h"
#include "console/linux_io.h"
#include "console/terminal_keys.h"

namespace {

// What a terminal's Backspace key sends, unless it is set to send Ctrl-H.
constexpr int kRubout = 127;
constexpr int kCtrlH = 8;
constexpr int kEnter = 13;

bool lineIsTerminal = false;
bool lineHungUp = false;

void echo(const char* text) { writeStandardOutput(text, static_cast<int>(strlen(text))); }

// A byte straight from the line, for the line editor: the input buffer is
// what its line is being read into. -1 once the line has hung up.
int lineByte() {
  unsigned char byte;
  if (lineHungUp || readStandardInput(reinterpret_cast<char*>(&byte), 1) != 1) {
    lineHungUp = true;
    return -1;
  }
  return byte;
}

int trailingLineByte() { return inputArrivesWithin(kEscapeTrailMs) ? lineByte() : -1; }

// A key for the line editor: a cursor or function key gives 0, its bytes
// read; either Backspace is Backspace; a hangup ends the line.
int readLineKey() {
  int key = lineByte();
  if (key < 0) return kEnter;
  if (key == kRubout) return kCtrlH;
  if (key != kEscapeKey) return key;
  return scanCodeAfterEscape(trailingLineByte) == 0 ? kEscapeKey : 0;
}

}  // namespace

void startConsole() {
  struct termios found;
  lineIsTerminal = startLinuxConsole(&found);
  if (lineIsTerminal) applyTerminalMode(singleKeyMode(found));
}

// A Ctrl-Z first in a line, then Enter, ends the lines only, where the
// line's terminal does not take Ctrl-Z for a stop.
int readInput(char* buf, int size, bool forLine) {
  if (!lineIsTerminal || !forLine) return readStandardInput(buf, size);
  int length = editLine(buf, size, readLineKey, echo);
  if (lineHungUp) return 0;
  return length == 0 ? kLinesEnded : length;
}

void writeOutput(const char* data, int size) { writeStandardOutput(data, size); }

int readSystemKey() { return lineIsTerminal ? takeTerminalKey(inputArrivesWithin) : takeByte(); }

bool systemKeyWaiting() { return lineIsTerminal && terminalKeyWaiting(inputArrivesWithin); }

bool outputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }
