# Cross-compiles for 32-bit Windows, XP SP3 and later, with Debian's MinGW-w64
# compilers:
#   cmake -S . -B build-windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Where Wine's 32-bit loader is installed, it runs the test programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZELK_MINGW_PREFIX i686-w64-mingw32)
set(ZELK_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
