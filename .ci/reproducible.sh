#!/bin/bash
# The release artefacts, built three times from the same sources in three
# folders of different names: the second start at least two seconds after
# the first build's end, the third as another user (nobody, with a HOME of
# its own) under umask 077, from a copy of the sources that only it may read.
# The two .debs, the two tarballs, the two Windows zips and their SHA256SUMS,
# and ZELKSET.COM, ZELKSET.ZIP, zelkset.img and theirs must come out the same
# byte for byte. Names the first file that differs. Tools that are missing
# are installed from Debian's packages when root; an artefact whose tools
# still cannot be had is left out with a message, and so is the third build
# where this does not run as root.
#
#   .ci/reproducible.sh     build three times and compare (in a scratch folder)
source "$(dirname "$0")/start.sh"

declare -A packageOf=([dpkg-shlibdeps]=dpkg-dev [x86_64-w64-mingw32-g++-posix]=g++-mingw-w64-x86-64
                      [i686-w64-mingw32-g++-posix]=g++-mingw-w64-i686
                      [i686-linux-gnu-g++]=g++-i686-linux-gnu [clang++]=clang [ld.lld]=lld
                      [mformat]=mtools [mcopy]=mtools [zip]=zip)
missing=()
for tool in "${!packageOf[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${packageOf[$tool]}")
done
if [ ${#missing[@]} -gt 0 ]; then installPackages "${missing[@]}"; fi
command -v dpkg-shlibdeps >/dev/null ||
  skip "the packages need dpkg-shlibdeps (Debian: dpkg-dev), which could not be installed"

# What .ci/packages.sh makes, where it can.
packageOptions=(-DZELK_PACKAGE_I386=OFF)
if command -v i686-linux-gnu-g++ >/dev/null && haveI386Libc; then
  packageOptions=(-DZELK_PACKAGE_I386=ON)
else
  echo "SKIPPED: the i386 .deb, which needs g++-i686-linux-gnu and libc6:i386"
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
   ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  echo "SKIPPED: the Windows zips, which need g++-mingw-w64-x86-64 and g++-mingw-w64-i686"
  packageOptions+=(-DZELK_PACKAGE_WINDOWS=OFF)
fi
dos=yes
if ! command -v clang++ >/dev/null || ! command -v ld.lld >/dev/null || ! command -v mformat >/dev/null; then
  echo "SKIPPED: the DOS artefacts, which need clang, lld and mtools"
  dos=no
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-reproducible-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The third build's user reaches its folder through this one.
chmod 755 "$work"

# The release build of the sources in the current folder; its options are
# the arguments.
buildRelease() {
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF "$@" &&
    cmake --build build-release -j"$(nproc)" &&
    cpack --config build-release/CPackConfig.cmake &&
    if [ "$dos" = yes ]; then
      cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake &&
        cmake --build build-dos -j"$(nproc)"
    fi
}

# The sources as the repository holds them, in a folder of its own.
copySources() {
  mkdir -p "$1"
  git ls-files -z | xargs -0 cp --parents -t "$1"
}

# COMMAND... run in the folder given, its output kept beside it.
buildIn() {
  local source="$1"
  shift
  (cd "$source" && "$@") >"$source.log" 2>&1 || fail "the build in $source: $(tail -n 20 "$source.log")"
}

first="$work/first"
second="$work/the-second-build"
third="$work/built-by-nobody"
echo "-- the first build"
copySources "$first"
buildIn "$first" buildRelease "${packageOptions[@]}"
sleep 2
echo "-- the second build"
copySources "$second"
buildIn "$second" buildRelease "${packageOptions[@]}"
builds=("$second")
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null && id nobody >/dev/null 2>&1; then
  echo "-- the third build, as nobody under umask 077"
  # Copied by root, as git refuses a repository of another owner, then
  # handed over as that user's checkout under umask 077 would be.
  copySources "$third"
  chmod -R go-rwx "$third"
  mkdir "$work/home-of-nobody"
  chown -R nobody: "$third" "$work/home-of-nobody"
  export -f buildRelease
  export dos
  buildIn "$third" runuser -u nobody -- env HOME="$work/home-of-nobody" \
    bash -c 'umask 077 && buildRelease "$@"' buildRelease "${packageOptions[@]}"
  builds+=("$third")
else
  echo "SKIPPED: the build as another user under umask 077, which needs root, runuser and the user nobody"
fi

echo "-- the artefacts of the builds"
artefacts=()
for path in "$first"/build-release/packages/*.deb "$first"/build-release/packages/*.tar.gz \
            "$first"/build-release/packages/*.zip "$first"/build-release/packages/SHA256SUMS; do
  artefacts+=("${path#"$first"/}")
done
if [ "$dos" = yes ]; then
  artefacts+=(build-dos/ZELKSET.COM build-dos/ZELKSET.ZIP build-dos/zelkset.img build-dos/SHA256SUMS)
fi
packages() {
  (cd "$1/build-release/packages" &&
    find . -maxdepth 1 \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) | LC_ALL=C sort)
}
for build in "${builds[@]}"; do
  for artefact in "${artefacts[@]}"; do
    [ -f "$first/$artefact" ] || fail "the first build made no $artefact"
    [ -f "$build/$artefact" ] || fail "the build in $build made no $artefact"
    if ! difference="$(cmp "$first/$artefact" "$build/$artefact" 2>&1)"; then
      fail "$artefact differs between the first build and the one in $build, first at ${difference##*differ: }"
    fi
    echo "same in $(basename "$build"): $artefact"
  done
  [ "$(packages "$build")" = "$(packages "$first")" ] ||
    fail "the build in $build made other packages than the first"
done
echo "-- ${#artefacts[@]} artefacts the same byte for byte in ${#builds[@]} more builds"
