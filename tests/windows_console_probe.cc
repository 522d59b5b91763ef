// The Windows console on its own, for the console tests under Wine: a save's
// hold on Ctrl-C. Holds, reads a line (the test types Ctrl-C before it),
// shows the line and releases; the Ctrl-C must end the program only then.
#include "console/console.h"

int main() {
  holdInterrupts();
  printText("held\n");
  char line[100];
  if (!readLine(line, sizeof line)) line[0] = '\0';
  printText("line [%s]\n", line);
  releaseInterrupts();
  printText("not ended\n");
  return 0;
}
