# Sourced by the CI scripts: installPackages PACKAGE... installs Debian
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
