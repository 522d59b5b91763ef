// The console on a POSIX system. Standard input is either a terminal or not
// (a pipe or a file), decided once at start-up, and the two are kept apart:
//  - a terminal reads lines in its own canonical mode with echo, and keys in
//    non-canonical mode without echo; whatever mode it was found in comes back
//    at the end, on a fatal signal and while the program is stopped;
//  - a pipe or a file is one byte stream for lines and keys, and nothing in it
//    ever counts as typed ahead; its end is the end of both.
// At a terminal, Ctrl-D ends the lines but not the keyboard: the save question
// still waits for a key. Only a hangup or a read error ends the keys too.
#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/console.h"
#include "console/input_buffer.h"
#include "console/linux_io.h"
#include "console/terminal_keys.h"

namespace {

enum class TerminalMode { kAsFound, kLine, kKey };

bool inputIsTerminal = false;
bool outputToTerminal = false;
struct termios foundMode;
TerminalMode currentMode = TerminalMode::kAsFound;

void enterMode(TerminalMode mode) {
  if (currentMode == mode) return;
  struct termios wanted = foundMode;
  if (mode == TerminalMode::kKey) {
    wanted = singleKeyMode(foundMode);
  } else {
    // Ctrl-C, Ctrl-\ and Ctrl-Z work in both modes.
    wanted.c_lflag |= ISIG | ICANON | ECHO | ECHOE | ECHOK;
    wanted.c_iflag |= ICRNL;
  }
  currentMode = mode;
  applyTerminalMode(wanted);
}

// After an empty read at a line prompt, whether it was Ctrl-D, which leaves
// the terminal as it was: a hangup shows on it, and the end of the lines is
// then the end of the keys.
bool keyboardRemains() {
  if (!inputIsTerminal || currentMode != TerminalMode::kLine) return false;
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  while (poll(&input, 1, 0) < 0 && errno == EINTR) {
  }
  return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

}  // namespace

void startConsole() {
  inputIsTerminal = startLinuxConsole(&foundMode);
  outputToTerminal = isatty(STDOUT_FILENO);
}

// A terminal reads a line in its line mode; Ctrl-D there ends the lines
// only, and the save question still waits for a key.
int readInput(char* buf, int size, bool forLine) {
  if (inputIsTerminal && forLine) enterMode(TerminalMode::kLine);
  int got = readStandardInput(buf, size);
  if (got == 0 && keyboardRemains()) return kLinesEnded;
  return got;
}

void writeOutput(const char* data, int size) { writeStandardOutput(data, size); }

int readSystemKey() {
  if (!inputIsTerminal) return takeByte();
  enterMode(TerminalMode::kKey);
  return takeTerminalKey(inputArrivesWithin);
}

bool systemKeyWaiting() {
  if (!inputIsTerminal) return false;
  // So that keys typed on an unfinished line count; a terminal that hung up
  // is left as it is.
  if (!inputEndReached()) enterMode(TerminalMode::kKey);
  return terminalKeyWaiting(inputArrivesWithin);
}

bool outputIsTerminal() { return outputToTerminal; }
