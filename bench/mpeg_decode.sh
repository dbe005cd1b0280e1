#!/usr/bin/env bash
# CPU time (user + system) to decode one minute of stereo 44.1 kHz MP3 into a
# WAV file through libmpegdll, against mpg123 -q -w on the same file in the
# same run: five runs of each, the medians, and their ratio (goal: at most
# 1.1). Both outputs must hold the same samples.
#
#   bench/mpeg_decode.sh            # uses build/libmpegdll.so, building it if missing
#   BUILD_DIR=build-x bench/mpeg_decode.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build}"
runs="${RUNS:-5}"
library="$build_dir/libmpegdll.so"
if [ ! -f "$library" ]; then
  [ -f "$build_dir/build.ninja" ] ||
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build_dir" -j2 --target mpegdll
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

c++ -std=c++20 -O2 -Wall -Wextra -I mpegdll bench/mpeg_decode_driver.cpp -o "$work/driver" -ldl

# A minute of music-like sound: pink noise under a chord, joint stereo.
sox -n -r 44100 -c 2 -b 16 "$work/minute.wav" synth 60 pinknoise vol 0.2 \
  synth 60 sine mix 220 synth 60 sine mix 277 synth 60 sine mix 330 vol 0.8
lame --quiet -b 192 "$work/minute.wav" "$work/minute.mp3"

python3 - "$runs" "$work" "$library" <<'PY'
import os, resource, statistics, subprocess, sys

runs, work, library = int(sys.argv[1]), sys.argv[2], sys.argv[3]
mp3 = os.path.join(work, "minute.mp3")

def cpu_seconds(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

commands = {
    "libmpegdll": [os.path.join(work, "driver"), library, mp3, os.path.join(work, "lib.wav")],
    "mpg123 -w": ["mpg123", "-q", "-w", os.path.join(work, "ref.wav"), mp3],
}
times = {name: [] for name in commands}
for _ in range(runs):
    # Alternating, so that both see the same machine.
    for name, command in commands.items():
        times[name].append(cpu_seconds(command))

def data(path):
    raw = open(path, "rb").read()
    at = raw.find(b"data")
    return raw[at + 8:]

same = data(os.path.join(work, "lib.wav")) == data(os.path.join(work, "ref.wav"))
lib = statistics.median(times["libmpegdll"])
ref = statistics.median(times["mpg123 -w"])
for name in commands:
    print(f"{name:>11}: median {statistics.median(times[name]):.3f} s CPU  (runs: "
          + ", ".join(f"{t:.3f}" for t in times[name]) + ")")
print(f"      ratio: {lib / ref:.3f}  (goal: at most 1.1)")
print(f"    samples: {'identical' if same else 'DIFFERENT'}")
sys.exit(0 if same else 1)
PY
