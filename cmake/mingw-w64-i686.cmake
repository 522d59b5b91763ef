# Cross-compiles for 32-bit Windows, XP and later, with Debian's MinGW-w64
# compilers:
#   cmake -S . -B build-windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Where Wine's 32-bit part is installed, it runs the test programs (ctest)
# and the test discovery.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZELK_MINGW_PREFIX i686-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model
# of this compiler lacks. The program itself starts no thread, and must not
# need the thread library's locks either (a static local with a guard does):
# that library calls what XP lacks.
set(CMAKE_C_COMPILER ${ZELK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELK_MINGW_PREFIX}-windres)
# No link time in the program's header, so that the same sources give the
# same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,--no-insert-timestamp)

# Headers and libraries come from the cross environment only; programs that
# run during the build come from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The 32-bit loader by its own name: plain wine may be a script that starts
# the 64-bit loader where the 32-bit one is missing, which runs no 32-bit
# program.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELK_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(ZELK_WINE32 NAMES wine)
  if(ZELK_WINE32)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_WINE32})
  endif()
endif()
