#!/usr/bin/env bash
# Runs the fuzzer for a bounded time from the seed corpus; new inputs go to a
# scratch corpus so the sources stay as they are.
set -euo pipefail
fuzzer="$1" seeds="$2" work="$3"
mkdir -p "$work/corpus"
cd "$work"
exec "$fuzzer" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 "$work/corpus" "$seeds"
