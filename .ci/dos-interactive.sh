#!/bin/bash
# ZELKSET.COM in DOSBox where a redirected run cannot take it: typed at in
# DOSBox's window in an X server of its own, saving on full and read-only
# FAT floppies, run from zelkset.img as A:, the first steps of README.TXT,
# and the screenshot that README.md shows. The tests are the program
# dos_keyboard_tests (tests/dos/dos_keyboard_test.cc), which starts Xvfb,
# DOSBox and xdotool itself; this installs what they need and builds and runs
# them.
#
#   bash .ci/dos-interactive.sh [--screenshot FILE]
#
# The screenshot goes to build-dos/zelkset-dosbox.png unless FILE is given,
# and must match doc/zelkset-dosbox.png, the one README.md shows; when the
# screen changes, --screenshot doc/zelkset-dosbox.png makes that one again. As root the tools are
# installed from Debian when missing; else the tests are skipped.
source "$(dirname "$0")/start.sh"
export PATH="$PATH:/usr/sbin:/sbin"

if [ "${1:-}" = "--screenshot" ] && [ -n "${2:-}" ]; then
  ZELK_DOS_SCREENSHOT="$(realpath -m "$2")"
  export ZELK_DOS_SCREENSHOT
fi

installMissingTools "DOSBox keyboard, floppy and screenshot tests" \
  "dosbox Xvfb xdotool xwd convert compare mcopy mdir mattrib mkfs.fat fsck.fat" \
  dosbox xvfb xdotool x11-apps imagemagick mtools dosfstools || exit 0

# The builds of .ci/dos.sh; only what is out of date is built again.
cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake >/dev/null
cmake --build build-dos >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_DOS_SETUP="$PWD/build-dos/ZELKSET.COM" >/dev/null
cmake --build build -j"$(nproc)" --target dos_keyboard_tests >/dev/null
# Every step inside has a deadline of its own; this one is for the whole.
timeout 600 build/dos_keyboard_tests
