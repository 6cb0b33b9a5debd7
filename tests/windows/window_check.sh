#!/usr/bin/env bash
# Drives quillfen.exe under wine on a private X server, as a user would:
# its caption and the application window's title, the client area, where
# each control is and how wide each label is, an empty input's "Error"
# dialog, typing both paths, Escape and Enter in an edit pressing nothing,
# Tab through the controls to "Scan" and Enter, the exact copies the run
# writes, and "Quit".
#   window_check.sh QUILLFEN_EXE WINDOW_LAYOUT_EXE SOUNDS_DIR WINE [ARGUMENTS...]
# WINDOW_LAYOUT_EXE lists the window's controls from inside wine; WINE and its
# arguments run a Windows program (scripts/wine.sh and its word size).
# Needs Xvfb, xdotool and xwininfo; every wait is bounded and says what it
# waited for.
set -uo pipefail

program=${1:?usage: window_check.sh QUILLFEN_EXE WINDOW_LAYOUT_EXE SOUNDS_DIR WINE [ARGUMENTS...]}
layout_program=${2:?}
sounds=${3:?}
wine=("${@:4}")
((${#wine[@]} > 0)) || { echo "window check: no WINE to run the programs with" >&2; exit 1; }

for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "window check: $tool is missing; 'make setup' installs it" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quillfen-window-XXXXXX)
xvfb_pid=""
program_pid=""
finish() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then
    echo "ok - $description"
  else
    echo "not ok - $description"
    failures=$((failures + 1))
  fi
}

# Polls COMMAND every 0.2 s for up to SECONDS; says what it waited for when
# it gives up.
wait_for() {  # wait_for SECONDS WHAT COMMAND...
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "window check: gave up after ${seconds} s waiting for $what" >&2
      return 1
    fi
    sleep 0.2
  done
}

window_named() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
has_window() { [[ -n $(window_named "$1") ]]; }
no_window() { [[ -z $(window_named "$1") ]]; }
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }

# Clicks the middle of a control at Left, Top, Width, Height in Form1's
# client area, which is the X window itself: wine draws no frame of its own
# when it leaves the frame to a window manager.
click_control() {  # click_control LEFT TOP WIDTH HEIGHT
  xdotool mousemove --sync --window "$form" $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}
# The places of the controls in Form1's design.
Edit1=(0 16 217 24)
Edit2=(0 64 217 24)
Button3=(8 120 75 25)
Button4=(176 120 75 25)

# A private X server.
display_file="$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 20 "Xvfb to report its display" test -s "$display_file" || exit 1
export DISPLAY=":$(head -1 "$display_file")"

# Two real Ogg files with other data around them, and an empty output folder.
mkdir "$work/out"
streams=("$sounds/bell.oga" "$sounds/complete.oga")
{
  head -c 1000 /dev/zero
  cat "${streams[0]}"
  printf 'other data between the streams%.0s' {1..20}
  cat "${streams[1]}"
  head -c 333 /dev/zero
} >"$work/input.bin"
windows_path() { "${wine[@]}" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
input_text=$(windows_path "$work/input.bin")
output_text=$(windows_path "$work/out")

(cd "$work" && exec "${wine[@]}" "$program") >"$work/program.log" 2>&1 &
program_pid=$!
wait_for 60 'the window "Quillfen by Vantorq"' has_window "Quillfen by Vantorq" || exit 1
echo 'ok - the main window opens with the caption "Quillfen by Vantorq"'
form=$(window_named "Quillfen by Vantorq")

check 'the application window carries the title "quillfen"' has_window quillfen
geometry=$(xwininfo -id "$form")
width=$(sed -n 's/^ *Width: //p' <<<"$geometry")
height=$(sed -n 's/^ *Height: //p' <<<"$geometry")
check "the client area is 262 x 151 (is $width x $height)" test "$width x $height" = "262 x 151"

# Every control where Form1's design puts it, as the system placed it: the
# labels are as wide as their texts in the controls' font (an empty one as
# a blank), which only Fixedsys makes the design's widths.
layout=$(timeout 60 "${wine[@]}" "$layout_program" "$(windows_path "$program")" 2>"$work/layout.log")
(($? != 124)) || echo "window check: gave up after 60 s waiting for the list of controls" >&2
layout=${layout//$'\r'/}
failures_before=$failures
while IFS= read -r control; do
  check "a control at $control" grep -qxF "$control" <<<"$layout"
done <<'DESIGN'
Static 0 0 88 16 "Input file:"
Edit 0 16 217 24 ""
Button 224 16 33 25 "..."
Static 0 48 96 16 "Output path:"
Edit 0 64 217 24 ""
Button 224 64 33 25 "..."
Static 8 96 48 16 "Files:"
Static 64 96 8 16 "0"
Static 168 96 8 16 ""
Button 8 120 75 25 "Scan"
Button 176 120 75 25 "Quit"
DESIGN
if ((failures > failures_before)); then
  echo "window check: the controls as placed:" >&2
  cat - "$work/layout.log" <<<"$layout" >&2
fi

# "Scan" with an empty input: the "Error" dialog; Enter confirms it.
click_control "${Button3[@]}"
check 'an empty input brings up the "Error" dialog' wait_for 20 'the "Error" dialog' has_window Error
dialog=$(window_named Error)
if [[ -n $dialog ]]; then
  xdotool mousemove --sync --window "$dialog" 5 5 click 1
  xdotool key Return
  check 'Enter closes the "Error" dialog' wait_for 20 'the "Error" dialog to close' no_window Error
fi

# Both paths typed; Escape and Enter in an edit press no button, so nothing
# is written.
click_control "${Edit1[@]}"
xdotool type --delay 10 "$input_text"
click_control "${Edit2[@]}"
xdotool type --delay 10 "$output_text"
xdotool key Escape Return
sleep 2
check 'Escape and Enter in an edit press nothing' test -z "$(ls -A "$work/out")"
check 'Escape and Enter in an edit bring up no dialog' no_window Error

# From the first edit, Tab goes through "...", the second edit and its "..."
# to "Scan"; Enter there starts the run.
click_control "${Edit1[@]}"
xdotool key Tab Tab Tab Tab Return
outputs_written() { [[ -f "$work/out/1.ogg" && -f "$work/out/2.ogg" ]]; }
check 'Tab to "Scan" and Enter starts a run' wait_for 60 'the run to write 1.ogg and 2.ogg' outputs_written
check '1.ogg is an exact copy of the first stream' cmp -s "$work/out/1.ogg" "${streams[0]}"
check '2.ogg is an exact copy of the second stream' cmp -s "$work/out/2.ogg" "${streams[1]}"
check 'nothing else is written but the report' test "$(ls -A "$work/out" | tr '\n' ' ')" = "1.ogg 2.ogg report.xml "

# "Quit" ends the program.
sleep 1
click_control "${Button4[@]}"
check '"Quit" ends the program' wait_for 30 'the program to end after "Quit"' program_ended

echo "window check: $failures failed"
((failures == 0))
