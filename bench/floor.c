/* The floor: the least a C program has to do to hold the benchmark's
 * dialogues (quit at once; set the jogbox port again and again, then quit
 * without saving) in a directory without a settings file. It looks for the
 * settings file with the same calls as zelk-setup, reads standard input
 * through one buffer and writes once before each wait for input. It knows
 * nothing else of the utility: any other entry, or a settings file, ends it
 * with status 2, so a changed script cannot be measured against a floor that
 * does not print the same bytes. */
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

static char in[16384];
static int inStart, inEnd, inEnded;
static char out[4096];
static int outLength;

static void flush(void) {
  if (outLength > 0) write(1, out, outLength);
  outLength = 0;
}

static void put(const char* text) {
  size_t length = strlen(text);
  memcpy(out + outLength, text, length);
  outLength += (int)length;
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

/* As the utility: ZELK.ENV, zelk.env, then a scan for any other spelling. */
static int settingsFileExists(void) {
  struct stat status;
  if (lstat("ZELK.ENV", &status) == 0 || lstat("zelk.env", &status) == 0) return 1;
  DIR* directory = opendir(".");
  if (!directory) return 0;
  int found = 0;
  struct dirent* entry;
  while ((entry = readdir(directory)))
    if (strcasecmp(entry->d_name, "ZELK.ENV") == 0) found = 1;
  closedir(directory);
  return found;
}

int main(void) {
  if (settingsFileExists()) return 2;
  put("Can't find ZELK.ENV\n");
  unsigned jogOutAddr = 0x316;
  int changed = 0;
  for (;;) {
    outLength += snprintf(out + outLength, sizeof out - outLength,
        "\nSettings for JP10 {base address} = ON ON ON OFF OFF "
        "\nSetting for JP12 {interrupt line} = OFF OFF OFF ON OFF OFF\n"
        "\n1: Base address for the ZELK48 Card = 300 hexadecimal\n"
        "2: Interrupt line = 5\n"
        "3: Default path for move files = *.*\n"
        "4: Output port for jogbox = %x hexadecimal\n"
        "5: Output port for 'EditBits' data = <not assigned>\n"
        "6: Quit\n"
        "\nNumber of item to change : ", jogOutAddr);
    long item = readHexLine();
    if (item != 4) {
      if (item < 0 || (item >= 1 && item <= 5) || item > 0xffff) return 2;
      break;
    }
    put("\nLPT1 hexadecimal address = 378\nLPT2 hexadecimal address = 278\n\n"
        "New 'PAR. PORT' address for Jogbox in hexadecimal : ");
    long entered = readHexLine();
    if (entered < 0 || entered > 0xffff) return 2;
    if (entered != (long)jogOutAddr) changed = 1;
    jogOutAddr = (unsigned)entered;
  }
  if (!changed) {
    put("NO CHANGES\n");
  } else {
    put("Save these changes on the ZELK.ENV file <y = yes, n = no> : ");
    flush();
    int key = takeByte();
    if (key < 0 || key == 'y' || key == 'Y') return 2;
    out[outLength++] = (char)key;
    put("\nCHANGES NOT SAVED-\n");
  }
  flush();
  return 0;
}
