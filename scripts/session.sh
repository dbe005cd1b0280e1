# Sourced by scripts/test and scripts/demo: makes sure a display and a sound
# server are there, starting a virtual display (Xvfb) and a PulseAudio server
# with a null sink when none runs. Exports DISPLAY, XDG_RUNTIME_DIR and, when
# it started them, the process ids in WEBSAVER_XVFB_PID and WEBSAVER_PULSE_STARTED.

websaver_display_works() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

# A display number is taken while a live server holds its lock, or answers
# on its socket (a server in another root shows only its socket here). What
# a server killed without its cleanup leaves, the next one clears.
websaver_display_taken() {
  local lock="/tmp/.X$1-lock" pid
  if [ -e "$lock" ]; then
    pid=$(tr -dc '0-9' < "$lock" 2>/dev/null || true)
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && return 0
  fi
  [ -e "/tmp/.X11-unix/X$1" ] && DISPLAY=":$1" xdpyinfo >/dev/null 2>&1
}

websaver_start_display() {
  websaver_display_works && return 0
  local number
  for number in $(seq 91 120); do
    websaver_display_taken "$number" && continue
    # -noreset: without it the server resets whenever its last client leaves,
    # and a test that connects during the reset is refused.
    Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -noreset +extension RANDR >/dev/null 2>&1 &
    WEBSAVER_XVFB_PID=$!
    export DISPLAY=":$number"
    for _ in $(seq 100); do
      if websaver_display_works; then
        # A server in another root beside this one (a chroot shares the
        # abstract X socket but not /tmp) may answer for this number while
        # ours fails to listen and ends: then it is not ours to use.
        sleep 0.5
        kill -0 "$WEBSAVER_XVFB_PID" 2>/dev/null && return 0
        break
      fi
      sleep 0.1
    done
    kill "$WEBSAVER_XVFB_PID" 2>/dev/null || true
  done
  echo "session: could not start a virtual display" >&2
  return 1
}

websaver_start_sound() {
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="/tmp/websaver-runtime-$(id -u)"
  fi
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  if pactl info >/dev/null 2>&1; then
    pactl list short sinks 2>/dev/null | grep -q nullsink ||
      pactl load-module module-null-sink sink_name=nullsink >/dev/null 2>&1 || true
    return 0
  fi
  pulseaudio -D --exit-idle-time=-1 --system=false --disallow-exit \
    --load="module-null-sink sink_name=nullsink" >/dev/null 2>&1 || true
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if pactl info >/dev/null 2>&1; then
    pactl set-default-sink nullsink >/dev/null 2>&1 || true
    WEBSAVER_PULSE_STARTED=1
  else
    echo "session: no PulseAudio server; sound tests will fail" >&2
  fi
}

websaver_stop_session() {
  [ -n "${WEBSAVER_XVFB_PID:-}" ] && kill "$WEBSAVER_XVFB_PID" 2>/dev/null
  [ -n "${WEBSAVER_PULSE_STARTED:-}" ] && pulseaudio --kill >/dev/null 2>&1
  return 0
}

# Qt WebEngine refuses to run as root with its sandbox on; the product never
# turns it off, only the scripts do, when they run as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
