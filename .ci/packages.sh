#!/bin/bash
# The release packages: builds them with the README's command, unpacks each
# .deb, amd64 and i386, into a scratch root (and, when CI runs as root,
# installs it with dpkg and purges it again at the end), runs the installed
# program through a pipe, renders the installed manual page, runs lintian on
# each .deb, runs the program tests that go through a pipe against the i386
# program, checks the two tarballs and runs their statically linked programs
# alone in an otherwise empty root, through a pipe and at a terminal (the
# i686 one also under setarch linux32), and checks the two Windows zips,
# their programs' import tables among them; every archive's members must
# have the fixed modes and owners of the builds. Tools that are missing are
# installed from Debian's packages when root; what still cannot be had is
# skipped with a message.
#
#   .ci/packages.sh         build and check (build-release)
source "$(dirname "$0")/start.sh"

# Each tool with the Debian package that brings it.
declare -A packageOf=([dpkg-shlibdeps]=dpkg-dev [lintian]=lintian [man]=man-db
                      [x86_64-w64-mingw32-g++-posix]=g++-mingw-w64-x86-64
                      [i686-w64-mingw32-g++-posix]=g++-mingw-w64-i686
                      [i686-linux-gnu-g++]=g++-i686-linux-gnu [zip]=zip [zipinfo]=unzip [python3]=python3)
missing=()
for tool in "${!packageOf[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${packageOf[$tool]}")
done
if ! haveI386Libc; then
  addI386Architecture
  missing+=(libc6:i386)
fi
if [ ${#missing[@]} -gt 0 ]; then installPackages "${missing[@]}"; fi
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null ||
  skip "the .deb needs dpkg-deb and dpkg-shlibdeps (Debian: dpkg-dev), which could not be installed"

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
    echo "SKIPPED: the i386 .deb and tarball need g++-i686-linux-gnu and libc6:i386 (Debian packages), which could not be installed"
  i386=OFF
  [ "$haveI386" = no ] || i386=ON
  windows=OFF
  [ "$haveZip" = no ] || windows=ON
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_PACKAGE_I386=$i386 \
    -DZELK_PACKAGE_WINDOWS=$windows
  cmake --build build-release -j
  cpack --config build-release/CPackConfig.cmake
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

# Each member of an archive, as "<mode> <owner>/<group> <name>" (tar tv's
# words), must have one of the modes that the builds give, whatever the
# builder's umask: a folder or a program 755, any other file 644.
checkModes() {
  local archive="$1" listing="$2"
  ! grep -Ev '^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--) ' <<<"$listing" ||
    fail "$archive holds members of other modes than 755 and 644"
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

  local listing
  listing="$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')"
  checkModes "$deb" "$listing"
  ! awk '{print $2}' <<<"$listing" | grep -vx root/root || fail "$deb holds files not owned by root"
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
  # Which download fits which system: the C library that the README names
  # for the .deb is the one that the .deb depends on.
  grep -qF "zelk-setup depends on $(field Depends);" <<<"$readme" ||
    fail "the installed README names another C library for the .deb than its Depends, $(field Depends)"
  local depends libc
  depends="$(field Depends)"
  libc="${depends#libc6 (>= }"
  for document in README.md doc/zelk-setup.1; do
    tr '\n' ' ' <"$document" | grep -qF "the C library ${libc%)} or later" ||
      fail "$document does not say that the .deb needs the C library ${libc%)} or later"
  done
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

# The tarball of a machine (x86_64, i686): its three files, owned by root,
# the user's README that the .debs install and the manual page as the source
# has it, and a program linked statically for the kernel the C library asks
# for, unpacked into $work/tarball-<machine>.
checkTarball() {
  local machine="$1" elfClass="$2" elfMachine="$3"
  local name="zelk-setup-$version-linux-$machine"
  local tarball="build-release/packages/$name.tar.gz"
  [ -f "$tarball" ] || fail "cpack made no $tarball"
  echo "-- $tarball"
  local listing
  listing="$(tar tvzf "$tarball" | awk '{print $1, $2, $6}')"
  echo "$listing"
  [ "$(awk '{print $3}' <<<"$listing" | tr '\n' ' ')" = "$name/ $name/zelk-setup $name/zelk-setup.1 $name/README " ] ||
    fail "$tarball holds other files than the program, zelk-setup.1 and README"
  ! awk '{print $2}' <<<"$listing" | grep -vx 0/0 || fail "$tarball holds members not owned by root"
  checkModes "$tarball" "$listing"
  mkdir "$work/tarball-$machine"
  tar xzf "$tarball" -C "$work/tarball-$machine"
  local top="$work/tarball-$machine/$name"
  zcat "$root/usr/share/doc/zelk-setup/README.gz" | cmp -s - "$top/README" ||
    fail "the README of $tarball is not the one the .deb installs"
  cmp -s doc/zelk-setup.1 "$top/zelk-setup.1" || fail "the manual page of $tarball is not doc/zelk-setup.1"
  if command -v readelf >/dev/null; then
    local header
    header="$(readelf -h "$top/zelk-setup")"
    grep -q "Class: *$elfClass\$" <<<"$header" && grep -q "Machine: *$elfMachine\$" <<<"$header" ||
      fail "$name/zelk-setup is no $elfClass $elfMachine program"
    ! readelf -lW "$top/zelk-setup" | grep -q INTERP || fail "$name/zelk-setup asks for a dynamic loader"
    ! readelf -d "$top/zelk-setup" | grep -q NEEDED || fail "$name/zelk-setup needs libraries"
    readelf -n "$top/zelk-setup" | grep -q "OS: Linux, ABI: 3.2.0" ||
      fail "$name/zelk-setup is not made for Linux 3.2 and later: $(readelf -n "$top/zelk-setup")"
    [[ "$(readelf -S "$top/zelk-setup")" != *.symtab* ]] || fail "$name/zelk-setup is not stripped"
  else
    echo "SKIPPED: the tarball's program's ELF header, for want of readelf (Debian: binutils)"
  fi
  runQuit "$top/zelk-setup" "tarball-$machine"
}
tarballMachines=(x86_64)
[ "$haveI386" = no ] || tarballMachines+=(i686)
checkTarball x86_64 ELF64 "Advanced Micro Devices X86-64"
[ "$haveI386" = no ] || checkTarball i686 ELF32 "Intel 80386"

echo "-- the tarballs' programs in an empty root"
# Each program alone in a root of its own, as on a system with another C
# library or none: no C library, no /proc, the program's folder /card, and
# /dev either holding only null and tty, bound in from here, or missing, and
# then the terminal's bell cannot be rung. Through a pipe and at a terminal,
# each saves the settings asked for, the same bytes as the .deb's program
# saves for the same answers. The i686 program also runs under setarch
# linux32, as on a 32-bit kernel.
answers=$'2\n7\n\n6\ny\n'
mkdir "$work/expected"
(cd "$work/expected" && printf '%s' "$answers" | "$root/usr/bin/zelk-setup" >/dev/null)
# runInEmptyRoot ROOT PREFIX... -- DRIVER...: the program /zelk-setup of ROOT,
# started there through PREFIX (setarch, or nothing), by DRIVER (the
# terminal's, or nothing for a pipe).
runInEmptyRoot() {
  local rootDir="$1"
  shift
  local prefix=()
  while [ "$1" != -- ]; do prefix+=("$1"); shift; done
  shift
  # shellcheck disable=SC2016 # the inner shell expands them
  "$@" "${prefix[@]}" unshare --mount --propagation private sh -c '
    for device in null tty; do
      [ ! -e "$0/dev/$device" ] || mount --bind "/dev/$device" "$0/dev/$device" || exit 125
    done
    exec unshare --root="$0" --wd=/card /zelk-setup' "$rootDir"
}
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "SKIPPED: an empty root needs root and a mount namespace (unshare --mount)"
elif ! command -v python3 >/dev/null; then
  echo "SKIPPED: the terminal runs need python3, which could not be installed"
else
  runs=0
  for machine in "${tarballMachines[@]}"; do
    prefixes=("")
    [ "$machine" = x86_64 ] || prefixes+=("setarch linux32")
    for prefix in "${prefixes[@]}"; do
      for devices in "null and tty" none; do
        what="$machine${prefix:+ under $prefix}, /dev: $devices"
        emptyRoot="$work/empty-$runs"
        runs=$((runs + 1))
        mkdir -p "$emptyRoot/card"
        cp "$work/tarball-$machine/zelk-setup-$version-linux-$machine/zelk-setup" "$emptyRoot/"
        bells=0
        if [ "$devices" != none ]; then
          mkdir "$emptyRoot/dev"
          touch "$emptyRoot/dev/null" "$emptyRoot/dev/tty"
          bells=1
        fi
        # shellcheck disable=SC2086 # the prefix is split into its words on purpose
        output="$(printf '%s' "$answers" | runInEmptyRoot "$emptyRoot" $prefix --)" ||
          fail "$what: through a pipe, the program ended with status $?: $output"
        [ "$(head -n 1 <<<"$output")" = "Can't find ZELK.ENV" ] && [ "$(tail -n 1 <<<"$output")" = "Saving new ZELK.ENV file-" ] ||
          fail "$what: through a pipe, no save: $output"
        cmp -s "$work/expected/ZELK.ENV" "$emptyRoot/card/ZELK.ENV" ||
          fail "$what: through a pipe, the program saved other settings than the .deb's"
        rm "$emptyRoot/card/ZELK.ENV"
        # At the terminal the item number and the hexadecimal entry are lines,
        # the other answers keys; the empty entry at the first prompt beeps.
        # shellcheck disable=SC2086
        screen="$(runInEmptyRoot "$emptyRoot" $prefix -- python3 .ci/at_terminal.py \
                    'line:change : ' '\r' 'line:change : ' '2\r' 'line:to 7> : ' '7\r' \
                    'key:hit any key-' ' ' 'line:change : ' '6\r' 'key:n = no> : ' y --)" ||
          fail "$what: at a terminal, the program ended with status $?: $screen"
        [[ "$screen" == *$'Saving new ZELK.ENV file-\r' ]] || fail "$what: at a terminal, no save: $screen"
        [ "$(tr -cd '\a' <<<"$screen" | wc -c)" -eq "$bells" ] ||
          fail "$what: at a terminal, the bell rang $(tr -cd '\a' <<<"$screen" | wc -c) times, not $bells"
        cmp -s "$work/expected/ZELK.ENV" "$emptyRoot/card/ZELK.ENV" ||
          fail "$what: at a terminal, the program saved other settings than the .deb's"
        echo "ran: $what, through a pipe and at a terminal"
      done
    done
  done
  # The root holds no C library indeed: the .deb's program cannot start in it.
  cp "$root/usr/bin/zelk-setup" "$work/empty-0/zelk-setup"
  if printf '%s' "$answers" | runInEmptyRoot "$work/empty-0" -- >/dev/null 2>&1; then
    fail "the .deb's program ran in the empty root, which so holds what it needs"
  fi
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
    # The modes of its members, and no owner: Info-ZIP's field for it, which
    # CMake's archiver writes, is 0x7875.
    checkModes "$zip" "$(zipinfo -s "$zip" | grep -E '^[-d]')"
    ! zipinfo -v "$zip" | grep -q "ID 0x7875" || fail "$zip holds the builder's owner"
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
            for machine in "${tarballMachines[@]}"; do echo "zelk-setup-$version-linux-$machine.tar.gz"; done
            for zip in "${zips[@]}"; do basename "$zip"; done)"
expected="$(printf '%s\n' "$expected" | LC_ALL=C sort)"
[ "$(awk '{print $2}' build-release/packages/SHA256SUMS)" = "$expected" ] ||
  fail "SHA256SUMS does not list just $(echo $expected): $(cat build-release/packages/SHA256SUMS)"
(cd build-release/packages && sha256sum -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"

echo "-- packages checked"
