#!/usr/bin/env bash
# OK in the settings dialog changes no value the user did not change: a
# caption font name of 5000 bytes (a read takes 2047) and PlayMusic=0, whose
# box the dialog hides while the Music list is empty, come back byte for
# byte, in a UTF-8 file and in a UTF-16 one with its byte-order mark. The
# save may only add the keys the file lacks.
source "$(dirname "$0")/../support/e2e_common.sh"
program=$1

start_display 1280 800
make_saver "$program" ''
title="Web Saver Setting - Screensaver Setting"

# Writes the settings file in the encoding given, and with "check" compares
# it with what was written: every byte kept, but for the lines of added keys.
settings_file() { # write|check encoding
  python3 - "$1" "$2" "$settings" <<'PY'
import sys
action, encoding, path = sys.argv[1:]
text = "[Set]\r\nPlayMusic=0\r\n\r\n[Caption]\r\nFontName=" + "F" * 5000 + "\r\n\r\n[Music]\r\n"
codec = "utf-16" if encoding == "utf-16" else "utf-8"  # utf-16: with its mark
if action == "write":
    open(path, "wb").write(text.encode(codec))
    sys.exit(0)
saved_bytes = open(path, "rb").read()
if codec == "utf-16" and not saved_bytes.startswith(b"\xff\xfe"):
    sys.exit("the save lost the UTF-16 mark")
saved = saved_bytes.decode(codec)
names = {line.split("=")[0] for line in text.split("\r\n") if "=" in line}
kept = "".join(line for line in saved.splitlines(keepends=True)
               if "=" not in line or line.split("=")[0] in names)
problems = []
for line in ("PlayMusic=0\r\n", "FontName=" + "F" * 5000 + "\r\n"):
    if line not in saved:
        found = [l[:20] + "... (%d bytes)" % len(l) for l in saved.splitlines() if l.startswith(line[:9])]
        problems.append("%s was rewritten: %s" % (line[:9], found))
if kept != text:
    problems.append("the file's own lines changed")
sys.exit("; ".join(problems) or None)
PY
}

for encoding in utf-8 utf-16; do
  settings_file write "$encoding"
  "$saver" /c >"$work/run.log" 2>&1 &
  dialog_pid=$!
  pids+=("$dialog_pid")
  dialog=$(find_window "^${title}\$" 30)
  [ -n "$dialog" ] || fail "no window titled '$title' ($encoding)"
  xdotool windowfocus --sync "$dialog"
  xdotool key Return
  wait_end "$dialog_pid" 20
  [ "$end_status" = 0 ] || fail "after Enter the run ended with '$end_status' ($encoding)"
  settings_file check "$encoding" || fail "OK changed values the user did not change ($encoding)"
  [ ! -s "$work/run.log" ] || { echo "note: the run wrote:"; cat "$work/run.log"; }
done
echo "settings kept: passed"
