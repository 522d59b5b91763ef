/*
 * Turns single keys into a finished line in one loop: buf holds the characters taken so far, count
 * their number, and every change is echoed at once, so that the screen and buf stay in step.
 */
#include "console/line_editor.h"

#include "console/console.h"

namespace {

constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kDelete = 127;

// What a character in the line takes on the screen: a Ctrl-Z shows as ^Z.
int echoWidth(char c) { return c == kCtrlZ ? 2 : 1; }

void eraseLast(const char* buf, int* count, void (*echo)(const char* text)) {
  --*count;
  // buf[*count] still holds the erased character, whose width says how many columns to blank: two
  // for ^Z.
  for (int i = 0; i < echoWidth(buf[*count]); ++i) echo("\b \b");
}

}  // namespace

int editLine(char* buf, int size, int (*nextKey)(), void (*echo)(const char* text)) {
  // One place stays free for the LF.
  int maxChars = size - 1 < kLineSize - 1 ? size - 1 : kLineSize - 1;
  int count = 0;
  for (;;) {
    int key = nextKey();
    if (key == kEnter) break;
    if (key == kBackspace) {
      if (count > 0) eraseLast(buf, &count, echo);
    } else if (key == kEscape) {
      while (count > 0) eraseLast(buf, &count, echo);
    } else if (count < maxChars &&
               ((key >= ' ' && key != kDelete) || (key == kCtrlZ && count == 0))) {
      buf[count++] = static_cast<char>(key);
      const char typed[2] = {static_cast<char>(key), '\0'};
      echo(key == kCtrlZ ? "^Z" : typed);
    }
  }
  echo("\r\n");
  if (count > 0 && buf[0] == kCtrlZ) return 0;
  buf[count] = '\n';
  return count + 1;
}
