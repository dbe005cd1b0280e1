#!/usr/bin/env bash
# The browser host against Debian's Chromium in kiosk mode: first paint,
# peak memory, CPU on a static page and memory over many page changes, in
# one run, on a virtual display when there is none. About five minutes with
# the defaults; shorter with, for example,
#   BENCH_RUNS=1 BENCH_STATIC_SECONDS=10 BENCH_CHANGES=100 bench/run-browser-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps
source scripts/session.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target browser_bench

websaver_start_display
trap websaver_stop_session EXIT

python3 bench/browser_bench.py build/bench/browser_bench tests/support/page_server.py demo
