#!/bin/bash
# Holds the operator's documents to the program: every JP10 and JP12 row of
# their tables, and every scripted example, is compared with what the program
# itself prints or saves for it, through a pipe. The documents are README.md,
# the manual page and the DOS and Windows README.TXT as the builds make them
# from doc/.
#
#   tests/documents_test.sh PROGRAM SOURCE_DIR CMAKE_COMMAND
set -euo pipefail

program="$(realpath "$1")"
source="$(realpath "$2")"
cmake="$3"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelk-documents-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$program" "$work/bin/zelk-setup"
export PATH="$work/bin:$PATH"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A fresh folder for one run.
freshDir() { mktemp -d "$work/run-XXXXXX"; }

# The two README.TXT files, made as the DOS and the Windows builds make them.
for system in dos windows; do
  name=ZELKSET
  [ "$system" = windows ] && name=zelk-setup
  "$cmake" -DTEMPLATE="$source/doc/README-$system.TXT.in" -DMENU="$source/doc/menu.txt" \
    -DPROGRAM="$name" -DVERSION=0 -DTARGET="$work/README-$system.TXT" \
    -P "$source/cmake/readme_text.cmake"
done

# Each document as plain text: the manual page's source with its escapes for
# a backslash, a quote and a hyphen undone, the README.TXT files without CR.
plainText() {
  case "$1" in
    *.1) sed -e "s/\\\\(aq/'/g" -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\e/\\/g' "$1" ;;
    *) tr -d '\r' <"$1" ;;
  esac
}

# The table rows of a text, one to a line: "JP10 <base> <five words>" for a
# base address (three hexadecimal digits) followed by exactly five ON or OFF,
# "JP12 <line> <six words>" for a line 2 to 7 followed by exactly six. Rows
# may stand side by side.
tableRows() {
  awk '
    function isWord(w) { return w == "ON" || w == "OFF" }
    function wordsFrom(i, n,   k) {
      for (k = 1; k <= n; ++k) if (i + k > NF || !isWord($(i + k))) return 0
      return i + n + 1 > NF || !isWord($(i + n + 1))
    }
    {
      for (i = 1; i <= NF; ++i) {
        w = tolower($i)
        if (w ~ /^[0-9a-f][0-9a-f][0-9a-f]$/ && wordsFrom(i, 5)) {
          print "JP10", w, $(i+1), $(i+2), $(i+3), $(i+4), $(i+5); i += 5
        } else if (w ~ /^[2-7]$/ && wordsFrom(i, 6)) {
          print "JP12", w, $(i+1), $(i+2), $(i+3), $(i+4), $(i+5), $(i+6); i += 6
        }
      }
    }'
}

# What the program itself prints, in the same form, for every base address
# the card takes and every line the program sets: the last JP10 or JP12 row
# of a run that sets it, where the menu shows the new value.
expectedRows() {
  local base line dir
  for ((base = 0x100; base <= 0x3e0; base += 0x20)); do
    dir="$(freshDir)"
    printf 'JP10 %x %s\n' "$base" "$(cd "$dir" && printf '1\n%x\n\n6\nn' "$base" | zelk-setup |
      sed -n 's/^Settings for JP10 {base address} = //p' | tail -n 1)"
  done
  for line in 2 3 4 5 6 7; do
    dir="$(freshDir)"
    printf 'JP12 %s %s\n' "$line" "$(cd "$dir" && printf '2\n%s\n\n\n6\nn' "$line" | zelk-setup |
      sed -n 's/^Setting for JP12 {interrupt line} = //p' | tail -n 1)"
  done
}
expectedRows | sed 's/ *$//' | sort >"$work/rows.expected"
[ "$(wc -l <"$work/rows.expected")" -eq 30 ] || fail "the program gave $(wc -l <"$work/rows.expected") rows"

# The menu's five settings lines as the program shows them for a folder.
settingsShown() { (cd "$1" && printf '6\n' | zelk-setup | grep '^[1-5]: '); }
defaultDir="$(freshDir)"
settingsShown "$defaultDir" >"$work/defaults"

# Checks one example's run: its status, its output and the file it left,
# against its stated result, "saves nothing ..." or "saves <setting>
# <value>, ...", where a setting is base, line, path, jogbox or EditBits and
# every setting not named keeps its default.
checkResult() {
  local where="$1" result="$2" dir="$3" status="$4" output="$5" pair field value number
  if [ "$status" -ne 0 ]; then
    fail "$where: status $status"
    return
  fi
  if [[ "$result" == "saves nothing"* ]]; then
    [ ! -e "$dir/ZELK.ENV" ] || fail "$where saved a ZELK.ENV"
    case "$(tail -n 1 "$output")" in
      "CHANGES NOT SAVED-" | *"NO CHANGES") ;;
      *) fail "$where: the output ends in \"$(tail -n 1 "$output")\"" ;;
    esac
    return
  fi
  if ! grep -qx 'Saving new ZELK.ENV file-' "$output" || grep -q '^ERROR' "$output" ||
     [ ! -f "$dir/ZELK.ENV" ]; then
    fail "$where did not save: $(tail -n 2 "$output" | tr '\n' '|')"
    return
  fi
  cp "$work/defaults" "$work/expected"
  local rest="${result#saves }"
  while [ -n "$rest" ]; do
    pair="${rest%%, *}"
    if [ "$pair" = "$rest" ]; then rest=""; else rest="${rest#*, }"; fi
    field="${pair%% *}"
    value="${pair#* }"
    case "$field" in
      base) number=1; value="Base address for the ZELK48 Card = $value hexadecimal" ;;
      line) number=2; value="Interrupt line = $value" ;;
      path) number=3; value="Default path for move files = $value" ;;
      jogbox) number=4; value="Output port for jogbox = $value hexadecimal" ;;
      EditBits) number=5; value="Output port for 'EditBits' data = $value hexadecimal" ;;
      *) fail "$where: the result names no setting: \"$pair\""; return ;;
    esac
    awk -v n="$number" -v text="$number: $value" 'index($0, n ":") == 1 { $0 = text } { print }' \
      "$work/expected" >"$work/expected.new"
    mv "$work/expected.new" "$work/expected"
  done
  settingsShown "$dir" >"$work/saved"
  cmp -s "$work/expected" "$work/saved" ||
    fail "$where saved other settings than \"$result\": $(diff "$work/expected" "$work/saved" | tr '\n' '|')"
}

documents=("$source/README.md" "$source/doc/zelk-setup.1" "$work/README-dos.TXT"
           "$work/README-windows.TXT")
for document in "${documents[@]}"; do
  name="${document#"$source/"}"
  name="${name#"$work/"}"
  plainText "$document" >"$work/text"

  tableRows <"$work/text" | sed 's/ *$//' | sort >"$work/rows"
  if ! cmp -s "$work/rows" "$work/rows.expected"; then
    fail "$name: its tables differ from the program (< the document, > the program):"
    diff "$work/rows" "$work/rows.expected" >&2 || true
  fi

  # The examples: a command "printf '...' | zelk-setup ...  # saves ...", whose
  # output is checked as the program's would be, or an
  # answer file "NAME.TXT saves ...:" with its lines indented below it. Each
  # file goes in with CR LF line ends, as DOS and Windows editors write it.
  rm -rf "$work/examples"
  mkdir "$work/examples"
  awk -v dir="$work/examples" -v q="'" '
    function close_block() { if (file != "") { close(file); file = "" } }
    index($0, "printf " q) && /zelk-setup/ {
      close_block()
      ++n
      if (match($0, "printf " q "[^" q "]*" q " [|] zelk-setup[^#]* # saves .*$")) {
        line = substr($0, RSTART, RLENGTH)
        command = line; sub(/ +# saves .*$/, "", command)
        result = line; sub(/^.* +# /, "", result)
        print command > (dir "/" n ".command"); close(dir "/" n ".command")
        print result > (dir "/" n ".result"); close(dir "/" n ".result")
      } else {
        print $0 > (dir "/" n ".malformed"); close(dir "/" n ".malformed")
      }
      next
    }
    file != "" {
      match($0, /^ */)
      if ($0 != "" && RLENGTH > indent) {
        printf "%s\r\n", substr($0, RLENGTH + 1) > file
        if (first == "") { first = substr($0, RLENGTH + 1); print first > (dir "/" n ".first") }
        next
      }
      close_block()
    }
    /^ *[A-Z0-9]+\.TXT saves .*:$/ {
      ++n
      match($0, /^ */); indent = RLENGTH
      result = $0; sub(/^ *[A-Z0-9]+\.TXT /, "", result); sub(/:$/, "", result)
      print result > (dir "/" n ".result"); close(dir "/" n ".result")
      file = dir "/" n ".in"; first = ""
      printf "" > file
    }
  ' "$work/text"

  items=""
  count=0
  for resultFile in "$work/examples"/*.result; do
    [ -e "$resultFile" ] || continue
    count=$((count + 1))
    example="${resultFile%.result}"
    result="$(cat "$resultFile")"
    dir="$(freshDir)"
    status=0
    if [ -f "$example.command" ]; then
      command="$(cat "$example.command")"
      (cd "$dir" && bash -c "$command" >"$work/output") || status=$?
      items+="$(printf '%s' "$command" | sed -n "s/^printf '\([0-9a-f]*\).*/\1/p") "
      checkResult "$name: $command" "$result" "$dir" "$status" "$work/output"
    else
      (cd "$dir" && zelk-setup <"$example.in" >"$work/output") || status=$?
      items+="$(tr -d '\r' <"$example.first") "
      checkResult "$name: the answer file for \"$result\"" "$result" "$dir" "$status" "$work/output"
    fi
  done
  for malformed in "$work/examples"/*.malformed; do
    [ -e "$malformed" ] || continue
    fail "$name: an example without its result (# saves ...): $(cat "$malformed")"
  done
  for item in 1 2 3 4 5; do
    [[ " $items" == *" $item "* ]] || fail "$name: no example for item $item"
  done
  echo "$name: $(wc -l <"$work/rows") table rows and $count examples checked"
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all documents agree with the program"
