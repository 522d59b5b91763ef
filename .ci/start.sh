# shellcheck shell=bash
# Sourced first by every CI script, as
#   source "$(dirname "$0")/start.sh"
# Standard input from /dev/null, so that no tool waits on a terminal; the
# shell stops at the first command that fails, an unset variable among them;
# the current folder is the checkout's top. fail and skip end the script with
# a message; .ci/install_packages.sh brings what a step needs.
exec </dev/null
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
skip() {
  echo "SKIPPED: $*"
  exit 0
}

source .ci/install_packages.sh
