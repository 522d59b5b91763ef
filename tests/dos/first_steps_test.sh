#!/bin/bash
# The first steps of the DOS README.TXT, as the technician types them, in
# DOSBox with the floppy that the build makes as A: and an empty C:: the
# folder made, the program copied into it from the floppy, then run there
# with the README's first answer file (BASE.TXT). The settings file it saves
# must be the one the native program saves for the same file.
#
#   tests/dos/first_steps_test.sh BUILD_DIR NATIVE_PROGRAM
set -euo pipefail

build="$(realpath "$1")"
native="$(realpath "$2")"
here="$(dirname "$(realpath "$0")")"
work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-first-steps-XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

readme="$(tr -d '\r' <"$build/README.TXT")"
# The commands after each prompt of the first steps, in order.
mapfile -t steps < <(printf '%s\n' "$readme" | sed -n 's/^    [A-Z]:\\[A-Z\\]*> //p' | head -n 5)
[ "${steps[*]}" = 'MD C:\ZELK COPY A:\ZELKSET.COM C:\ZELK\ C: CD \ZELK ZELKSET' ] ||
  fail "the first steps are now: ${steps[*]}"
# BASE.TXT as the README gives it, with the CR LF line ends of a DOS editor.
printf '%s\n' "$readme" |
  awk '/^    BASE\.TXT saves/ { on = 1; next } on && /^        / { sub(/^ +/, ""); printf "%s\r\n", $0; next } { on = 0 }' \
  >"$work/BASE.TXT"
[ -s "$work/BASE.TXT" ] || fail "README.TXT has no BASE.TXT"

mkdir "$work/c" "$work/linux"
cp "$build/zelkset.img" "$work/c/FLOPPY.IMG"
cp "$work/BASE.TXT" "$work/c/BASE.TXT"
# From A:, as the README starts; the last step runs with the answer file,
# which is first copied to where the README's scripting runs it.
"$here/run_dosbox.sh" "$work/c" 'IMGMOUNT A C:\FLOPPY.IMG -t floppy' 'A:' \
  "${steps[0]}" "${steps[1]}" 'COPY C:\BASE.TXT C:\ZELK\' "${steps[2]}" "${steps[3]}" \
  "${steps[4]} < BASE.TXT > OUT.TXT"

cmp -s "$work/c/ZELK/ZELKSET.COM" "$build/ZELKSET.COM" || fail "C:\\ZELK\\ZELKSET.COM is not the program"
[ "$(tr -d ' \r\n' <"$work/c/ERRLEVEL.TXT")" = 0 ] || fail "errorlevel $(cat "$work/c/ERRLEVEL.TXT")"
tr -d '\r' <"$work/c/ZELK/OUT.TXT" | grep -qx 'Saving new ZELK.ENV file-' || fail "no save in OUT.TXT"
(cd "$work/linux" && "$native" <"$work/BASE.TXT" >/dev/null)
cmp -s "$work/c/ZELK/ZELK.ENV" "$work/linux/ZELK.ENV" ||
  fail "C:\\ZELK\\ZELK.ENV differs from the native program's"
echo "the first steps of README.TXT work in DOSBox"
