// The start of ZELKSET.COM. DOS loads a .COM at offset 0x100 of a segment
// of its own, with CS = DS = ES = SS and SP near the segment's top, and jumps
// to its first byte; it zeroes nothing. Code for -m16 addresses memory with
// 32-bit registers, so the upper half of ESP must be made zero before the
// first call.
#include <cstdint>

#include "dos/dos_calls.h"

int main();

extern "C" {
extern char __bss_start[];
extern char __bss_end[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
[[noreturn]] void startProgram();
}

asm(".section .text.start,\"ax\",@progbits\n"
    ".globl _start\n"
    "_start:\n"
    "  cld\n"
    "  movzwl %sp, %esp\n"
    "  calll startProgram\n");

namespace {

// Room the stack needs above the BSS: the deepest call chain with its line
// buffers takes well under a kilobyte.
constexpr uint32_t kStackRoom = 4096;
constexpr int kNoMemoryStatus = 8;

}  // namespace

extern "C" void startProgram() {
  uint32_t stackPointer;
  asm volatile("movl %%esp, %0" : "=r"(stackPointer));
  // DOS gives a .COM the whole segment when it can, but less when memory is
  // short; the BSS and the stack must not meet.
  if (stackPointer < reinterpret_cast<uint32_t>(__bss_end) + kStackRoom) {
    static const char kMessage[] = "Not enough memory\r\n";
    dosWrite(1, kMessage, sizeof kMessage - 1);
    dosExit(kNoMemoryStatus);
  }
  for (char* p = __bss_start; p < __bss_end; ++p) *p = 0;
  for (void (**constructor)() = __init_array_start; constructor < __init_array_end; ++constructor) {
    (*constructor)();
  }
  dosExit(main());
}
