#!/bin/bash
# Runs DOS commands in DOSBox, headless, with a folder of this machine as C:.
#
#   tests/dos/run_dosbox.sh FOLDER COMMAND...
#
# Each COMMAND is one line of the session's AUTOEXEC, run in order from C:\
# (so "ZELKSET.COM < IN.TXT > OUT.TXT" redirects to files in FOLDER, and
# "IMGMOUNT A C:\DISK.IMG -t floppy" or "A:" work as in DOSBox's own shell).
# After the last COMMAND its errorlevel goes to FOLDER/ERRLEVEL.TXT as a
# number from 0 to 15, or "16+"; then DOSBox exits.
#
# Environment:
#   DOSBOX_TIMEOUT  seconds DOSBox may take in all (default 60); on a hang
#                   it is killed and this script fails with status 124
#   DOSBOX_CONF     more lines for the generated dosbox.conf, put before its
#                   [autoexec] section (for example a [cpu] section)
#   SDL_VIDEODRIVER, SDL_AUDIODRIVER  "dummy" unless set (set them, and
#                   DISPLAY, to show DOSBox's window in an X server)
#   DOSBOX          the DOSBox program (default: dosbox)
#   DOSBOX_LOG      a file for DOSBox's own messages (default: none)
# Exit status: 0 once DOSBox has exited by itself, else DOSBox's, or 124
# from timeout.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 FOLDER COMMAND..." >&2
  exit 2
fi
folder="$(cd "$1" && pwd)"
shift

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-dosbox-XXXXXX")"
trap 'rm -rf "$work"' EXIT

conf="$work/dosbox.conf"
{
  echo "[sdl]"
  echo "fullscreen=false"
  echo "[dosbox]"
  echo "memsize=4"
  echo "[cpu]"
  echo "core=normal"
  echo "cycles=max"
  echo "[mixer]"
  echo "nosound=true"
  echo "[speaker]"
  echo "pcspeaker=false"
  echo "[dos]"
  echo "keyboardlayout=none"
  if [ -n "${DOSBOX_CONF:-}" ]; then printf '%s\n' "$DOSBOX_CONF"; fi
  echo "[autoexec]"
  echo "@echo off"
  echo "mount c \"$folder\""
  echo "c:"
  echo "cd \\"
  for command in "$@"; do printf '%s\n' "$command"; done
  # IF ERRORLEVEL n holds for n and above: test from the top down.
  echo "if errorlevel 16 goto el16"
  for ((level = 15; level >= 1; level--)); do echo "if errorlevel $level goto el$level"; done
  echo "echo 0>C:\\ERRLEVEL.TXT"
  echo "goto done"
  echo ":el16"
  echo "echo 16+>C:\\ERRLEVEL.TXT"
  echo "goto done"
  for ((level = 15; level >= 1; level--)); do
    echo ":el$level"
    echo "echo $level>C:\\ERRLEVEL.TXT"
    echo "goto done"
  done
  echo ":done"
  echo "exit"
} >"$conf"

# DOSBox keeps its own settings under HOME; a HOME of its own keeps the
# caller's untouched and the run alike on every machine.
mkdir -p "$work/home"
rm -f "$folder/ERRLEVEL.TXT"
HOME="$work/home" SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" \
  SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
  timeout -k 5 "${DOSBOX_TIMEOUT:-60}" "${DOSBOX:-dosbox}" -conf "$conf" -noconsole -exit \
  >"${DOSBOX_LOG:-/dev/null}" 2>&1
