#!/bin/bash
# The DOS build: ZELKSET.COM and its floppy image zelkset.img made with
# clang, ld.lld and mtools, its release files checked, then the transcript
# tests run against ZELKSET.COM in a headless DOSBox next to the native
# build, and its save with the power cut at each of its writes to a floppy
# image (the first steps of README.TXT are among the DOSBox tests of
# .ci/dos-interactive.sh). Installs
# dosbox, mtools and dosfstools from Debian's packages when they are missing
# and this runs as root; when they cannot be installed, says so and skips
# (exit status 0).
#
#   .ci/dos.sh          build and test (build-dos; the native side in build, the
#                       README's test build)
source "$(dirname "$0")/start.sh"

packages=(dosbox mtools dosfstools)
haveTools() {
  command -v dosbox >/dev/null && command -v mformat >/dev/null && command -v mcopy >/dev/null &&
    { command -v mkfs.fat >/dev/null || [ -x /sbin/mkfs.fat ]; }
}

haveTools || installPackages "${packages[@]}"
haveTools || skip "the DOS tests need ${packages[*]} (Debian packages), which could not be installed"

echo "-- ZELKSET.COM and zelkset.img"
# The README's command, as it stands there.
cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake && cmake --build build-dos
test -s build-dos/ZELKSET.COM
test -s build-dos/zelkset.img

# The tests of the DOS build's files are native programs (GoogleTest), built
# in the README's test build, where the native program they compare with
# already is.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_DOS_SETUP="$PWD/build-dos/ZELKSET.COM" -DZELK_DOS_BUILD="$PWD/build-dos"
cmake --build build -j"$(nproc)" --target dos_package_tests dos_program_tests \
  dos_power_cut_tests

echo "-- ZELKSET.ZIP, the floppy's files and SHA256SUMS"
build/dos_package_tests

echo "-- transcript tests against ZELKSET.COM in DOSBox"
# Every DOSBox start has a deadline of its own (tests/dos/run_dosbox.sh).
timeout 600 build/dos_program_tests

echo "-- the save with the power cut at each of its writes, in DOSBox"
timeout 900 build/dos_power_cut_tests
