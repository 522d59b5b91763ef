// The terminal console on its own, for the pseudo-terminal tests: each letter
// of the argument is one call, made in turn, and what it gives is printed.
//   k  readKey        l  readLine
//   f  flushKeyboard  w  keyWaiting
#include "console/console.h"
#include "console/prompts.h"

int main(int argc, char** argv) {
  startConsole();
  const char* calls = argc > 1 ? argv[1] : "";
  for (const char* call = calls; *call; ++call) {
    char line[100];
    switch (*call) {
      case 'k':
        printText("key %d\n", readKey());
        break;
      case 'l':
        if (readLine(line, sizeof line)) printText("line [%s]\n", line);
        else printText("line end\n");
        break;
      case 'f':
        flushKeyboard();
        printText("flushed\n");
        break;
      case 'w':
        printText("waiting %d\n", keyWaiting() ? 1 : 0);
        break;
    }
  }
  return 0;
}
