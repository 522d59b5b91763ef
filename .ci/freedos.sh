#!/bin/bash
# ZELKSET.COM on a real DOS kernel: FreeDOS booted in QEMU from the boot
# floppy in shared/freedos/ beside the checkout, the program and its settings
# on a second floppy, with the power cut before each write of a save and of
# the start after it, a write-protected floppy and a nearly full one. The
# tests are the program freedos_tests (tests/dos/freedos_test.cc), which
# boots QEMU itself; this installs what it needs (qemu-system-x86, mtools and
# dosfstools, from Debian's packages, when they are missing and this runs as
# root) and builds and runs it. Without the boot floppy or the tools it says
# so and skips (exit status 0).
source "$(dirname "$0")/start.sh"
export PATH="$PATH:/usr/sbin:/sbin"

floppy=../shared/freedos/freedos722.img
[ -f "$floppy" ] || skip "the FreeDOS tests need the boot floppy $floppy (shared/ beside the checkout)"

installMissingTools "the FreeDOS tests" "qemu-system-i386 mcopy mkfs.fat fsck.fat" \
  qemu-system-x86 mtools dosfstools || exit 0

echo "-- ZELKSET.COM"
# The README's command, as it stands there.
cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake && cmake --build build-dos

echo "-- ZELKSET.COM on FreeDOS in QEMU"
# The test program is native, built in the README's test build; each boot in
# it has a deadline of its own, and this one is for the whole.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_DOS_SETUP="$PWD/build-dos/ZELKSET.COM" >/dev/null
cmake --build build -j"$(nproc)" --target freedos_tests >/dev/null
timeout 900 build/freedos_tests
