# Sourced by the end-to-end scripts of the dialog and the preview: a scratch
# folder, a display and a user session of their own, and a saver folder with
# the program under the saver's name.
set -euo pipefail

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

# The one-copy lock lives here, apart from every other test's.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_display() { # width height
  # -noreset: a server that resets when its last client leaves refuses the
  # next one for a moment, and xdotool and xwininfo come and go.
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  local _
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || fail "no display"
  export DISPLAY=":$(head -n1 "$work/display")"
  unset XAUTHORITY
}

make_saver() { # program settings-text
  mkdir -p "$work/saver"
  ln -s "$(realpath "$1")" "$work/saver/Web Saver"
  printf '%b' "$2" > "$work/saver/Web Saver.002"
  saver="$work/saver/Web Saver"
  settings="$work/saver/Web Saver.002"
}

# The value of a field of xwininfo's report on a window; empty when the
# window is not there.
window_field() { # window field
  { xwininfo -id "$1" 2>/dev/null || true; } | sed -n "s/^ *$2: *//p" | head -n1
}

# The first window whose name matches the pattern, once it is shown, waiting
# at most seconds; empty when none shows. (A search fails when a window goes
# away while it looks, as the windows of a starting program do: it is tried
# again.)
find_window() { # pattern seconds
  local tenths=$(( $2 * 10 )) id="" _
  for _ in $(seq "$tenths"); do
    id=$({ xdotool search --name "$1" 2>/dev/null || true; } | head -n1)
    [ -n "$id" ] && [ "$(window_field "$id" "Map State")" = IsViewable ] && { echo "$id"; return; }
    sleep 0.1
  done
}

# The child of window parent with the name given, once it is shown, waiting
# at most seconds; empty when none shows.
find_child() { # parent name seconds
  local tenths=$(( $3 * 10 )) id="" _
  for _ in $(seq "$tenths"); do
    id=$({ xwininfo -children -id "$1" 2>/dev/null || true; } | sed -n "s/^ *\(0x[0-9a-f]*\) \"$2\".*/\1/p" | head -n1)
    [ -n "$id" ] && [ "$(window_field "$id" "Map State")" = IsViewable ] && { echo "$id"; return; }
    sleep 0.1
  done
}

# Waits until process pid, a child of this shell, has ended, at most seconds;
# sets end_status to its exit status, or to "running".
wait_end() { # pid seconds
  local tenths=$(( $2 * 10 )) i
  for i in $(seq "$tenths"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    end_status=running
    return
  fi
  end_status=0
  wait "$1" || end_status=$?
}

# True when the bytes of file from the line "[header]" to its end stand
# unchanged in other (a save may add a section after them).
tail_kept() { # original header other
  python3 - "$1" "$2" "$3" <<'PY'
import sys
original, header, other = open(sys.argv[1], "rb").read(), sys.argv[2].encode(), open(sys.argv[3], "rb").read()
sys.exit(0 if original[original.index(header):] in other else 1)
PY
}
