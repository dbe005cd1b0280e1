#!/usr/bin/env bash
# One copy at a time: a copy started while another process holds the guard
# ends at once; once the holder is killed, the next copy runs.
set -euo pipefail
program=$(realpath "$1")

work=$(mktemp -d)
trap 'kill -9 "${holder:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$work/saver"
ln -s "$program" "$work/saver/Web Saver"
printf '[Set]\r\nScrName=Guard test\r\n' > "$work/saver/Web Saver.002"
lock="$XDG_RUNTIME_DIR/orlentascreensaverweb.lock"

run() { # mode -> exit status of the copy, which must end within 20 s; its standard error in $work/err
  local status=0
  timeout 20 "$work/saver/Web Saver" "$@" </dev/null >/dev/null 2>"$work/err" || status=$?
  echo "$status"
}

# Nobody holds the guard: the password change (no window) runs and ends well.
[ "$(run /a 1234)" = 0 ] || { echo "FAIL: a lone copy did not run"; exit 1; }

# Another process holds the guard: every mode ends at once with status 3.
# (one process, so that killing it leaves nothing behind that holds the lock)
python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "a")
fcntl.flock(f, fcntl.LOCK_EX)
time.sleep(300)' "$lock" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 50); do flock -n -x "$lock" true 2>/dev/null || break; sleep 0.1; done
for mode in "/s" "/c" "/p 1234" "/a 1234" ""; do
  # shellcheck disable=SC2086
  status=$(run $mode)
  [ "$status" = 3 ] || { echo "FAIL: second copy with '$mode' gave status $status, not 3"; exit 1; }
  # One line says why, never silence.
  [ "$(cat "$work/err")" = "websaver: another copy runs in this session; this one ends" ] ||
    { echo "FAIL: second copy with '$mode' said: $(cat "$work/err")"; exit 1; }
done

# The holder dies without cleaning up: the kernel drops its lock.
kill -9 "$holder"
wait "$holder" 2>/dev/null || true
[ "$(run /a 1234)" = 0 ] || { echo "FAIL: the guard outlived its holder"; exit 1; }
echo "single instance: passed"
