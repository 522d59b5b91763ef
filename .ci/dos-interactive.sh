#!/bin/bash
# ZELKSET.COM in DOSBox where a redirected run cannot take it:
#  - at the keyboard: DOSBox in an X server of its own, keys typed into its
#    window with xdotool, standard output redirected to a file that is
#    compared byte for byte with the Linux build's dialogue;
#  - saving on real FAT floppies: a full one and a read-only ZELK.ENV;
#  - run from the floppy image zelkset.img that the DOS build makes;
#  - the screenshot of the utility in DOSBox that README.md shows.
#
#   bash .ci/dos-interactive.sh [--screenshot FILE]
#
# The screenshot goes to build-dos/zelkset-dosbox.png unless FILE is given
# (doc/zelkset-dosbox.png is the one README.md shows). Needs DOSBox, Xvfb,
# xdotool, xwd, ImageMagick, mtools and dosfstools; as root they are
# installed from Debian when missing, else the tests are skipped.
exec </dev/null
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PATH:/usr/sbin:/sbin"

screenshot="build-dos/zelkset-dosbox.png"
if [ "${1:-}" = "--screenshot" ] && [ -n "${2:-}" ]; then screenshot="$2"; fi

# --- tools ---------------------------------------------------------------

missingTools() {
  local tool
  for tool in dosbox Xvfb xdotool xwd convert compare mcopy mdir mattrib mkfs.fat perl; do
    command -v "$tool" >/dev/null || printf '%s ' "$tool"
  done
}

source .ci/install_packages.sh
if [ -n "$(missingTools)" ]; then
  installPackages dosbox xvfb xdotool x11-apps imagemagick mtools dosfstools
fi
missing="$(missingTools)"
if [ -n "$missing" ]; then
  echo "SKIPPED: DOSBox keyboard, floppy and screenshot tests: not installed: ${missing% }"
  exit 0
fi

# --- builds --------------------------------------------------------------

# Quiet unless a step fails.
quietly() {
  local log
  log="$(mktemp)"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
quietly cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake
quietly cmake --build build-dos
quietly cmake -S . -B build
quietly cmake --build build -j8 --target zelk-setup
com="$PWD/build-dos/ZELKSET.COM"
image="$PWD/build-dos/zelkset.img"
linux="$PWD/build/zelk-setup"
runner="$PWD/tests/dos/run_dosbox.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-dos-interactive-XXXXXX")"
xvfbPid=""
sessionPid=""

# The DOSBox session runs in a session of its own (setsid): the run helper,
# its timeout (which makes a process group of its own) and DOSBox.
sessionProcesses() {
  ps -o pid=,stat= -s "$sessionPid" 2>/dev/null | awk '$2 !~ /^Z/ { print $1 }' || true
}

# Stopping waits until DOSBox is gone, so that the next session's window is
# the only one. DOSBox may sit on a SIGTERM, so a SIGKILL follows.
stopSession() {
  [ -n "$sessionPid" ] || return 0
  local pids
  pids="$(sessionProcesses)"
  # shellcheck disable=SC2086
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  for ((i = 0; i < 20; i++)); do
    [ -n "$(sessionProcesses)" ] || break
    sleep 0.1
  done
  pids="$(sessionProcesses)"
  # shellcheck disable=SC2086
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  wait "$sessionPid" 2>/dev/null || true
  sessionPid=""
}

cleanUp() {
  stopSession
  if [ -n "$xvfbPid" ]; then
    kill "$xvfbPid" 2>/dev/null || true
    wait "$xvfbPid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanUp EXIT
trap 'exit 130' INT TERM HUP

# DOSBox writes a DOS program's files through stdio buffers, so a prompt
# would reach the host file only when the program ends. Unbuffered, each
# write of the program is in OUT.TXT at once: when OUT.TXT holds exactly the
# dialogue up to a prompt, the program has printed it and waits.
g++ -std=c++17 -O2 -shared -fPIC -o "$work/unbuffered_files.so" tests/dos/unbuffered_files.cc -ldl

# --- the X server ----------------------------------------------------------

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfbPid=$!
for ((i = 0; i < 100; i++)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "FAIL: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(tr -d '\n' <"$work/display")"
export DISPLAY

# --- helpers ---------------------------------------------------------------

failures=0
expectedFailures=0
failed() { echo "  $*" >&2; }

# A settings file from before the session: the Linux build's save of the
# defaults with the jogbox at 378.
oldEnv="$work/old.env"
mkdir "$work/old"
(cd "$work/old" && printf '4\n378\n6\ny' | "$linux" >/dev/null)
mv "$work/old/ZELK.ENV" "$oldEnv"

# linuxRun DIR INPUT: the Linux build in DIR, its output in DIR.out and its
# exit status in DIR.status.
linuxRun() {
  local status=0
  (cd "$1" && printf '%s' "$2" | "$linux" >"$1.out") || status=$?
  echo "$status" >"$1.status"
}

# The Linux build's output with DOS's line ends.
dosText() { perl -pe 's/\n/\r\n/g' "$1"; }

# sameBytes WHAT EXPECTED GOT: compares two files and shows where they differ.
sameBytes() {
  if cmp -s "$2" "$3"; then return 0; fi
  failed "$1 differs (expected, then got, as cat -A shows them):"
  diff <(cat -A "$2") <(cat -A "$3") | head -20 >&2 || true
  return 1
}

# startSession FOLDER COMMAND...: DOSBox in the X server, its window
# focused, with FOLDER as C:. The session may take 40 seconds in all.
startSession() {
  local folder="$1"
  shift
  TMPDIR="$work" DOSBOX_TIMEOUT=40 SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    LD_PRELOAD="$work/unbuffered_files.so" DOSBOX_LOG="$work/dosbox.log" \
    DOSBOX_CONF=$'[sdl]\noutput=surface\nwindowresolution=original\n[render]\nframeskip=0\naspect=false' \
    setsid bash "$runner" "$folder" "$@" &
  sessionPid=$!
  window="$(timeout 20 xdotool search --sync --name '^DOSBox' | head -1)" || true
  if [ -z "$window" ]; then
    failed "no DOSBox window"
    return 1
  fi
  timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
}

# awaitSessionEnd SECONDS: true when DOSBox ends by itself in time.
awaitSessionEnd() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$sessionPid" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      failed "DOSBox still running after $1 s"
      stopSession
      return 1
    fi
    sleep 0.05
  done
  wait "$sessionPid" 2>/dev/null || true
  stopSession  # whatever of the group is left
}

# awaitOutput FILE EXPECTED: waits up to 10 s for FILE to hold exactly
# EXPECTED, the dialogue up to the prompt where the program waits.
awaitOutput() {
  local deadline=$((SECONDS + 10))
  until cmp -s "$1" "$2"; do
    if ((SECONDS >= deadline)); then
      failed "the program did not reach the prompt in 10 s"
      sameBytes "the output so far" "$2" "$1" || true
      return 1
    fi
    sleep 0.05
  done
}

# --- keyboard sessions --------------------------------------------------------
#
# A session is a list of steps, each one the text on which the program is
# to wait, and what is typed there:
#   "line|PROMPT|TEXT[|AHEAD]"  TEXT and Enter at a line read, then AHEAD
#                               typed at once, before the program gets to it
#   "key|PROMPT|KEYSYM|BYTE"    one key at a key wait; BYTE stands for it in
#                               the Linux build's input
#   "eof|PROMPT"                Ctrl-Z and Enter at a line read
#   "break|PROMPT"              Ctrl-C, which is to end the program
# DOS's line input echoes what it reads to standard output, redirected or
# not, up to the CR of Enter, and the program ends the line; so the expected
# output is the Linux build's dialogue (through a pipe, with the same lines
# and keys) with each line's echo behind its prompt, and DOS's line ends.

# expectPrefixes LINUX_OUTPUT DIR PROMPT ECHO...: DIR/prefix.N holds the
# dialogue up to the Nth prompt, DIR/expected the whole of it.
expectPrefixes() {
  perl -e '
    my ($file, $dir, @pairs) = @ARGV;
    local $/;
    open(my $in, "<", $file) or die "$file: $!\n";
    my $rest = <$in>;
    $rest =~ s/\n/\r\n/g;
    my $out = "";
    for (my $n = 0; 2 * $n < @pairs; ++$n) {
      my ($prompt, $echo) = @pairs[2 * $n, 2 * $n + 1];
      my $at = index($rest, $prompt);
      die "the Linux build never shows \"$prompt\"\n" if $at < 0;
      $out .= substr($rest, 0, $at + length $prompt);
      $rest = substr($rest, $at + length $prompt);
      open(my $prefix, ">", "$dir/prefix.$n") or die;
      print $prefix $out;
      $out .= $echo;
    }
    open(my $all, ">", "$dir/expected") or die;
    print $all $out . $rest;
  ' "$@"
}

# keyboardSession NAME START STEP...: START is "old" (the old settings file
# in the folder) or "none".
keyboardSession() {
  local name="$1" start="$2"
  shift 2
  local dir="$work/$name"
  mkdir -p "$dir/c" "$dir/linux"
  cp "$com" "$dir/c/ZELKSET.COM"
  if [ "$start" = old ]; then
    cp "$oldEnv" "$dir/c/ZELK.ENV"
    cp "$oldEnv" "$dir/linux/ZELK.ENV"
    cp "$oldEnv" "$dir/start.env"
  fi

  local step kind prompt text byte input="" pairs=() ending=ends
  for step in "$@"; do
    IFS='|' read -r kind prompt text byte <<<"$step"
    case "$kind" in
      line) input+="$text"$'\n'; pairs+=("$prompt" "$text"$'\r\n') ;;
      key) input+="$byte"; pairs+=("$prompt" "") ;;
      eof) pairs+=("$prompt" $'\x1a\r\n') ;;
      break) pairs+=("$prompt" ""); ending=breaks ;;
    esac
  done
  linuxRun "$dir/linux" "$input"
  expectPrefixes "$dir/linux.out" "$dir" "${pairs[@]}" || return 1

  startSession "$dir/c" "ZELKSET.COM > OUT.TXT" || return 1
  local n=0
  for step in "$@"; do
    IFS='|' read -r kind prompt text byte <<<"$step"
    awaitOutput "$dir/c/OUT.TXT" "$dir/prefix.$n" || return 1
    case "$kind" in
      line)
        xdotool type -- "$text"
        # shellcheck disable=SC2046  # one key a letter, in the same call as Enter
        xdotool key Return $(printf '%s' "$byte" | sed 's/./& /g')
        ;;
      key) xdotool key "$text" ;;
      eof) xdotool key ctrl+z Return ;;
      break) xdotool key ctrl+c ;;
    esac
    n=$((n + 1))
  done
  awaitSessionEnd 10 || return 1

  if [ "$ending" = breaks ]; then
    # Ended where it stood: nothing more of the dialogue, at most DOS's ^C.
    local last="$dir/prefix.$((n - 1))"
    cp "$last" "$dir/with-mark"
    printf '^C\r\n' >>"$dir/with-mark"
    if ! cmp -s "$last" "$dir/c/OUT.TXT"; then
      sameBytes "the output" "$dir/with-mark" "$dir/c/OUT.TXT" || return 1
    fi
    settingsFileIs "$dir/c" "$dir/start.env"
  else
    sameBytes "the output" "$dir/expected" "$dir/c/OUT.TXT" || return 1
    errorLevelIs "$dir/c" "$(cat "$dir/linux.status")" || return 1
    settingsFileIs "$dir/c" "$dir/linux/ZELK.ENV"
  fi
}

errorLevelIs() {
  local level
  level="$(tr -d '\r\n' <"$1/ERRLEVEL.TXT" 2>/dev/null || echo none)"
  [ "$level" = "$2" ] || { failed "errorlevel $level, expected $2"; return 1; }
}

# settingsFileIs FOLDER WANT: FOLDER's ZELK.ENV holds WANT's bytes, or is
# absent like WANT; no new file of a save is left behind.
settingsFileIs() {
  local name
  # shellcheck disable=SC2016  # DOS names with dollar signs
  for name in 'ZELK.$$$' 'ZELK$OLD.$$$'; do
    if [ -e "$1/$name" ]; then failed "$name was left"; return 1; fi
  done
  if [ -e "$2" ]; then
    [ -e "$1/ZELK.ENV" ] || { failed "ZELK.ENV is gone"; return 1; }
    sameBytes "ZELK.ENV" "$2" "$1/ZELK.ENV"
  elif [ -e "$1/ZELK.ENV" ]; then
    failed "ZELK.ENV was written"
    return 1
  fi
}

typicalSession=(
  "line|Number of item to change : |2"
  # Typed while the warning beeps: dropped before the key wait that follows.
  "line|<range = 2 to 7> : |6|xy"
  "key|hit any key-|k|k"
  # One keystroke, both its codes: neither the next prompt nor its line
  # sees the scan code.
  "key|hit any key-|Right|k"
  "line|Number of item to change : |6"
  "key|<y = yes, n = no> : |y|y"
)

endOfInputSession=("eof|Number of item to change : ")

interruptSession=(
  "line|Number of item to change : |4"
  "line|New 'PAR. PORT' address for Jogbox in hexadecimal : |2bc"
  "line|Number of item to change : |6"
  "break|<y = yes, n = no> : "
)

# --- saves on FAT floppies ---------------------------------------------------

export MTOOLS_SKIP_CHECK=1
typicalInput=$'2\n6\nkk6\ny'

# headlessRun FOLDER COMMAND...: DOSBox without a window; true when it ended
# by itself in time.
headlessRun() {
  TMPDIR="$work" DOSBOX_TIMEOUT=30 SDL_VIDEODRIVER=dummy DOSBOX_LOG="$work/dosbox.log" \
    setsid bash "$runner" "$@" &
  sessionPid=$!
  awaitSessionEnd 40
}

freeBytes() { mdir -i "$1" :: | sed -n 's/ *bytes free.*//p' | tr -d ' ,'; }

# floppySave NAME full|read-only: the typical session run from C: on a
# floppy in A: holding the old settings file, which must stay as it is.
floppySave() {
  local name="$1" kind="$2"
  local dir="$work/$name"
  local floppy="$dir/c/FLOPPY.IMG"
  mkdir -p "$dir/c" "$dir/linux"
  cp "$com" "$dir/c/ZELKSET.COM"
  printf '%s' "$typicalInput" >"$dir/c/IN.TXT"
  mkfs.fat -C "$floppy" 1440 >/dev/null
  mcopy -i "$floppy" "$oldEnv" ::ZELK.ENV
  if [ "$kind" = full ]; then
    # Every cluster taken: the new file gets a name but no byte of room.
    head -c "$(freeBytes "$floppy")" /dev/zero >"$dir/filler"
    mcopy -i "$floppy" "$dir/filler" ::FILLER.BIN
    [ "$(freeBytes "$floppy")" = 0 ] || { failed "the floppy is not full"; return 1; }
    cp "$oldEnv" "$dir/linux/ZELK.ENV"  # read as usual, then the save fails
  else
    mattrib -i "$floppy" +r ::ZELK.ENV  # counts as not found, so the defaults
  fi
  linuxRun "$dir/linux" "$typicalInput"
  { dosText "$dir/linux.out"; printf "ERROR: Can't write ZELK.ENV-\r\n"; } >"$dir/expected"

  headlessRun "$dir/c" 'IMGMOUNT A C:\FLOPPY.IMG -t floppy' 'A:' \
    'C:\ZELKSET.COM < C:\IN.TXT > C:\OUT.TXT' || return 1
  sameBytes "the output" "$dir/expected" "$dir/c/OUT.TXT" || return 1
  errorLevelIs "$dir/c" 1 || return 1
  mkdir "$dir/a"
  mcopy -n -i "$floppy" '::*.*' "$dir/a/"
  settingsFileIs "$dir/a" "$oldEnv" || return 1
  if [ "$kind" = read-only ] && ! mattrib -i "$floppy" ::ZELK.ENV | grep -q 'R.*::/ZELK.ENV'; then
    failed "ZELK.ENV lost its read-only attribute:"
    mattrib -i "$floppy" ::ZELK.ENV >&2
    return 1
  fi
}

# --- the floppy image that the build makes -------------------------------------

# The image holds the program as built and a README.TXT in DOS text; from A:
# it runs the typical session as the Linux build does.
floppyImage() {
  local dir="$work/image"
  mkdir -p "$dir/c" "$dir/linux" "$dir/a"
  cp "$image" "$dir/c/ZELKSET.IMG"
  cp "$oldEnv" "$dir/c/ZELK.ENV"
  cp "$oldEnv" "$dir/linux/ZELK.ENV"
  printf '%s' "$typicalInput" >"$dir/c/IN.TXT"
  mcopy -n -i "$dir/c/ZELKSET.IMG" '::*.*' "$dir/a/"
  sameBytes "ZELKSET.COM on the image" "$com" "$dir/a/ZELKSET.COM" || return 1
  [ -s "$dir/a/README.TXT" ] || { failed "no README.TXT on the image"; return 1; }
  if ! perl -ne 'exit 1 unless /\r\n\z/' "$dir/a/README.TXT"; then
    failed "README.TXT on the image has a line that does not end in CR LF"
    return 1
  fi

  linuxRun "$dir/linux" "$typicalInput"
  dosText "$dir/linux.out" >"$dir/expected"
  headlessRun "$dir/c" 'IMGMOUNT A C:\ZELKSET.IMG -t floppy' \
    'A:\ZELKSET.COM < IN.TXT > OUT.TXT' || return 1
  sameBytes "the output" "$dir/expected" "$dir/c/OUT.TXT" || return 1
  errorLevelIs "$dir/c" "$(cat "$dir/linux.status")" || return 1
  settingsFileIs "$dir/c" "$dir/linux/ZELK.ENV"
}

# --- the screenshot ------------------------------------------------------------

# The window's picture in FILE.
shoot() { xwd -silent -id "$window" | convert xwd:- "png:$1"; }

# How many pixels two pictures differ in; the blinking cursor alone is 16.
pixelsApart() {
  local count
  count="$(compare -metric AE "$1" "$2" null: 2>&1)" || true
  [[ "$count" =~ ^[0-9]+$ ]] && echo "$count" || echo 999999
}

# awaitScreen PICTURE: waits up to 10 s for the screen to differ from
# PICTURE by more than the cursor, then to hold still (but for the cursor)
# for about a second, which outlasts a beep; PICTURE then shows that screen.
awaitScreen() {
  local shot="$work/shot.png" next="$work/next.png" still=0 deadline=$((SECONDS + 10))
  until shoot "$shot" && (($(pixelsApart "$1" "$shot") > 16)); do
    ((SECONDS < deadline)) || { failed "the screen did not change in 10 s"; return 1; }
    sleep 0.1
  done
  while ((still < 4)); do
    ((SECONDS < deadline)) || { failed "the screen did not settle in 10 s"; return 1; }
    sleep 0.2
    shoot "$next"
    if (($(pixelsApart "$shot" "$next") <= 16)); then still=$((still + 1)); else still=0; fi
    mv "$next" "$shot"
  done
  mv "$shot" "$1"
}

# The dialogue on DOSBox's screen, as the operator sees it, at the menu after
# the interrupt line was set to 6. With nothing redirected there is no file
# to watch, so each key waits for the screen to change and settle; the
# session must then end by itself, which it does only if every key was taken
# where it was meant.
screenshotSession() {
  local dir="$work/screen" screen="$work/screen.png"
  mkdir -p "$dir/c"
  cp "$com" "$dir/c/ZELKSET.COM"
  cp "$oldEnv" "$dir/c/ZELK.ENV"
  startSession "$dir/c" "CLS" "ZELKSET.COM" || return 1
  shoot "$screen"
  # DOSBox's start has pauses of its own; the program's menu comes well after.
  sleep 1
  awaitScreen "$screen" || return 1
  local keys
  for keys in "2 Return" "6 Return" "k" "k"; do
    # shellcheck disable=SC2086
    xdotool key $keys
    awaitScreen "$screen" || return 1
  done
  mkdir -p "$(dirname "$screenshot")"
  cp "$screen" "$screenshot"
  xdotool key 6 Return
  awaitScreen "$screen" || return 1
  xdotool key n
  awaitSessionEnd 10 || return 1
  errorLevelIs "$dir/c" 0 || return 1
  settingsFileIs "$dir/c" "$oldEnv"
}

# --- the cases -----------------------------------------------------------------

# runCase NAME pass|xfail FUNCTION ARGUMENT...: an xfail case stands for a
# fault written down and not yet mended; it is shown but does not fail CI.
runCase() {
  local name="$1" expect="$2" began=$SECONDS result
  shift 2
  if "$@"; then result=pass; else result=fail; fi
  stopSession
  local took="($((SECONDS - began)) s)"
  case "$expect/$result" in
    pass/pass) echo "PASS  $name $took" ;;
    pass/fail) echo "FAIL  $name $took"; failures=$((failures + 1)) ;;
    xfail/fail) echo "XFAIL $name $took (a known fault)"; expectedFailures=$((expectedFailures + 1)) ;;
    xfail/pass) echo "XPASS $name $took: the known fault is gone; mark the case to pass" ;;
  esac
}

runCase "keyboard: lines, key waits, a cursor key and keys typed ahead" pass \
  keyboardSession keys old "${typicalSession[@]}"
runCase "keyboard: Ctrl-Z and Enter at the item prompt" pass \
  keyboardSession end-of-input none "${endOfInputSession[@]}"
runCase "keyboard: Ctrl-C at the save question ends the program, writing nothing" pass \
  keyboardSession interrupt old "${interruptSession[@]}"
# DOSBox's FAT driver takes a write on a full disk without a word, keeping
# the length and no cluster, so a check of the written count passes there.
runCase "FAT floppy: a save on a full disk keeps the old ZELK.ENV" pass floppySave full full
runCase "FAT floppy: a read-only ZELK.ENV is neither read nor replaced" pass \
  floppySave read-only read-only
runCase "zelkset.img as A: runs the typical session" pass floppyImage
runCase "screenshot in $screenshot" pass screenshotSession

if ((failures > 0)); then
  echo "$failures DOSBox test(s) failed" >&2
  exit 1
fi
echo "DOSBox keyboard, floppy and screenshot tests passed ($expectedFailures known fault(s))"
