#!/bin/bash
# The release artefacts, built twice from the same sources in two folders of
# different names, the second start at least two seconds after the first
# build's end: the two .debs, the two Windows zips and their SHA256SUMS, and
# ZELKSET.COM, ZELKSET.ZIP, zelkset.img and theirs must come out the same
# byte for byte. Names the first file that differs. Tools that are missing
# are installed from Debian's packages when root; an artefact whose tools
# still cannot be had is left out with a message.
#
#   .ci/reproducible.sh     build twice and compare (in a scratch folder)
exec </dev/null
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

source .ci/install_packages.sh
declare -A packageOf=([dpkg-shlibdeps]=dpkg-dev [x86_64-w64-mingw32-g++-posix]=g++-mingw-w64-x86-64
                      [i686-w64-mingw32-g++-posix]=g++-mingw-w64-i686
                      [i686-linux-gnu-g++]=g++-i686-linux-gnu [clang++]=clang [ld.lld]=lld
                      [mformat]=mtools [mcopy]=mtools)
missing=()
for tool in "${!packageOf[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${packageOf[$tool]}")
done
if [ ${#missing[@]} -gt 0 ]; then installPackages "${missing[@]}"; fi
if ! command -v dpkg-shlibdeps >/dev/null; then
  echo "SKIPPED: the packages need dpkg-shlibdeps (Debian: dpkg-dev), which could not be installed"
  exit 0
fi

# What .ci/packages.sh makes, where it can.
packageOptions=(-DZELK_PACKAGE_I386=OFF)
if command -v i686-linux-gnu-g++ >/dev/null && dpkg-query -W libc6:i386 >/dev/null 2>&1; then
  packageOptions=(-DZELK_PACKAGE_I386=ON)
else
  echo "SKIPPED: the i386 .deb, which needs g++-i686-linux-gnu and libc6:i386"
fi
generators=()
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
   ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  echo "SKIPPED: the Windows zips, which need g++-mingw-w64-x86-64 and g++-mingw-w64-i686"
  generators=(-G DEB)
fi
dos=yes
if ! command -v clang++ >/dev/null || ! command -v ld.lld >/dev/null || ! command -v mformat >/dev/null; then
  echo "SKIPPED: the DOS artefacts, which need clang, lld and mtools"
  dos=no
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-reproducible-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The sources as the repository holds them, in a folder of its own.
buildIn() {
  local source="$1"
  mkdir -p "$source"
  git ls-files -z | xargs -0 cp --parents -t "$source"
  (
    cd "$source"
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF "${packageOptions[@]}"
    cmake --build build-release -j"$(nproc)"
    cpack --config build-release/CPackConfig.cmake "${generators[@]}"
    if [ "$dos" = yes ]; then
      cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake
      cmake --build build-dos -j"$(nproc)"
    fi
  ) >"$source.log" 2>&1 || fail "the build in $source: $(tail -n 20 "$source.log")"
}

first="$work/first"
second="$work/the-second-build"
echo "-- the first build"
buildIn "$first"
sleep 2
echo "-- the second build"
buildIn "$second"

echo "-- the artefacts of the two builds"
artefacts=()
for path in "$first"/build-release/packages/*.deb "$first"/build-release/packages/*.zip \
            "$first"/build-release/packages/SHA256SUMS; do
  artefacts+=("${path#"$first"/}")
done
if [ "$dos" = yes ]; then
  artefacts+=(build-dos/ZELKSET.COM build-dos/ZELKSET.ZIP build-dos/zelkset.img build-dos/SHA256SUMS)
fi
for artefact in "${artefacts[@]}"; do
  [ -f "$first/$artefact" ] || fail "the first build made no $artefact"
  [ -f "$second/$artefact" ] || fail "the second build made no $artefact"
  if ! difference="$(cmp "$first/$artefact" "$second/$artefact" 2>&1)"; then
    fail "$artefact differs between the two builds, first at ${difference##*differ: }"
  fi
  echo "same: $artefact"
done
[ "$(ls "$second"/build-release/packages/*.deb "$second"/build-release/packages/*.zip | wc -l)" -eq \
  "$(ls "$first"/build-release/packages/*.deb "$first"/build-release/packages/*.zip | wc -l)" ] ||
  fail "the second build made other packages than the first"
echo "-- ${#artefacts[@]} artefacts the same byte for byte"
