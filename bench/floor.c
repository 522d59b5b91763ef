/* The floor: the least a C program has to do to hold the benchmark's
 * dialogues (quit at once; set the jogbox port again and again, then quit
 * without saving, or save) in a directory without a settings file, or with
 * one that holds the settings a first run shows. It is not a copy of
 * zelk-setup's ways: it reads the directory with getdents64 into a buffer of
 * its own (no opendir, which allocates one), stopping at ZELK.ENV, calls
 * nothing of the C library but the system calls' wrappers and memcpy, uses
 * no stdio and allocates nothing; it reads standard input through one buffer
 * and writes once before each wait for input. Its save is the least that
 * keeps a file whole: a new file written, synced and renamed over the name
 * found. Its texts are the tests' copy of the dialogue's
 * (tests/dialogue_texts.h), not the utility's. It knows nothing else of the
 * utility: any other entry, or a settings file with other bytes, ends it
 * with status 2, so a changed script cannot be measured against a floor
 * that does not print the same bytes. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h> /* rename */
#include <string.h>
#include <unistd.h>

#include "tests/dialogue_texts.h"

static char in[16384];
static int inStart, inEnd, inEnded;
static char out[4096];
static int outLength;

static void flush(void) {
  if (outLength > 0 && write(1, out, outLength) != outLength) _exit(2);
  outLength = 0;
}

/* A string literal, its length known at compile time. */
#define PUT(text) put(text, sizeof text - 1)

static void put(const char* text, int length) {
  memcpy(out + outLength, text, length);
  outLength += length;
}

static void putHex(unsigned value) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value % 16];
    value /= 16;
  } while (value);
  while (count > 0) out[outLength++] = digits[--count];
}

static int takeByte(void) {
  if (inStart == inEnd) {
    if (inEnded) return -1;
    int got = (int)read(0, in, sizeof in);
    if (got <= 0) {
      inEnded = 1;
      return -1;
    }
    inStart = 0;
    inEnd = got;
  }
  return (unsigned char)in[inStart++];
}

/* One line read as a hex number; -1 at the end of input, and 0x10000 for a
 * line that holds anything but hex digits. */
static long readHexLine(void) {
  flush();
  int c = takeByte();
  if (c < 0) return -1;
  long value = 0;
  for (; c >= 0 && c != '\n'; c = takeByte()) {
    if (c >= '0' && c <= '9') value = value * 16 + (c - '0');
    else if (c >= 'a' && c <= 'f') value = value * 16 + (c - 'a' + 10);
    else value = 0x10000;
    if (value > 0xffff) value = 0x10000;
  }
  return value;
}

/* ZELK.ENV in any case. */
static int isSettingsName(const char* name) {
  const char* wanted = "zelk.env";
  for (; *wanted; ++name, ++wanted) {
    char c = *name >= 'A' && *name <= 'Z' ? (char)(*name - 'A' + 'a') : *name;
    if (c != *wanted) return 0;
  }
  return *name == '\0';
}

/* One scan of the directory finds the file in whatever case it is spelled,
 * and ends at ZELK.ENV itself; an error reading the directory counts as no
 * file, as in the utility. */
static int findSettingsFile(char name[256]) {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  static char entries[4096] __attribute__((aligned(8)));
  int found = 0;
  for (;;) {
    ssize_t got = getdents64(fd, entries, sizeof entries);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      struct dirent64* entry = (struct dirent64*)(entries + at);
      if (isSettingsName(entry->d_name)) {
        memcpy(name, entry->d_name, 9);
        found = 1;
        if (memcmp(name, "ZELK.ENV", 9) == 0) break;
      }
      at += entry->d_reclen;
    }
    if (found && memcmp(name, "ZELK.ENV", 9) == 0) break;
  }
  close(fd);
  return found;
}

/* The settings file for the settings shown, the jogbox port's four digits
 * at offset 128 set before it is written. */
static char image[176];
static const char imageText[][16] = {
    "0300x=base addr", "000dx=int vect", "VGA\0=VID MODE", "*.*\0=data path",
};
static void buildImage(unsigned jogOutAddr) {
  memset(image, 0, sizeof image);
  for (int i = 0; i < 4; ++i) memcpy(image + 16 * i, imageText[i], 15);
  memcpy(image + 128, "0000x=jogout ad", 15);
  memcpy(image + 144, "0000x=bitportad", 15);
  memcpy(image + 160, "0000x=bitpolar ", 15);
  for (int i = 3; i >= 0; --i, jogOutAddr /= 16) image[128 + i] = "0123456789abcdef"[jogOutAddr % 16];
}

/* The file found must hold what a first run shows: base 300, line 5, path
 * *.* and jogbox port 316. */
static int holdsFirstSettings(const char* name) {
  char bytes[177];
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t got = read(fd, bytes, sizeof bytes);
  close(fd);
  buildImage(0x316);
  return got == 176 && memcmp(bytes, image, 176) == 0;
}

static int save(const char* name, unsigned jogOutAddr) {
  buildImage(jogOutAddr);
  int fd = open("ZELK.NEW", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  int saved = write(fd, image, 176) == 176 && fsync(fd) == 0;
  close(fd);
  return saved && rename("ZELK.NEW", name) == 0;
}

int main(void) {
  char name[256] = "ZELK.ENV";
  if (!findSettingsFile(name)) PUT(TEXT_CANT_FIND);
  else if (!holdsFirstSettings(name)) return 2;
  unsigned jogOutAddr = 0x316;
  int changed = 0;
  for (;;) {
    PUT(TEXT_JP10_HEAD "ON ON ON OFF OFF " TEXT_JP12_HEAD "OFF OFF OFF ON OFF OFF\n"
        "\n" TEXT_MENU_BASE "300" TEXT_HEXADECIMAL "\n" TEXT_MENU_LINE "5\n" TEXT_MENU_PATH
        "*.*\n" TEXT_MENU_JOG);
    putHex(jogOutAddr);
    PUT(TEXT_HEXADECIMAL "\n" TEXT_MENU_BIT_PORT TEXT_NOT_ASSIGNED "\n" TEXT_MENU_QUIT
        "\n" TEXT_ITEM_PROMPT);
    long item = readHexLine();
    if (item != 4) {
      if (item < 0 || (item >= 1 && item <= 5) || item > 0xffff) return 2;
      break;
    }
    PUT(TEXT_PRINTER_PORTS TEXT_JOGBOX_PROMPT);
    long entered = readHexLine();
    if (entered < 0 || entered > 0xffff) return 2;
    if (entered != (long)jogOutAddr) changed = 1;
    jogOutAddr = (unsigned)entered;
  }
  if (!changed) {
    PUT(TEXT_NO_CHANGES);
  } else {
    PUT(TEXT_SAVE_QUESTION);
    flush();
    int key = takeByte();
    if (key < 0) return 2;
    out[outLength++] = (char)key;
    if (key == 'y' || key == 'Y') {
      PUT("\n" TEXT_SAVING);
      flush();
      if (!save(name, jogOutAddr)) return 2;
    } else {
      PUT("\n" TEXT_NOT_SAVED);
    }
  }
  flush();
  return 0;
}
