# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Where Wine is installed, it runs the test programs (ctest) and the test
# discovery.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELK_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model
# of this compiler lacks. The program itself starts no thread.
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

# The 64-bit loader by its own name: where Wine's 32-bit part is installed too,
# plain wine starts the 32-bit loader.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELK_WINE NAMES wine64 wine PATHS /usr/lib/wine)
  if(ZELK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_WINE})
  endif()
endif()
