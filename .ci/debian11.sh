#!/bin/bash
# The 32-bit release files on an older system, as the administrator of an
# old PC meets them: a Debian 11 i386 root (its C library is 2.31), made with
# debootstrap from Debian's packages in build-release/debian11-i386 and kept
# there for the next run. Run under setarch linux32, as on a 32-bit kernel:
# the tarball, unpacked with that system's own tar, and its program saving
# through a pipe; and the i386 .deb, which dpkg -i must refuse, saying that
# it needs a newer C library. Needs the files of .ci/packages.sh in
# build-release/packages/, and root; skips with a message without them, or
# when the root cannot be made in a few minutes.
#
#   .ci/debian11.sh         after .ci/packages.sh
source "$(dirname "$0")/start.sh"

[ "$(id -u)" -eq 0 ] || skip "a Debian 11 root needs root (debootstrap, chroot)"
version=""
[ ! -f build-release/CPackConfig.cmake ] ||
  version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-release/CPackConfig.cmake)"
tarball="build-release/packages/zelk-setup-$version-linux-i686.tar.gz"
deb="build-release/packages/zelk-setup_${version}_i386.deb"
[ -n "$version" ] && [ -f "$tarball" ] && [ -f "$deb" ] ||
  skip "Debian 11 needs the i386 .deb and tarball that .ci/packages.sh makes in build-release/packages/"

installMissingTools "Debian 11" "debootstrap" debootstrap || exit 0

root=build-release/debian11-i386
if [ ! -e "$root/.made" ]; then
  echo "-- a Debian 11 i386 root in $root"
  rm -rf "$root"
  if ! timeout 240 debootstrap --variant=minbase --arch=i386 bullseye "$root" \
         http://deb.debian.org/debian >"$root.log" 2>&1; then
    rm -rf "$root"
    skip "a Debian 11 i386 root could not be made: $(tail -n 3 "$root.log")"
  fi
  touch "$root/.made"
fi
inRoot() { setarch linux32 chroot "$root" "$@"; }
[ "$(inRoot uname -m)" = i686 ] || fail "setarch linux32 did not make the machine i686 in $root"
echo "-- on $(inRoot cat /etc/debian_version) (i386), C library $(inRoot dpkg-query -W -f '${Version}' libc6)"

echo "-- the tarball, unpacked there"
rm -rf "$root/opt/zelk" "$root/card"
mkdir -p "$root/opt/zelk" "$root/card"
cp "$tarball" "$root/opt/zelk/"
inRoot tar xzf "/opt/zelk/$(basename "$tarball")" -C /opt/zelk
program="/opt/zelk/zelk-setup-$version-linux-i686/zelk-setup"
output="$(inRoot sh -c "cd /card && printf '2\n7\n\n6\ny\n' | $program")" ||
  fail "the tarball's program ended with status $? on Debian 11: $output"
[ "$(tail -n 1 <<<"$output")" = "Saving new ZELK.ENV file-" ] ||
  fail "the tarball's program saved nothing on Debian 11: $output"
[ "$(stat -c %s "$root/card/ZELK.ENV")" -eq 176 ] || fail "the tarball's program saved no whole ZELK.ENV"
echo "saved: $(grep -a -o 'Interrupt line = 7' <<<"$output" | head -n 1)"

echo "-- dpkg -i of the i386 .deb, refused"
cp "$deb" "$root/opt/zelk/"
if refusal="$(inRoot dpkg -i "/opt/zelk/$(basename "$deb")" 2>&1)"; then
  inRoot dpkg --purge zelk-setup >/dev/null 2>&1 || true
  fail "dpkg -i installed the i386 .deb on Debian 11: $refusal"
fi
echo "$refusal"
# What it left unpacked cannot run there, which is why the tarball is.
if dynamic="$(inRoot sh -c 'cd /card && printf "6\n" | /usr/bin/zelk-setup' 2>&1)"; then
  inRoot dpkg --purge zelk-setup >/dev/null 2>&1 || true
  fail "the .deb's program ran on Debian 11, so the tarball is not needed there"
fi
echo "the .deb's program: $dynamic"
inRoot dpkg --purge zelk-setup >/dev/null 2>&1 || true
# dpkg's own words: which package needs which C library, and what is there.
grep -q "zelk-setup depends on libc6 (>= 2\.[0-9]*); however:" <<<"$refusal" &&
  grep -q "Version of libc6:i386 on system is 2\.31" <<<"$refusal" ||
  fail "dpkg -i refused the i386 .deb without naming the C library it needs"
rm -rf "$root/opt/zelk" "$root/card"
echo "-- Debian 11 checked"
