#!/usr/bin/env bash
# Regenerates the demo background music from scratch:
#   evening.mp3 - a gentle ~21 s waltz (plucked melody over soft sine chords),
#                 stereo, 44.1 kHz, 96 kbit/s CBR
#   chimes.wav  - ~6 s of soft wind-chime tones, mono, 22.05 kHz, 16-bit
# Needs: sox (SoX 14.4), lame.  Output is written next to this script.
# "sox -R" seeds SoX's random generators (dither) so runs are repeatable.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

SOX=(sox -R -q)

# ---------------------------------------------------------------------------
# evening.mp3
# Pitches are semitones relative to A4 = 440 Hz (SoX "%n" notation).
# ---------------------------------------------------------------------------
rate=44100
beat=0.75              # seconds per beat (80 bpm), 3 beats per bar
n=0

# note START_BEAT LENGTH_BEATS SEMITONES VOLUME KIND
#   KIND = pluck (decaying string) or pad (slow sine swell)
note() {
    local start len semi vol kind secs pad_s out
    start=$1 len=$2 semi=$3 vol=$4 kind=$5
    secs=$(awk -v l="$len" -v b="$beat" 'BEGIN { printf "%.3f", l * b }')
    pad_s=$(awk -v s="$start" -v b="$beat" 'BEGIN { printf "%.3f", s * b }')
    n=$((n + 1))
    out=$(printf '%s/n%03d.wav' "$tmp" "$n")
    if [ "$kind" = pluck ]; then
        # let plucked notes ring a little past their written length
        secs=$(awk -v s="$secs" 'BEGIN { printf "%.3f", s + 1.2 }')
        "${SOX[@]}" -n -r "$rate" -c 1 -b 32 "$out" \
            synth "$secs" pluck "%$semi" \
            lowpass 3200 fade q 0.005 "$secs" 0.9 vol "$vol" pad "$pad_s"
    else
        "${SOX[@]}" -n -r "$rate" -c 1 -b 32 "$out" \
            synth "$secs" sine "%$semi" \
            fade h 0.35 "$secs" 0.45 vol "$vol" pad "$pad_s"
    fi
}

# Chords, one per 3-beat bar: C, Am, F, G, C, Am, F, C
chords=(
    "-21 -9 -5 -2"
    "-24 -12 -9 -5"
    "-28 -16 -12 -9"
    "-26 -14 -10 -7"
    "-21 -9 -5 -2"
    "-24 -12 -9 -5"
    "-28 -16 -12 -9"
    "-21 -9 -5 -2"
)
for bar in "${!chords[@]}"; do
    read -r root a b c <<<"${chords[$bar]}"
    s=$((bar * 3))
    len=3
    [ "$bar" -eq 7 ] && len=5           # let the last chord ring on
    note "$s" "$len" "$root" 0.55 pluck  # bass
    note "$s" "$len" "$a" 0.16 pad
    note "$s" "$len" "$b" 0.13 pad
    note "$s" "$len" "$c" 0.11 pad
    if [ "$bar" -lt 7 ]; then            # soft broken chord on beats 2 and 3
        note $((s + 1)) 1 "$b" 0.22 pluck
        note $((s + 2)) 1 "$c" 0.20 pluck
    fi
done

# Melody: START LENGTH SEMITONES
melody=(
    "0 2 7"   "2 1 5"
    "3 2 3"   "5 1 7"
    "6 2 12"  "8 1 10"
    "9 3 5"
    "12 1 7"  "13 1 10" "14 1 15"
    "15 2 12" "17 1 7"
    "18 1 8"  "19 1 7"  "20 1 5"
    "21 4 3"
)
for m in "${melody[@]}"; do
    read -r s l p <<<"$m"
    note "$s" "$l" "$p" 0.60 pluck
done

# Mix every note, widen to stereo with a small delay, add a soft room,
# then fade in/out and normalise.
"${SOX[@]}" -m "$tmp"/n*.wav -b 32 "$tmp/mix.wav" pad 0 4
"${SOX[@]}" "$tmp/mix.wav" -b 16 -c 2 "$tmp/evening.wav" \
    remix 1 1 delay 0 0.012 \
    reverb 45 50 80 100 20 \
    trim 0 21 \
    fade q 0.8 21 4 \
    gain -n -2
lame --quiet --cbr -b 96 -q 2 --resample 44.1 \
    --tt "Evening" --ta "websaver demo" --tc "generated with sox" \
    "$tmp/evening.wav" "$here/evening.mp3"

# ---------------------------------------------------------------------------
# chimes.wav
# Each strike: a fundamental plus quieter, slightly inharmonic partials,
# with a logarithmic (bell-like) decay.
# ---------------------------------------------------------------------------
crate=22050
c=0
# chime START_SECONDS FREQ_HZ VOLUME
chime() {
    local start=$1 f=$2 vol=$3 dur=3.2
    c=$((c + 1))
    local f2 f3
    f2=$(awk -v f="$f" 'BEGIN { printf "%.2f", f * 2.76 }')
    f3=$(awk -v f="$f" 'BEGIN { printf "%.2f", f * 5.40 }')
    "${SOX[@]}" -n -r "$crate" -c 1 -b 32 "$tmp/c${c}a.wav" synth "$dur" sine "$f" \
        fade l 0.004 "$dur" "$dur" vol 1.0
    "${SOX[@]}" -n -r "$crate" -c 1 -b 32 "$tmp/c${c}b.wav" synth 1.6 sine "$f2" \
        fade l 0.003 1.6 1.6 vol 0.22
    "${SOX[@]}" -n -r "$crate" -c 1 -b 32 "$tmp/c${c}c.wav" synth 0.7 sine "$f3" \
        fade l 0.002 0.7 0.7 vol 0.08
    "${SOX[@]}" -m -v 1 "$tmp/c${c}a.wav" -v 1 "$tmp/c${c}b.wav" -v 1 "$tmp/c${c}c.wav" \
        -b 32 "$tmp/chime$c.wav" vol "$vol" pad "$start"
}
# E major pentatonic, high and airy
chime 0.00 1318.51 0.50   # E6
chime 0.45 987.77  0.42   # B5
chime 1.10 1108.73 0.38   # C#6
chime 1.70 830.61  0.45   # G#5
chime 2.60 1479.98 0.30   # F#6
chime 3.05 1318.51 0.34   # E6
chime 3.90 659.26  0.40   # E5

"${SOX[@]}" -m "$tmp"/chime[0-9]*.wav -b 32 "$tmp/chimes-mix.wav" pad 0 1
"${SOX[@]}" "$tmp/chimes-mix.wav" -r "$crate" -c 1 -b 16 -e signed-integer \
    "$here/chimes.wav" \
    trim 0 6 \
    reverb 35 60 60 100 10 \
    fade q 0.01 6 1.2 \
    gain -n -4

echo "wrote $here/evening.mp3 and $here/chimes.wav"
