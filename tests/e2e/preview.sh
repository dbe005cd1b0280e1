#!/usr/bin/env bash
# The preview as a desktop's display settings start it: /p with the id of a
# window of another program puts our window inside it, covering it; when that
# window goes away the run ends, and the next run is not turned away. /p for
# a window that is not there says so and ends. /p with a handle that is no number opens an ordinary window off the
# task bar.
source "$(dirname "$0")/../support/e2e_common.sh"
program=$1
parent_program=$2

start_display 1024 768
make_saver "$program" '[Set]\r\nScrName=Evening Pages\r\n'

# ---- inside another program's window ------------------------------------------
"$parent_program" 240 180 >"$work/parent-id" 2>/dev/null &
parent_pid=$!
pids+=("$parent_pid")
for _ in $(seq 200); do [ -s "$work/parent-id" ] && break; sleep 0.05; done
parent=$(head -n1 "$work/parent-id")
[ -n "$parent" ] || fail "the parent window did not start"

"$saver" /p "$parent" >"$work/run.log" 2>&1 &
preview_pid=$!
pids+=("$preview_pid")

child=$(find_child "$parent" OtherPreviewForm 30)
[ -n "$child" ] || fail "no preview window shown inside the parent: $(xwininfo -children -id "$parent")"
geometry="$(window_field "$child" "Relative upper-left X"),$(window_field "$child" "Relative upper-left Y") $(window_field "$child" Width)x$(window_field "$child" Height)"
[ "$geometry" = "0,0 240x180" ] || fail "the preview does not cover its parent: $geometry"
window_pid=$(xprop -id "$child" _NET_WM_PID | sed -n 's/.* = //p')
[ -z "$window_pid" ] || [ "$window_pid" = "$preview_pid" ] || fail "the child belongs to process $window_pid"

# The display settings close: the parent window goes away with its program.
kill "$parent_pid"
start=$(date +%s%N)
wait_end "$preview_pid" 15
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$end_status" = 0 ] || fail "the preview run did not end well after its parent went: '$end_status'"
echo "the preview run ended ${elapsed} ms after its parent's program"
[ "$elapsed" -lt 5000 ] || fail "the preview run took ${elapsed} ms to end"

# The one-copy guard went with it.
status=0
timeout 20 "$saver" /a 1234 </dev/null >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "the next run was turned away (status $status)"

# ---- a window that is not there: one line says so, and the run ends --------------
status=0
timeout 20 "$saver" /p 0x7ffffff </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" = 0 ] || fail "the preview for no window ended with status $status"
grep -qx "websaver: /p: no window 0x7ffffff to show the preview in" "$work/err" ||
  fail "the preview for no window said: $(cat "$work/err")"

# ---- no window to live in -------------------------------------------------------
"$saver" /p abc >"$work/run.log" 2>&1 &
alone_pid=$!
pids+=("$alone_pid")
alone=$(find_window '^OtherPreviewForm$' 30)
[ -n "$alone" ] || fail "no preview window of its own"
[ "$(window_field "$alone" "Absolute upper-left X"),$(window_field "$alone" "Absolute upper-left Y")" = "360,233" ] ||
  fail "the window of its own is not at its design place"
xprop -id "$alone" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "the window of its own is on the task bar"
kill "$alone_pid"
echo "preview: passed"
