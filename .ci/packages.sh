#!/bin/bash
# The release packages: builds them with the README's command, unpacks each
# .deb, amd64 and i386, into a scratch root (and, when CI runs as root,
# installs it with dpkg and purges it again at the end), runs the installed
# program through a pipe, renders the installed manual page, runs lintian on
# each .deb, runs the program tests that go through a pipe against the i386
# program, and checks the two Windows zips, their programs' import tables
# among them. Tools that are missing are installed from Debian's packages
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
                      [x86_64-w64-mingw32-g++-posix]=g++-mingw-w64-x86-64
                      [i686-w64-mingw32-g++-posix]=g++-mingw-w64-i686
                      [i686-linux-gnu-g++]=g++-i686-linux-gnu)
missing=()
for tool in "${!packageOf[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${packageOf[$tool]}")
done
# The i386 C library, against which dpkg-shlibdeps finds the i386 program's
# dependency, and with which that program runs here.
haveI386Libc() { [ -e /lib/ld-linux.so.2 ] && dpkg-query -W libc6:i386 >/dev/null 2>&1; }
source .ci/install_packages.sh
if ! haveI386Libc; then
  if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  missing+=(libc6:i386)
fi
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
haveZip=no
haveI386=no
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null; then
  haveZip=yes
fi
if command -v i686-linux-gnu-g++ >/dev/null && haveI386Libc; then haveI386=yes; fi
if [ "$haveZip" = yes ] && [ "$haveI386" = yes ]; then
  # The README's package command, as it stands there.
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF && cmake --build build-release -j && cpack --config build-release/CPackConfig.cmake
else
  [ "$haveZip" = yes ] ||
    echo "SKIPPED: the Windows zips need MinGW-w64 (Debian: g++-mingw-w64-x86-64, g++-mingw-w64-i686), which could not be installed"
  [ "$haveI386" = yes ] ||
    echo "SKIPPED: the i386 .deb needs g++-i686-linux-gnu and libc6:i386 (Debian packages), which could not be installed"
  i386=OFF
  [ "$haveI386" = no ] || i386=ON
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_PACKAGE_I386=$i386
  cmake --build build-release -j
  if [ "$haveZip" = yes ]; then
    cpack --config build-release/CPackConfig.cmake
  else
    cpack --config build-release/CPackConfig.cmake -G DEB
  fi
fi

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-release/CPackConfig.cmake)"
[ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in build-release/CPackConfig.cmake"
architectures=("$(dpkg --print-architecture)")
[ "$haveI386" = no ] || architectures+=(i386)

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

# The fields and files of the .deb of an architecture, unpacked into
# $work/root-<architecture>, and its program run from there.
checkDeb() {
  local architecture="$1" deb="build-release/packages/zelk-setup_${version}_$1.deb"
  [ -f "$deb" ] || fail "cpack made no $deb"
  echo "-- the fields of $deb"
  dpkg-deb --info "$deb"
  field() { dpkg-deb --field "$deb" "$1"; }
  [ "$(field Package)" = zelk-setup ] || fail "Package is not zelk-setup"
  [ "$(field Version)" = "$version" ] || fail "Version is not $version"
  [ "$(field Architecture)" = "$architecture" ] || fail "Architecture is not $architecture"
  [ "$(field Section)" = utils ] || fail "Section is not utils"
  [ "$(field Priority)" = optional ] || fail "Priority is not optional"
  [ -n "$(field Maintainer)" ] || fail "no Maintainer"
  [[ "$(field Description)" == *ZELK48* ]] || fail "no Description"
  [[ "$(field Depends)" == "libc6 (>= "* ]] || fail "Depends names no versioned libc6"

  echo "-- $deb unpacked into a scratch root"
  local root="$work/root-$architecture"
  dpkg-deb -x "$deb" "$root"
  for path in usr/bin/zelk-setup usr/share/man/man1/zelk-setup.1.gz \
              usr/share/doc/zelk-setup/copyright usr/share/doc/zelk-setup/changelog.gz \
              usr/share/doc/zelk-setup/README.gz; do
    [ -f "$root/$path" ] || fail "the .deb has no /$path"
  done
  # The user's README, not the developers' README.md of the source: the
  # menu's description and no build command.
  [ ! -e "$root/usr/share/doc/zelk-setup/README.md" ] || fail "$deb ships the developers' README.md"
  local readme
  readme="$(zcat "$root/usr/share/doc/zelk-setup/README.gz")"
  [[ "$readme" == "zelk-setup $version - "* ]] || fail "the installed README names no version $version"
  grep -qx "Reading the switches" <<<"$readme" || fail "the installed README has no menu description"
  ! grep -q "cmake" <<<"$readme" || fail "the installed README tells how to build"
  if command -v readelf >/dev/null && [[ "$(readelf -S "$root/usr/bin/zelk-setup")" == *.symtab* ]]; then
    fail "/usr/bin/zelk-setup in $deb is not stripped"
  fi
  local changelog
  changelog="$(zcat "$root/usr/share/doc/zelk-setup/changelog.gz")"
  [[ "$changelog" == "zelk-setup ($version) "* ]] ||
    fail "the changelog's latest entry is not for version $version (doc/changelog)"
  runQuit "$root/usr/bin/zelk-setup" "scratch-$architecture"
}
# The scratch roots are reached by the save tests' ordinary user too.
chmod 755 "$work"
for architecture in "${architectures[@]}"; do checkDeb "$architecture"; done
root="$work/root-${architectures[0]}"
if [ "$haveI386" = yes ]; then
  echo "-- the same manual page and documents in both .debs"
  (cd "$root" && find . -type f ! -path ./usr/bin/zelk-setup | LC_ALL=C sort) >"$work/files"
  (cd "$work/root-i386" && find . -type f ! -path ./usr/bin/zelk-setup | LC_ALL=C sort) |
    cmp -s - "$work/files" || fail "the two .debs hold different files"
  while read -r path; do
    cmp -s "$root/$path" "$work/root-i386/$path" || fail "$path differs between the two .debs"
  done <"$work/files"
fi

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
  for architecture in "${architectures[@]}"; do
    deb="build-release/packages/zelk-setup_${version}_$architecture.deb"
    lintian --display-info --fail-on error,warning "$deb" ||
      fail "lintian reports errors or warnings on $deb"
  done
else
  echo "SKIPPED: lintian (Debian: lintian) could not be installed"
fi

echo "-- the program tests through a pipe, against the i386 program"
# The native tests' runner, with the program of the i386 .deb in place of the
# native build's.
hostBuild=build-release/tests-i386
if [ "$haveI386" = no ]; then
  echo "SKIPPED: there is no i386 .deb"
elif ! cmake -S . -B "$hostBuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DZELK_SETUP_PROGRAM="$work/root-i386/usr/bin/zelk-setup" >"$work/configure" 2>&1; then
  echo "SKIPPED: the test build could not be configured (GoogleTest: libgtest-dev): $(tail -n 3 "$work/configure")"
  hostBuild=
else
  cmake --build "$hostBuild" -j"$(nproc)" --target program_tests documents_tests windows_import_tests
  timeout 600 "$hostBuild/program_tests"
  timeout 300 "$hostBuild/documents_tests"
fi

echo "-- dpkg -i"
if [ "$(id -u)" -ne 0 ] || [ "${CI:-}" != true ]; then
  echo "SKIPPED: dpkg -i only where CI runs as root (CI=true)"
elif dpkg-query -W zelk-setup >/dev/null 2>&1; then
  echo "SKIPPED: dpkg -i, as a zelk-setup package is installed here already"
else
  for architecture in "${architectures[@]}"; do
    installed=yes
    dpkg -i "build-release/packages/zelk-setup_${version}_$architecture.deb"
    runQuit /usr/bin/zelk-setup "installed-$architecture"
    dpkg --purge zelk-setup
    installed=no
    [ ! -e /usr/bin/zelk-setup ] || fail "dpkg --purge left /usr/bin/zelk-setup"
  done
fi

echo "-- the Windows zips"
zips=()
if [ "$haveZip" = yes ]; then
  for width in 64 32; do
    zip="$PWD/build-release/packages/zelk-setup-$version-win$width.zip"
    [ -f "$zip" ] || fail "cpack made no $zip"
    zips+=("$zip")
    mkdir "$work/zip$width"
    (cd "$work/zip$width" && cmake -E tar xf "$zip")
    top="$work/zip$width/zelk-setup-$version-win$width"
    [ "$(ls -A "$top" | tr '\n' ' ')" = "README.TXT zelk-setup.exe " ] ||
      fail "the zip holds $(cd "$work/zip$width" && find . -type f | tr '\n' ' ')"
    [ "$(head -c 2 "$top/zelk-setup.exe")" = MZ ] || fail "zelk-setup.exe is no Windows program"
    readme="$top/README.TXT"
    lines="$(tr -cd '\n' <"$readme" | wc -c)"
    crlfs="$(grep -c $'\r$' "$readme" || true)"
    [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlfs" ] && [ "$(tail -c 2 "$readme" | od -An -tx1)" = " 0d 0a" ] ||
      fail "README.TXT has line ends other than CR LF ($crlfs of $lines lines)"
    grep -q "version $version" "$readme" || fail "README.TXT names no version $version"
    # The menu's description comes from doc/menu.txt, as on the DOS floppy.
    tr -d '\r' <"$readme" | grep -qx "Reading the switches" || fail "README.TXT has no menu description"
  done
  cmp -s "$work/zip64/zelk-setup-$version-win64/README.TXT" "$work/zip32/zelk-setup-$version-win32/README.TXT" ||
    fail "the two zips hold different README.TXT files"
  # 32-bit or 64-bit by the PE header's machine: 014c is i386, 8664 x86-64.
  machine() { od -An -tx2 -j $(( $(od -An -tu4 -j 60 -N 4 "$1") + 4 )) -N 2 "$1" | tr -d ' '; }
  [ "$(machine "$work/zip64/zelk-setup-$version-win64/zelk-setup.exe")" = 8664 ] ||
    fail "zelk-setup.exe of the win64 zip is no 64-bit program"
  [ "$(machine "$work/zip32/zelk-setup-$version-win32/zelk-setup.exe")" = 014c ] ||
    fail "zelk-setup.exe of the win32 zip is no 32-bit program"
  if [ -n "${hostBuild:-}" ] && [ -x "$hostBuild/windows_import_tests" ]; then
    "$hostBuild/windows_import_tests" "$work/zip32/zelk-setup-$version-win32/zelk-setup.exe" \
      "$work/zip64/zelk-setup-$version-win64/zelk-setup.exe"
  else
    echo "SKIPPED: the import tables of the zips' programs, for want of the test build"
  fi
fi

echo "-- SHA256SUMS"
# Every package of this version listed once, and each one's sum right.
expected="$(for architecture in "${architectures[@]}"; do echo "zelk-setup_${version}_$architecture.deb"; done
            for zip in "${zips[@]}"; do basename "$zip"; done)"
expected="$(printf '%s\n' "$expected" | LC_ALL=C sort)"
[ "$(awk '{print $2}' build-release/packages/SHA256SUMS)" = "$expected" ] ||
  fail "SHA256SUMS does not list just $(echo $expected): $(cat build-release/packages/SHA256SUMS)"
(cd build-release/packages && sha256sum -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"

echo "-- packages checked"
