// The start of ZELKSET.COM. DOS loads a .COM at offset 0x100 of a segment
// of its own, with CS = DS = ES = SS and SP near the segment's top, and jumps
// to its first byte; it zeroes nothing. Code for -m16 addresses memory with
// 32-bit registers, so the upper half of ESP must be made zero before the
// first call.
//
// The program owns only the memory block that DOS gave it, which is less
// than the segment when memory is short; the word at offset 2 of the PSP
// (the segment's start) is the segment just past the block. Not every DOS
// puts the stack inside the block then (DOSBox leaves SP at the segment's
// top), so the start moves the stack down to the block's end where it lies
// beyond, and the BSS and the stack must then fit below that end.
//
// That code needs a 386, and on an older processor its first 32-bit
// instruction would run as something else, so the start first tells the
// processor in 8086 instructions only: an 8086 or 8088 keeps FLAGS bits 12
// to 15 set whatever is loaded there, a 286 in real mode keeps them clear,
// and a 386 takes what is loaded. The message lies close by, so that the
// jumps to it are short ones: the near form of a conditional jump (0F 8x) is
// itself 386 code. FLAGS is put back as DOS gave it either way.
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
    "  pushfw\n"
    "  pushfw\n"
    "  popw %ax\n"
    "  andw $0x0fff, %ax\n"
    "  pushw %ax\n"
    "  popfw\n"
    "  pushfw\n"
    "  popw %ax\n"
    "  andw $0xf000, %ax\n"
    "  cmpw $0xf000, %ax\n"
    "  je .Lbefore386\n"
    "  orw $0x7000, %ax\n"
    "  pushw %ax\n"
    "  popfw\n"
    "  pushfw\n"
    "  popw %ax\n"
    "  testw $0x7000, %ax\n"
    "  jz .Lbefore386\n"
    "  popfw\n"
    "  movw 2, %ax\n"
    "  movw %cs, %bx\n"
    "  subw %bx, %ax\n"
    "  cmpw $0x1000, %ax\n"
    "  jae .Lstackset\n"
    "  shlw $4, %ax\n"
    "  cmpw %ax, %sp\n"
    "  jbe .Lstackset\n"
    "  movw %ax, %sp\n"
    ".Lstackset:\n"
    "  movzwl %sp, %esp\n"
    "  calll startProgram\n"
    ".Lbefore386:\n"
    "  popfw\n"
    "  movw $1, %bx\n"
    "  movw $.Lneeds386End - .Lneeds386, %cx\n"
    "  movw $.Lneeds386, %dx\n"
    "  movb $0x40, %ah\n"
    "  int $0x21\n"
    "  movw $0x4c01, %ax\n"
    "  int $0x21\n"
    ".Lneeds386:\n"
    "  .ascii \"ZELKSET needs a 386 or later\\r\\n\"\n"
    ".Lneeds386End:\n");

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
  // short; the stack now lies inside the block, and the BSS and the stack
  // must not meet.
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
