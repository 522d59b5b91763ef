#!/bin/bash
# The DOS build's release files: ZELKSET.ZIP unpacked and checked as a FreeDOS
# package (its names, their compression, the LSM's fields, the program in it
# the one built), the floppy carrying the same files, and SHA256SUMS.
#
#   tests/dos/package_test.sh BUILD_DIR VERSION
set -euo pipefail

build="$(realpath "$1")"
version="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-dos-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

zip="$build/ZELKSET.ZIP"
[ -f "$zip" ] || { echo "FAILED: no $zip" >&2; exit 1; }

# The central directory's entries: the compression method and the name of
# each, read from the bytes, so that no unzip program is needed.
entries() {
  od -An -v -tu1 "$1" | tr -s ' \n' '\n\n' | sed '/^$/d' >"$work/bytes"
  awk '
    { b[NR - 1] = $1 }
    END {
      for (i = 0; i + 46 <= NR; ++i) {
        if (b[i] != 80 || b[i+1] != 75 || b[i+2] != 1 || b[i+3] != 2) continue
        method = b[i+10] + 256 * b[i+11]
        length_ = b[i+28] + 256 * b[i+29]
        name = ""
        for (k = 0; k < length_; ++k) name = name sprintf("%c", b[i + 46 + k])
        print method, name
        i += 45 + length_
      }
    }' "$work/bytes"
}
entries "$zip" >"$work/entries"
names="$(awk '{print $2}' "$work/entries" | LC_ALL=C sort | tr '\n' ' ')"
[ "$names" = "APPINFO/ZELKSET.LSM BIN/ZELKSET.COM DOC/ZELKSET/README.TXT " ] ||
  fail "ZELKSET.ZIP holds $names"
while read -r method name; do
  [ "$method" -eq 8 ] || fail "$name is stored with method $method, not deflated (8)"
  # Every part of the path a DOS name: 1 to 8 upper-case characters, and an
  # extension of at most 3.
  IFS=/ read -ra parts <<<"$name"
  for part in "${parts[@]}"; do
    [[ "$part" =~ ^[A-Z0-9_$~!#%\&-]{1,8}(\.[A-Z0-9_$~!#%\&-]{1,3})?$ ]] ||
      fail "$name: \"$part\" is no upper-case 8.3 name"
  done
done <"$work/entries"

mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
cmp -s "$work/zip/BIN/ZELKSET.COM" "$build/ZELKSET.COM" ||
  fail "BIN/ZELKSET.COM is not the ZELKSET.COM built"
cmp -s "$work/zip/DOC/ZELKSET/README.TXT" "$build/README.TXT" ||
  fail "DOC/ZELKSET/README.TXT is not the README.TXT built"
grep -q "ZELKSET.COM $version " "$build/README.TXT" || fail "README.TXT names no version $version"

lsm="$work/zip/APPINFO/ZELKSET.LSM"
if [ -f "$lsm" ]; then
  [ "$(grep -c $'\r$' "$lsm")" -eq "$(wc -l <"$lsm")" ] || fail "ZELKSET.LSM has lines without CR LF"
  tr -d '\r' <"$lsm" >"$work/lsm"
  [ "$(head -n 1 "$work/lsm")" = Begin3 ] || fail "ZELKSET.LSM does not begin with Begin3"
  [ "$(tail -n 1 "$work/lsm")" = End ] || fail "ZELKSET.LSM does not end with End"
  value() { sed -n "s/^$1: *//p" "$work/lsm"; }
  [ "$(value Title)" = ZELKSET ] || fail "Title is \"$(value Title)\""
  [ "$(value Version)" = "$version" ] || fail "Version is \"$(value Version)\", not $version"
  [[ "$(value Entered-date)" =~ ^20[0-9][0-9]-[01][0-9]-[0-3][0-9]$ ]] ||
    fail "Entered-date is \"$(value Entered-date)\""
  [ "$(value Platforms)" = DOS ] || fail "Platforms is \"$(value Platforms)\""
  for field in Description Keywords Author Maintained-by Copying-policy; do
    [ -n "$(value "$field")" ] || fail "ZELKSET.LSM has no $field"
  done
else
  fail "no APPINFO/ZELKSET.LSM"
fi

files="ZELKSET.COM ZELKSET.ZIP "
if [ -f "$build/zelkset.img" ]; then
  files+="zelkset.img "
  if command -v mcopy >/dev/null; then
    mkdir "$work/floppy"
    mcopy -n -i "$build/zelkset.img" '::*.*' "$work/floppy/"
    for name in ZELKSET.COM README.TXT ZELKSET.ZIP; do
      cmp -s "$work/floppy/$name" "$build/$name" || fail "$name on the floppy is not the one built"
    done
  fi
fi
[ "$(awk '{print $2}' "$build/SHA256SUMS" | tr '\n' ' ')" = "$files" ] ||
  fail "SHA256SUMS lists $(awk '{print $2}' "$build/SHA256SUMS" | tr '\n' ' ')"
(cd "$build" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "ZELKSET.ZIP, the floppy and SHA256SUMS checked"
