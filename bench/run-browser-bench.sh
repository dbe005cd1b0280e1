#!/usr/bin/env bash
# The browser host and the real show against Debian's Chromium in kiosk
# mode, in one run, on a virtual display when there is none: first paint,
# first paint of a page shown again (its resources from the disk cache),
# CPU while pages animate (with a bare Qt WebEngine viewer beside them),
# memory and CPU on a static page, page changes, and the show's music
# transitions. About 30 minutes with the defaults; shorter with, for example,
#   BENCH_RUNS=1 BENCH_STATIC_SECONDS=10 BENCH_CHANGES=100 BENCH_ANIMATE_RUNS=1 bench/run-browser-bench.sh
# (browser_bench.py lists every setting). The decoder library is built too:
# without it the show passes over the music part's MP3 tones.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps
source scripts/session.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target browser_bench websaver mpegdll

websaver_start_display
websaver_start_sound
trap websaver_stop_session EXIT

python3 bench/browser_bench.py build/bench/browser_bench tests/support/page_server.py demo build/websaver
