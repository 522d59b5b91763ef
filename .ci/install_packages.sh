# shellcheck shell=bash
# Sourced by .ci/start.sh, for every CI script: installPackages PACKAGE... installs Debian
# packages that a step needs, when this runs as root on a system with
# apt-get, and does nothing otherwise; each caller then checks for its tools
# (installMissingTools below does both) and skips with a message when they
# are still missing. The package lists are brought up to date once per
# script, before the first install.
installPackages() {
  [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null || return 0
  echo "-- installing $*"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${packageListsUpdated:-}" ]; then
    timeout 900 apt-get update -qq >/dev/null 2>&1 || true
    packageListsUpdated=yes
  fi
  timeout 900 apt-get install -y -qq --no-install-recommends "$@" >/dev/null 2>&1 || true
}

# The TOOLs that are not on the PATH, each followed by a space.
missingTools() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || printf '%s ' "$tool"; done
}

# installMissingTools WHAT "TOOL..." PACKAGE...: where a TOOL is missing,
# installs the PACKAGEs (as installPackages does); where one is still missing
# then, says that WHAT is skipped and which are missing, and fails.
installMissingTools() {
  local what="$1" tools="$2" missing
  shift 2
  # shellcheck disable=SC2086 # the list of tools is split on purpose
  [ -z "$(missingTools $tools)" ] || installPackages "$@"
  # shellcheck disable=SC2086
  missing="$(missingTools $tools)"
  [ -z "$missing" ] && return 0
  echo "SKIPPED: $what: not installed: ${missing% }"
  return 1
}

# Debian's packages of the i386 architecture (libc6:i386, wine32:i386) can be
# installed only once dpkg takes that architecture beside its own; when root
# adds it here, the package lists are brought up to date again at the next
# install.
addI386Architecture() {
  [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null || return 0
  ! dpkg --print-foreign-architectures | grep -x i386 >/dev/null || return 0
  dpkg --add-architecture i386
  unset packageListsUpdated
}

# The i386 C library, against which dpkg-shlibdeps finds an i386 program's
# dependency, and with which that program runs here.
haveI386Libc() { [ -e /lib/ld-linux.so.2 ] && dpkg-query -W libc6:i386 >/dev/null 2>&1; }
