#!/bin/bash
# The release packages: builds them with the README's command, unpacks the
# .deb into a scratch root (and, when CI runs as root, installs it with dpkg
# and purges it again at the end), runs the installed program through a pipe,
# renders the installed manual page, runs lintian on the .deb and checks the
# Windows zip. Tools that are missing are installed from Debian's packages
# when root; what still cannot be had is skipped with a message.
#
#   .ci/packages.sh         build and check (build-release)
exec </dev/null
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Each tool with the Debian package that brings it.
declare -A packageOf=([dpkg-shlibdeps]=dpkg-dev [lintian]=lintian [man]=man-db
                      [x86_64-w64-mingw32-g++-posix]=g++-mingw-w64-x86-64)
missing=()
for tool in "${!packageOf[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${packageOf[$tool]}")
done
source .ci/install_packages.sh
if [ ${#missing[@]} -gt 0 ]; then installPackages "${missing[@]}"; fi
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "SKIPPED: the .deb needs dpkg-deb and dpkg-shlibdeps (Debian: dpkg-dev), which could not be installed"
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-packages-XXXXXX")"
installed=no
cleanUp() {
  if [ "$installed" = yes ]; then
    dpkg --purge zelk-setup >/dev/null || echo "FAILED: dpkg --purge zelk-setup" >&2
  fi
  rm -rf "$work"
}
trap cleanUp EXIT

echo "-- building the packages"
rm -rf build-release/packages
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  # The README's package command, as it stands there.
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF && cmake --build build-release -j && cpack --config build-release/CPackConfig.cmake
  haveZip=yes
else
  echo "SKIPPED: the Windows zip needs MinGW-w64 (Debian: g++-mingw-w64-x86-64), which could not be installed"
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF
  cmake --build build-release -j
  cpack --config build-release/CPackConfig.cmake -G DEB
  haveZip=no
fi

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-release/CPackConfig.cmake)"
[ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in build-release/CPackConfig.cmake"
deb="build-release/packages/zelk-setup_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"

echo "-- the fields of $deb"
dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zelk-setup ] || fail "Package is not zelk-setup"
[ "$(field Version)" = "$version" ] || fail "Version is not $version"
[ "$(field Section)" = utils ] || fail "Section is not utils"
[ "$(field Priority)" = optional ] || fail "Priority is not optional"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[[ "$(field Description)" == *ZELK48* ]] || fail "no Description"
[[ "$(field Depends)" == "libc6 (>= "* ]] || fail "Depends names no versioned libc6"

echo "-- unpacked into a scratch root"
root="$work/root"
dpkg-deb -x "$deb" "$root"
for path in usr/bin/zelk-setup usr/share/man/man1/zelk-setup.1.gz \
            usr/share/doc/zelk-setup/copyright usr/share/doc/zelk-setup/changelog.gz \
            usr/share/doc/zelk-setup/README.gz; do
  [ -f "$root/$path" ] || fail "the .deb has no /$path"
done
# The user's README, not the developers' README.md of the source: the
# menu's description and no build command.
[ ! -e "$root/usr/share/doc/zelk-setup/README.md" ] || fail "the .deb ships the developers' README.md"
readme="$(zcat "$root/usr/share/doc/zelk-setup/README.gz")"
[[ "$readme" == "zelk-setup $version - "* ]] || fail "the installed README names no version $version"
grep -qx "Reading the switches" <<<"$readme" || fail "the installed README has no menu description"
! grep -q "cmake" <<<"$readme" || fail "the installed README tells how to build"
if command -v readelf >/dev/null && [[ "$(readelf -S "$root/usr/bin/zelk-setup")" == *.symtab* ]]; then
  fail "/usr/bin/zelk-setup in the .deb is not stripped"
fi
changelog="$(zcat "$root/usr/share/doc/zelk-setup/changelog.gz")"
[[ "$changelog" == "zelk-setup ($version) "* ]] ||
  fail "the changelog's latest entry is not for version $version (doc/changelog)"

# A quit at once in an empty directory: the defaults, no save question, no
# file written, status 0.
runQuit() {
  local program="$1" dir="$work/run-$2" output status=0
  mkdir "$dir"
  output="$(cd "$dir" && printf '6\n' | "$program")" || status=$?
  [ "$status" -eq 0 ] || fail "$program exited with status $status"
  [ "$(printf '%s\n' "$output" | head -n 1)" = "Can't find ZELK.ENV" ] ||
    fail "$program did not start with \"Can't find ZELK.ENV\": $output"
  [[ "$output" == *"NO CHANGES" ]] || fail "$program did not end with \"NO CHANGES\": $output"
  [ -z "$(ls -A "$dir")" ] || fail "$program wrote $(ls -A "$dir")"
}
runQuit "$root/usr/bin/zelk-setup" scratch

echo "-- the installed manual page"
if command -v man >/dev/null; then
  page="$root/usr/share/man/man1/zelk-setup.1.gz"
  rendered="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>"$work/man-errors")" ||
    fail "man -l $page: $(cat "$work/man-errors")"
  [[ "$rendered" == *"set up the ZELK48 interface card"* ]] || fail "man -l shows no NAME line: $rendered"
  # groff's complaints, as lintian asks for them.
  LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>"$work/man-errors" >/dev/null
  [ ! -s "$work/man-errors" ] || fail "the manual page has warnings: $(cat "$work/man-errors")"
else
  echo "SKIPPED: man -l needs man (Debian: man-db), which could not be installed"
fi

echo "-- lintian"
if command -v lintian >/dev/null; then
  lintian --display-info --fail-on error,warning "$deb" ||
    fail "lintian reports errors or warnings on $deb"
else
  echo "SKIPPED: lintian (Debian: lintian) could not be installed"
fi

echo "-- dpkg -i"
if [ "$(id -u)" -ne 0 ] || [ "${CI:-}" != true ]; then
  echo "SKIPPED: dpkg -i only where CI runs as root (CI=true)"
elif dpkg-query -W zelk-setup >/dev/null 2>&1; then
  echo "SKIPPED: dpkg -i, as a zelk-setup package is installed here already"
else
  installed=yes
  dpkg -i "$deb"
  runQuit /usr/bin/zelk-setup installed
  dpkg --purge zelk-setup
  installed=no
  [ ! -e /usr/bin/zelk-setup ] || fail "dpkg --purge left /usr/bin/zelk-setup"
fi

echo "-- the Windows zip"
if [ "$haveZip" = yes ]; then
  zip="$PWD/build-release/packages/zelk-setup-$version-win64.zip"
  [ -f "$zip" ] || fail "cpack made no $zip"
  mkdir "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip")
  top="$work/zip/zelk-setup-$version-win64"
  [ "$(ls -A "$top" | tr '\n' ' ')" = "README.TXT zelk-setup.exe " ] ||
    fail "the zip holds $(cd "$work/zip" && find . -type f | tr '\n' ' ')"
  [ "$(head -c 2 "$top/zelk-setup.exe")" = MZ ] || fail "zelk-setup.exe is no Windows program"
  readme="$top/README.TXT"
  lines="$(tr -cd '\n' <"$readme" | wc -c)"
  crlfs="$(grep -c $'\r$' "$readme" || true)"
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlfs" ] && [ "$(tail -c 2 "$readme" | od -An -tx1)" = " 0d 0a" ] ||
    fail "README.TXT has line ends other than CR LF ($crlfs of $lines lines)"
  grep -q "version $version" "$readme" || fail "README.TXT names no version $version"
  # The menu's description comes from doc/menu.txt, as on the DOS floppy.
  tr -d '\r' <"$readme" | grep -qx "Reading the switches" || fail "README.TXT has no menu description"
fi

echo "-- SHA256SUMS"
# Every package of this version listed once, and each one's sum right.
expected="$(basename "$deb")"
if [ "$haveZip" = yes ]; then expected="$(printf '%s\n' "$expected" "$(basename "$zip")" | LC_ALL=C sort)"; fi
[ "$(awk '{print $2}' build-release/packages/SHA256SUMS)" = "$expected" ] ||
  fail "SHA256SUMS does not list just $(echo $expected): $(cat build-release/packages/SHA256SUMS)"
(cd build-release/packages && sha256sum -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"

echo "-- packages checked"
