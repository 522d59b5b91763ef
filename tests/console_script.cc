#include "tests/console_script.h"

#include "console/console.h"
#include "console/input_buffer.h"
#include "tests/input_restart.h"

namespace {

std::string script;  // typed-ahead bytes first, then the rest
std::string::size_type scriptPosition = 0;
std::string::size_type typedAheadEnd = 0;
std::string output;
int beeps = 0;
bool secondCodeWaiting = false;
bool outputTerminal = false;

// Bytes given to the input buffer, less those still in it, have been taken.
std::string::size_type bytesTaken() { return scriptPosition - bufferedInputCount(); }

}  // namespace

void startConsole() {}

void scriptReset() {
  flushOutput();
  restartInput();
  script.clear();
  scriptPosition = typedAheadEnd = 0;
  output.clear();
  beeps = 0;
  secondCodeWaiting = false;
  outputTerminal = false;
}

void scriptSetOutputTerminal(bool terminal) { outputTerminal = terminal; }

void scriptInput(const std::string& bytes) { script += bytes; }

void scriptTypeAhead(const std::string& bytes) {
  script.insert(typedAheadEnd, bytes);
  typedAheadEnd += bytes.size();
}

std::string scriptOutput() {
  flushOutput();
  return output;
}

int scriptBeepCount() { return beeps; }

// One byte per call, so the buffer never runs ahead of what the dialogue took
// and the typed-ahead count stays exact.
int readInput(char* buf, int size, bool) {
  if (size < 1 || scriptPosition == script.size()) return 0;
  buf[0] = script[scriptPosition++];
  return 1;
}

void writeOutput(const char* data, int size) { output.append(data, size); }

int readSystemKey() {
  if (!keyWaiting()) output += kKeyWaitMark;
  bool secondCode = secondCodeWaiting;
  int key = takeByte();
  // As on a keyboard, the scan code behind a 0 is waiting once the 0 is read.
  secondCodeWaiting = !secondCode && key == 0;
  return key;
}

bool systemKeyWaiting() { return secondCodeWaiting || bytesTaken() < typedAheadEnd; }

bool outputIsTerminal() { return outputTerminal; }

void holdInterrupts() {}
void releaseInterrupts() {}

void startTone(int) {
  flushOutput();
  output += kBeepMark;
  ++beeps;
}

void waitMilliseconds(int) {}

void stopTone() {}
