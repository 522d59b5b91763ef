#!/bin/bash
# The Windows builds, 64-bit and 32-bit: each zelk-setup.exe cross-compiled
# with MinGW-w64, its import table checked against what Windows XP SP3
# exports, its unit tests run under Wine, the transcript tests run against it
# under Wine through pipes, next to the native build, and the console tests
# run it on a console of its own with real key events. Each build runs under
# Wine's loader of its own width, named as such, in a prefix of its own.
# Installs the cross compilers and Wine from Debian's packages when they are
# missing; a build whose tools cannot be installed is skipped with a message
# (exit status 0).
#
#   .ci/windows.sh          both builds
#   .ci/windows.sh 64       the 64-bit build (build-windows; the native side in
#                           build, the README's test build)
#   .ci/windows.sh 32       the 32-bit build (build-windows32; the native side
#                           in build-windows32-host)
source "$(dirname "$0")/start.sh"

widths=("${@:-64}")
[ $# -gt 0 ] || widths=(64 32)

# chattr makes a folder that even root may not add files to, for a test of
# the save that rewrites in place; without it that case is skipped.
command -v chattr >/dev/null || installPackages e2fsprogs || true

# Each loader by its own name: where Wine's 32-bit part is installed, plain
# wine starts the 32-bit loader, which a 64-bit prefix does not take, and
# where it is not, the 64-bit one, which runs no 32-bit program.
findLoader() {
  case "$1" in
    64) command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true ;;
    32) { [ -x /usr/lib/wine/wine ] && echo /usr/lib/wine/wine; } || true ;;
  esac
}
compilerOf() {
  case "$1" in
    64) echo x86_64-w64-mingw32-g++-posix ;;
    32) echo i686-w64-mingw32-g++-posix ;;
  esac
}
haveTools() {
  command -v "$(compilerOf "$1")" >/dev/null && [ -n "$(findLoader "$1")" ] &&
    command -v wineserver >/dev/null
}
installTools() {
  case "$1" in
    64) installPackages g++-mingw-w64-x86-64 wine wine64 ;;
    32)
      # Wine's 32-bit part is a package of the i386 architecture.
      addI386Architecture
      installPackages g++-mingw-w64-i686 wine wine32:i386
      ;;
  esac
}

# Wine's prefix of the running build, made fresh and removed at the end.
cleanUp() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true  # the server of this prefix only
    rm -rf "$WINEPREFIX"
  fi
}
trap cleanUp EXIT

testBuild() {
  local width="$1" build host toolchain
  case "$width" in
    64) build=build-windows host=build toolchain=cmake/mingw-w64-x86_64.cmake ;;
    32) build=build-windows32 host=build-windows32-host toolchain=cmake/mingw-w64-i686.cmake ;;
    *) fail "no Windows build of width $width (64 or 32)" ;;
  esac
  haveTools "$width" || installTools "$width"
  # The library that holds one run in the test of two runs that save at
  # once must be of the loader's width: for the 32-bit one, Debian's i686
  # cross compiler, which the i386 packages take too (without it that test
  # says it is skipped). Not gcc-multilib, which Debian will not install
  # beside that compiler.
  if [ "$width" = 32 ]; then command -v i686-linux-gnu-g++ >/dev/null || installPackages g++-i686-linux-gnu; fi
  if ! haveTools "$width"; then
    echo "SKIPPED: the $width-bit Windows build needs $(compilerOf "$width") and Wine's $width-bit loader (Debian packages), which could not be installed"
    return 0
  fi

  # Quiet, and without the .NET and HTML engines it would offer to download.
  WINELOADER="$(findLoader "$width")"
  WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/zelk-wine$width-XXXXXX")"
  WINEARCH=win64
  [ "$width" = 64 ] || WINEARCH=win32
  export WINELOADER WINEPREFIX WINEARCH WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

  echo "-- starting Wine ($width-bit)"
  # One server for every run that follows, rather than one per test.
  wineserver -p
  timeout 180 "$WINELOADER" wineboot --init >/dev/null 2>&1 ||
    fail "Wine ($width-bit) did not start within 180 s"

  echo "-- zelk-setup.exe ($width-bit) and its unit tests"
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZELK_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CROSSCOMPILING_EMULATOR="$WINELOADER"
  cmake --build "$build" -j"$(nproc)"
  ctest --test-dir "$build" --output-on-failure --timeout 300

  echo "-- the import table of zelk-setup.exe ($width-bit) against Windows XP SP3"
  cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELK_WINDOWS_SETUP="$PWD/$build/zelk-setup.exe" -DZELK_SETUP_EMULATOR="$WINELOADER"
  cmake --build "$host" -j"$(nproc)" --target windows_import_tests windows_program_tests
  "$host/windows_import_tests" "$build/zelk-setup.exe"

  echo "-- transcript tests against zelk-setup.exe ($width-bit) under Wine"
  timeout 600 "$host/windows_program_tests" --gtest_filter='-WindowsConsoleTest.*'

  echo "-- console tests: zelk-setup.exe ($width-bit) at a console of its own, with real key events"
  # windows_console_driver.exe types the keys and reads the screen. Each run has
  # a deadline of its own, after which what is left of it is killed by process
  # id; a run that Wine ends as it starts is started once more. This deadline
  # is the last resort: the prefix's server, and with it every process left, is
  # ended on the way out.
  timeout 300 "$host/windows_program_tests" --gtest_filter='WindowsConsoleTest.*'

  cleanUp
  unset WINEPREFIX
}

for width in "${widths[@]}"; do testBuild "$width"; done
