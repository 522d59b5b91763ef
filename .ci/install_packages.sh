# Sourced by the CI scripts: installPackages PACKAGE... installs Debian
# packages that a step needs, when this runs as root on a system with
# apt-get, and does nothing otherwise; each caller then checks for its tools
# and skips with a message when they are still missing. The package lists
# are brought up to date once per script, before the first install.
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
