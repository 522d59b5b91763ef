# Cross-compiles for 32-bit PCs under Linux with Debian's i686 cross compiler
# (g++-i686-linux-gnu), for the i386 .deb and the i686 tarball:
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
# The compiler's baseline, and so the programs', is the i686: a Pentium Pro
# or a later processor. The .deb's program runs here too, with the i386 C
# library (libc6:i386); the tarball's needs none.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZELK_CROSS_PREFIX i686-linux-gnu)
set(CMAKE_C_COMPILER ${ZELK_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${ZELK_CROSS_PREFIX}-g++)
set(CMAKE_STRIP ${ZELK_CROSS_PREFIX}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELK_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The architecture of the .deb, which cpack would otherwise take from this
# machine's dpkg.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
