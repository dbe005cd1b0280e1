#!/bin/sh
# Runs a program built under ThreadSanitizer. A kernel that randomizes
# addresses with more bits than this TSan runtime expects makes it stop at
# once ("unexpected memory mapping"); there the program runs without address
# randomization. A test under the sanitizer runs a few times slower: its own
# time bound is longer too (ctest's is 300 s).
export WEBSAVER_TEST_SECONDS="${WEBSAVER_TEST_SECONDS:-240}"
bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)
if [ "$bits" -gt 28 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R "$@"
fi
exec "$@"
