# Cross-compiles ZELKSET.COM for MS-DOS on a 386 or later, with clang and
# ld.lld; no C library is needed (dos/ holds the start-up code and the few
# functions the program takes from one):
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake
#   cmake --build build-dos
# leaves build-dos/ZELKSET.COM, and build-dos/zelkset.img where mtools is
# installed. -m16 makes code for the processor's 16-bit real mode that still
# uses its 32-bit registers, hence the 386.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(ZELK_DOS ON)
set(ZELK_TESTS OFF)

find_program(ZELK_CLANGXX NAMES clang++ REQUIRED)
set(CMAKE_CXX_COMPILER ${ZELK_CLANGXX})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none-elf)
# The compiler's own freestanding headers (stdint.h, stdarg.h, stddef.h) and
# dos/include; no header of this machine's C or C++ library.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-fno-unwind-tables -ffunction-sections -fdata-sections -fno-pic -fno-stack-protector -fno-threadsafe-statics -nostdlibinc -nostdinc++ \
-isystem ${CMAKE_CURRENT_LIST_DIR}/../dos/include")
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_CXX_FLAGS_${config}_INIT "-Os")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -fuse-ld=lld -Wno-unused-command-line-argument")
# Nothing links without dos/, so the compiler check builds a library only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
