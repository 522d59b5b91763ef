// The DOS and BIOS calls of dos_calls.h, for ZELKSET.COM only. The program
// is a .COM: CS, DS, ES and SS all hold its one segment, so a pointer's value
// is its offset there, and DS:DX or ES:DI reach it as they stand. DOS keeps
// every register that a call does not give a result in.
#include "dos/dos_calls.h"

#include <cstring>

namespace {

constexpr int kLineAreaSize = 2 + 255;  // 0Ah: the size, the count, the text and CR

int result(uint16_t ax, bool failed) { return failed ? -static_cast<int>(ax) : ax; }

int fileCall(uint16_t ax, uint32_t bx, uint32_t cx, const void* dx) {
  bool failed;
  asm volatile("int $0x21"
               : "+a"(ax), "=@ccc"(failed)
               : "b"(bx), "c"(cx), "d"(dx)
               : "memory");
  return result(ax, failed);
}

bool breakHeld = false;
uint16_t oldBreakOffset = 0;
uint16_t oldBreakSegment = 0;

}  // namespace

// DOS calls int 23h when it meets Ctrl-C or Ctrl-Break during a call; after
// an IRET it carries on with that call. Only the flag is touched, through CS,
// since DS is whatever the interrupted code had.
extern "C" {
volatile uint8_t dosBreakSeen = 0;
void dosBreakHandler();
}
asm(".text\n"
    "dosBreakHandler:\n"
    "  movb $1, %cs:dosBreakSeen\n"
    "  iretw\n");

int dosOpen(const char* name, int mode) {
  return fileCall(static_cast<uint16_t>(0x3D00 | mode), 0, 0, name);
}
int dosCreate(const char* name) { return fileCall(0x3C00, 0, 0, name); }
int dosCreateNew(const char* name) { return fileCall(0x5B00, 0, 0, name); }
int dosRead(int handle, void* bytes, int count) {
  return fileCall(0x3F00, static_cast<uint32_t>(handle), static_cast<uint32_t>(count), bytes);
}
int dosWrite(int handle, const void* bytes, int count) {
  return fileCall(0x4000, static_cast<uint32_t>(handle), static_cast<uint32_t>(count), bytes);
}
int dosCommit(int handle) { return fileCall(0x6800, static_cast<uint32_t>(handle), 0, nullptr); }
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

int dosDeviceInfo(int handle) {
  uint16_t ax = 0x4400;
  uint16_t info = 0;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=d"(info), "=@ccc"(failed) : "b"(handle));
  return failed ? -static_cast<int>(ax) : info;
}

int dosReadLine(char* text, int maxChars) {
  unsigned char area[kLineAreaSize];
  if (maxChars > kLineAreaSize - 3) maxChars = kLineAreaSize - 3;
  area[0] = static_cast<unsigned char>(maxChars + 1);  // room for the CR too
  area[1] = 0;
  asm volatile("int $0x21" : : "a"(0x0A00), "d"(area) : "memory", "cc");
  int count = area[1];
  memcpy(text, area + 2, static_cast<size_t>(count));
  return count;
}

int dosReadKey() {
  uint16_t ax = 0x0800;
  asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
  return ax & 0xFF;
}

bool dosKeyWaiting() {
  uint16_t ax = 0x0B00;
  asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
  return (ax & 0xFF) != 0;
}

void dosHoldBreak() {
  if (breakHeld) return;
  breakHeld = true;
  dosBreakSeen = 0;
  // 35h gives the vector in ES:BX; ES is the program's segment again after.
  asm volatile("push %%es\n\tint $0x21\n\tmovw %%es, %%cx\n\tpop %%es"
               : "=b"(oldBreakOffset), "=c"(oldBreakSegment)
               : "a"(0x3523)
               : "cc");
  asm volatile("int $0x21" : : "a"(0x2523), "d"(&dosBreakHandler) : "memory", "cc");
}

bool dosReleaseBreak() {
  if (!breakHeld) return false;
  breakHeld = false;
  asm volatile("push %%ds\n\tmovw %%cx, %%ds\n\tint $0x21\n\tpop %%ds"
               :
               : "a"(0x2523), "c"(oldBreakSegment), "d"(static_cast<uint32_t>(oldBreakOffset))
               : "memory", "cc");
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
