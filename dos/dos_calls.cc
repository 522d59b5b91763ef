// The DOS and BIOS calls of dos_calls.h, for ZELKSET.COM only. The program
// is a .COM: CS, DS, ES and SS all hold its one segment, so a pointer's value
// is its offset there, and DS:DX or ES:DI reach it as they stand. DOS keeps
// every register that a call does not give a result in.
#include "dos/dos_calls.h"

namespace {

int result(uint16_t ax, bool failed) { return failed ? -static_cast<int>(ax) : ax; }

int fileCall(uint16_t ax, uint32_t bx, uint32_t cx, const void* dx) {
  bool failed;
  asm volatile("int $0x21"
               : "+a"(ax), "=@ccc"(failed)
               : "b"(bx), "c"(cx), "d"(dx)
               : "memory");
  return result(ax, failed);
}

uint16_t versionAtStart = 0;

}  // namespace

// Both handlers are entered with DS as the interrupted code had it, so they
// reach their flags through CS. Int 23h: while a save holds the break, the
// Ctrl-C is noted and DOS goes on with its call after the IRET; otherwise the
// program ends there, as DOS allows a handler to, speaker gate first shut
// (port 61h, bits 0 and 1, as stopTone does). DOS has shown the ^C itself.
// Int 24h: AL = 3 fails the call that met the error.
extern "C" {
volatile uint8_t dosBreakHeld = 0;
volatile uint8_t dosBreakSeen = 0;
void dosBreakHandler();
void dosCriticalErrorHandler();
}
asm(".text\n"
    "dosBreakHandler:\n"
    "  cmpb $0, %cs:dosBreakHeld\n"
    "  je 1f\n"
    "  movb $1, %cs:dosBreakSeen\n"
    "  iretw\n"
    "1:\n"
    "  inb $0x61, %al\n"
    "  andb $0xfc, %al\n"
    "  outb %al, $0x61\n"
    "  movw $0x4c01, %ax\n"
    "  int $0x21\n"
    "dosCriticalErrorHandler:\n"
    "  movb $3, %al\n"
    "  iretw\n");

int dosOpen(const char* name, int mode) {
  return fileCall(static_cast<uint16_t>(0x3D00 | mode), 0, 0, name);
}
int dosCreate(const char* name) { return fileCall(0x3C00, 0, 0, name); }
int dosCreateNew(const char* name, int attributes) {
  return fileCall(0x5B00, 0, static_cast<uint32_t>(attributes), name);
}
int dosRead(int handle, void* bytes, int count) {
  return fileCall(0x3F00, static_cast<uint32_t>(handle), static_cast<uint32_t>(count), bytes);
}
int dosWrite(int handle, const void* bytes, int count) {
  return fileCall(0x4000, static_cast<uint32_t>(handle), static_cast<uint32_t>(count), bytes);
}
int dosSeek(int handle, int offset) {
  uint16_t ax = 0x4200;
  uint16_t dx = static_cast<uint16_t>(offset);
  bool failed;
  asm volatile("int $0x21"
               : "+a"(ax), "+d"(dx), "=@ccc"(failed)
               : "b"(handle), "c"(0)
               : "memory");
  return result(ax, failed);
}
int dosCommit(int handle) {
  fileCall(0x0D00, 0, 0, nullptr);
  constexpr uint16_t kFirstWithCommit = 3 << 8 | 30;
  if (versionAtStart >= kFirstWithCommit) {
    return fileCall(0x6800, static_cast<uint32_t>(handle), 0, nullptr);
  }
  int copy = fileCall(0x4500, static_cast<uint32_t>(handle), 0, nullptr);
  if (copy < 0) return copy;
  return fileCall(0x3E00, static_cast<uint32_t>(copy), 0, nullptr);
}
int dosClose(int handle) { return fileCall(0x3E00, static_cast<uint32_t>(handle), 0, nullptr); }
int dosDelete(const char* name) { return fileCall(0x4100, 0, 0, name); }

int dosRename(const char* from, const char* to) {
  uint16_t ax = 0x5600;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(from), "D"(to) : "memory");
  return result(ax, failed);
}

int dosGetAttributes(const char* name) {
  uint16_t ax = 0x4300;
  uint16_t attributes = 0;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=c"(attributes), "=@ccc"(failed) : "d"(name) : "memory");
  return failed ? -static_cast<int>(ax) : attributes;
}

int dosSetAttributes(const char* name, int attributes) {
  return fileCall(0x4301, 0, static_cast<uint32_t>(attributes), name);
}

int dosFreeClusters() {
  uint16_t ax = 0x3600;
  uint16_t freeClusters = 0;
  uint16_t dx = 0;  // DL 0: the current drive; DX comes back as the drive's size
  asm volatile("int $0x21" : "+a"(ax), "=b"(freeClusters), "+d"(dx) : : "cx");
  return ax == 0xFFFF ? -1 : freeClusters;
}

int dosCurrentDrive() {
  uint16_t ax = 0x1900;
  asm volatile("int $0x21" : "+a"(ax));
  return ax & 0xFF;
}

int dosCurrentFolder(char folder[64]) {
  uint16_t ax = 0x4700;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(0), "S"(folder) : "memory");
  return failed ? -static_cast<int>(ax) : 0;
}

int dosDeviceInfo(int handle) {
  uint16_t ax = 0x4400;
  uint16_t info = 0;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=d"(info), "=@ccc"(failed) : "b"(handle));
  return failed ? -static_cast<int>(ax) : info;
}

int dosReadKey() {
  uint16_t ax = 0x0700;
  asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
  return ax & 0xFF;
}

bool biosKeyWaiting() {
  uint16_t ax = 0x0100;
  bool none;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
  return !none;
}

int biosReadKey() {
  uint16_t ax = 0;
  asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
  return ax;
}

// Some BIOSes lose BP in int 10h; BL is the colour in a graphics mode.
void biosPutChar(char c) {
  uint16_t bx;
  asm volatile("int $0x10" : "=b"(bx) : "a"(0x0F00) : "cc");  // BH: the page shown
  uint16_t ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c));
  bx = static_cast<uint16_t>((bx & 0xFF00) | 0x07);
  asm volatile("push %%bp\n\tint $0x10\n\tpop %%bp" : "+a"(ax) : "b"(bx) : "memory", "cc");
}

bool biosTakeBreakFlag() {
  uint16_t flag;
  asm volatile("push %%es\n\t"
               "movw $0x40, %%ax\n\t"
               "movw %%ax, %%es\n\t"
               "movb %%es:0x71, %%al\n\t"
               "andb $0x7f, %%es:0x71\n\t"
               "pop %%es"
               : "=a"(flag)
               :
               : "memory", "cc");
  return (flag & 0x80) != 0;
}

void dosStartUp() {
  biosTakeBreakFlag();
  uint16_t ax = 0x3000;
  asm volatile("int $0x21" : "+a"(ax) : : "bx", "cx", "cc");
  versionAtStart = static_cast<uint16_t>((ax & 0xFF) << 8 | ax >> 8);  // AL major, AH minor
  asm volatile("int $0x21" : : "a"(0x2523), "d"(&dosBreakHandler) : "memory", "cc");
  asm volatile("int $0x21" : : "a"(0x2524), "d"(&dosCriticalErrorHandler) : "memory", "cc");
}


void dosHoldBreak() {
  dosBreakSeen = 0;
  dosBreakHeld = 1;
}

bool dosReleaseBreak() {
  dosBreakHeld = 0;
  return dosBreakSeen != 0;
}

void dosExit(int status) {
  asm volatile("int $0x21" : : "a"(0x4C00 | (status & 0xFF)));
  __builtin_unreachable();
}

bool biosWait(uint32_t microseconds) {
  uint16_t ax = 0x8600;
  bool failed;
  asm volatile("int $0x15"
               : "+a"(ax), "=@ccc"(failed)
               : "c"(microseconds >> 16), "d"(microseconds & 0xFFFF)
               : "memory");
  return !failed;
}

uint32_t biosTicks() {
  uint16_t ax = 0;  // AL comes back as the midnight flag
  uint16_t high;
  uint16_t low;
  asm volatile("int $0x1a" : "+a"(ax), "=c"(high), "=d"(low) : : "cc");
  return static_cast<uint32_t>(high) << 16 | low;
}

uint8_t portIn(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void portOut(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
