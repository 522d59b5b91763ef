# What the MinGW-w64 toolchain files share; each sets ZELK_MINGW_PREFIX (the
# compilers' prefix) and ZELK_WINE_NAMES (Wine's loader of the programs'
# width) first, then includes this.
set(CMAKE_SYSTEM_NAME Windows)

# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model
# of these compilers lacks. The program itself starts no thread, and must not
# need the thread library's locks either (a static local with a guard does):
# that library calls what Windows XP lacks.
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

# Where Wine is installed, it runs the test programs (ctest) and the test
# discovery, with the loader of their width by its own name: where Wine's
# 32-bit part is installed, plain wine starts the 32-bit loader, which a
# 64-bit prefix does not take, and where it is not, it may start the 64-bit
# one, which runs no 32-bit program. Debian keeps both in /usr/lib/wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELK_WINE NAMES ${ZELK_WINE_NAMES} PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(ZELK_WINE NAMES ${ZELK_WINE_NAMES} wine)
  if(ZELK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_WINE})
  endif()
endif()
