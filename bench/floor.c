/* The floor: the least a C program has to do to hold the benchmark's
 * dialogues (quit at once; set the jogbox port again and again, then quit
 * without saving) in a directory without a settings file. It is not a copy
 * of zelk-setup's ways: it reads the directory with getdents64 into a buffer
 * of its own (no opendir, which allocates one), calls nothing of the C
 * library but the system calls' wrappers and memcpy, uses no stdio and
 * allocates nothing; it reads standard input through one buffer and writes
 * once before each wait for input. It knows nothing else of the utility: any
 * other entry, or a settings file, ends it with status 2, so a changed script
 * cannot be measured against a floor that does not print the same bytes. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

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

/* One scan of the directory finds the file in whatever case it is spelled;
 * an error reading the directory counts as no file, as in the utility. */
static int settingsFileExists(void) {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  static char entries[4096] __attribute__((aligned(8)));
  int found = 0;
  for (;;) {
    ssize_t got = getdents64(fd, entries, sizeof entries);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      struct dirent64* entry = (struct dirent64*)(entries + at);
      if (isSettingsName(entry->d_name)) found = 1;
      at += entry->d_reclen;
    }
  }
  close(fd);
  return found;
}

int main(void) {
  if (settingsFileExists()) return 2;
  PUT("Can't find ZELK.ENV\n");
  unsigned jogOutAddr = 0x316;
  int changed = 0;
  for (;;) {
    PUT("\nSettings for JP10 {base address} = ON ON ON OFF OFF "
        "\nSetting for JP12 {interrupt line} = OFF OFF OFF ON OFF OFF\n"
        "\n1: Base address for the ZELK48 Card = 300 hexadecimal\n"
        "2: Interrupt line = 5\n"
        "3: Default path for move files = *.*\n"
        "4: Output port for jogbox = ");
    putHex(jogOutAddr);
    PUT(" hexadecimal\n"
        "5: Output port for 'EditBits' data = <not assigned>\n"
        "6: Quit\n"
        "\nNumber of item to change : ");
    long item = readHexLine();
    if (item != 4) {
      if (item < 0 || (item >= 1 && item <= 5) || item > 0xffff) return 2;
      break;
    }
    PUT("\nLPT1 hexadecimal address = 378\nLPT2 hexadecimal address = 278\n\n"
        "New 'PAR. PORT' address for Jogbox in hexadecimal : ");
    long entered = readHexLine();
    if (entered < 0 || entered > 0xffff) return 2;
    if (entered != (long)jogOutAddr) changed = 1;
    jogOutAddr = (unsigned)entered;
  }
  if (!changed) {
    PUT("NO CHANGES\n");
  } else {
    PUT("Save these changes on the ZELK.ENV file <y = yes, n = no> : ");
    flush();
    int key = takeByte();
    if (key < 0 || key == 'y' || key == 'Y') return 2;
    out[outLength++] = (char)key;
    PUT("\nCHANGES NOT SAVED-\n");
  }
  flush();
  return 0;
}
