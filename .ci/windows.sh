#!/bin/bash
# The Windows build: zelk-setup.exe cross-compiled with MinGW-w64, its unit
# tests run under Wine, the transcript tests run against it under Wine
# through pipes, next to the native build, and the console tests run it on a
# console of its own with real key events. Installs the cross compiler and
# Wine from Debian's packages when they are missing; when they cannot be
# installed, says so and skips (exit status 0).
#
#   .ci/windows.sh          build and test (build-windows; the native side in build,
#                           the README's test build)
exec </dev/null
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64 wine wine64)
# The 64-bit loader by its own name: where Wine's 32-bit part is installed
# too, plain wine starts the 32-bit loader, which a 64-bit prefix does not
# take.
findWine64() {
  command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true
}
haveTools() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -n "$(findWine64)" ]
}

source .ci/install_packages.sh
haveTools || installPackages "${packages[@]}"
# chattr makes a folder that even root may not add files to, for a test of
# the save that rewrites in place; without it that case is skipped.
command -v chattr >/dev/null || installPackages e2fsprogs || true
if ! haveTools; then
  echo "SKIPPED: the Windows build needs ${packages[*]} (Debian packages), which could not be installed"
  exit 0
fi

# Wine in a prefix of its own, made fresh and removed at the end, quiet, and
# without the .NET and HTML engines it would offer to download.
WINELOADER="$(findWine64)"
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/zelk-wine-XXXXXX")"
export WINELOADER WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanUp() {
  wineserver -k >/dev/null 2>&1 || true  # the server of this prefix only
  rm -rf "$WINEPREFIX"
}
trap cleanUp EXIT

echo "-- starting Wine"
# One server for every run that follows, rather than one per test.
wineserver -p
if ! timeout 180 "$WINELOADER" wineboot --init >/dev/null 2>&1; then
  echo "FAILED: Wine did not start within 180 s" >&2
  exit 1
fi

echo "-- zelk-setup.exe and its unit tests"
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZELK_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CROSSCOMPILING_EMULATOR="$WINELOADER"
cmake --build build-windows -j"$(nproc)"
ctest --test-dir build-windows --output-on-failure --timeout 300

echo "-- transcript tests against zelk-setup.exe under Wine"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_WINDOWS_SETUP="$PWD/build-windows/zelk-setup.exe" -DZELK_SETUP_EMULATOR="$WINELOADER"
cmake --build build -j"$(nproc)" --target windows_program_tests
timeout 600 build/windows_program_tests --gtest_filter='-WindowsConsoleTest.*'

echo "-- console tests: zelk-setup.exe at a console of its own, with real key events"
# windows_console_driver.exe types the keys and reads the screen. Each run has
# a deadline of its own, after which what is left of it is killed by process
# id; a run that Wine ends as it starts is started once more. This deadline
# is the last resort: the prefix's server, and with it every process left, is
# ended on the way out.
timeout 300 build/windows_program_tests --gtest_filter='WindowsConsoleTest.*'
