// A typed line edited over single keys, for a console whose system reads the
// keyboard a key at a time and has no line input that would do (the DOS
// console): the console gives the keys and shows the echo, and the editing is
// done here.
#pragma once

// Reads one line through nextKey, which waits for a key and gives its code,
// or 0 for a key without a character, whose scan code it has read too; shows
// what is typed through echo. Printable characters are taken up to the
// line's room (size - 1, at most kLineSize - 1), Backspace erases the last
// one, Escape the whole line, Enter ends it; other control keys and keys
// without a character do nothing. A Ctrl-Z first in the line, then Enter, is
// how the operator ends the lines: 0. Otherwise the line with an LF behind
// it, as the shared input reads lines, and its length with the LF.
int editLine(char* buf, int size, int (*nextKey)(), void (*echo)(const char* text));
