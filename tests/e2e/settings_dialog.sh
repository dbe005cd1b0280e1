#!/usr/bin/env bash
# The settings dialog as a user starts it: /c shows a window centred on the
# screen, 442 x 342, titled "Web Saver Setting - " and the saver's name; the
# picture drags it, a label does not; Enter presses OK and writes the
# settings file. The bare program opens the same dialog, and Alt+C cancels
# without touching the file.
source "$(dirname "$0")/../support/e2e_common.sh"
program=$1

start_display 1280 800
make_saver "$program" '[Set]\r\nScrName=Evening Pages\r\nWebInterval=12\r\nMouseMove=1\r\n\r\n[Web]\r\nhttp://example.org/a**b=1\r\nclock.html=0\r\n\r\n[Picture]\r\nSpeed = 3\r\n'
title="Web Saver Setting - Evening Pages"

open_dialog() { # arguments...
  "$saver" "$@" >"$work/run.log" 2>&1 &
  dialog_pid=$!
  pids+=("$dialog_pid")
  dialog=$(find_window "^${title}\$" 30)
  [ -n "$dialog" ] || fail "no window titled '$title' ($*)"
}

# ---- /c: the window -----------------------------------------------------------
open_dialog /c
[ "$(xdotool getwindowname "$dialog")" = "$title" ] || fail "title is '$(xdotool getwindowname "$dialog")'"
width=$(window_field "$dialog" Width)
height=$(window_field "$dialog" Height)
left=$(window_field "$dialog" "Absolute upper-left X")
top=$(window_field "$dialog" "Absolute upper-left Y")
[ "$width x $height" = "442 x 342" ] || fail "size $width x $height"
[ "$left,$top" = "$(( (1280 - 442) / 2 )),$(( (800 - 342) / 2 ))" ] || fail "not centred: at $left,$top"

# ---- dragging ------------------------------------------------------------------
# A press on the strip at the picture's left edge, moved in steps, drags.
xdotool mousemove $(( left + 8 )) $(( top + 200 )) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $(( left + 8 + step * 10 )) $(( top + 200 + step * 5 ))
  sleep 0.05
done
xdotool mouseup 1
for _ in $(seq 100); do
  [ "$(window_field "$dialog" "Absolute upper-left X")" = $(( left + 60 )) ] && break
  sleep 0.05
done
moved_left=$(window_field "$dialog" "Absolute upper-left X")
moved_top=$(window_field "$dialog" "Absolute upper-left Y")
[ "$moved_left,$moved_top" = "$(( left + 60 )),$(( top + 30 ))" ] ||
  fail "the drag took the window to $moved_left,$moved_top, not $(( left + 60 )),$(( top + 30 ))"

# A press on the saver's name is no drag.
xdotool mousemove $(( moved_left + 60 )) $(( moved_top + 45 )) mousedown 1
xdotool mousemove $(( moved_left + 100 )) $(( moved_top + 90 ))
sleep 0.3
xdotool mouseup 1
sleep 0.3
[ "$(window_field "$dialog" "Absolute upper-left X"),$(window_field "$dialog" "Absolute upper-left Y")" = \
  "$moved_left,$moved_top" ] || fail "a press on a label moved the window"

# ---- Enter: OK -------------------------------------------------------------------
cp "$settings" "$work/before"
xdotool windowfocus --sync "$dialog"
xdotool key Return
wait_end "$dialog_pid" 20
[ "$end_status" = 0 ] || fail "after Enter the run ended with '$end_status'"
grep -q $'^MousePress=1\r$' "$settings" || fail "OK did not write the settings: $(cat "$settings")"
grep -q $'^MouseMove=1\r$' "$settings" || fail "OK did not keep MouseMove"
grep -q $'^WebInterval=12\r$' "$settings" || fail "OK did not keep WebInterval"
# The content section and another saver kind's section, byte for byte.
tail_kept "$work/before" "[Web]" "$settings" || fail "the sections from [Web] on changed: $(cat "$settings")"

# ---- the bare program, Alt+C: Cancel ----------------------------------------------
cp "$settings" "$work/before"
stamp=$(stat -c %Y.%i "$settings")
sleep 1 # a write now would show in the modification time
open_dialog
xdotool windowfocus --sync "$dialog"
xdotool key alt+c
wait_end "$dialog_pid" 20
[ "$end_status" = 0 ] || fail "after Alt+C the run ended with '$end_status'"
cmp -s "$settings" "$work/before" || fail "Cancel changed the settings file"
[ "$(stat -c %Y.%i "$settings")" = "$stamp" ] || fail "Cancel rewrote the settings file"
[ ! -s "$work/run.log" ] || { echo "note: the run wrote:"; cat "$work/run.log"; }
echo "settings dialog: passed"
