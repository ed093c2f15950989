#!/usr/bin/env bash
# Capture's cost with a second input recorded beside the first, against the first alone, in one
# run per sound server: CPU seconds per minute of capture and wake-ups per second, from
# build/bin/capture_wakeups, in alternating rounds. The first input is the monitor of the null
# sink "rec" (a 1 kHz tone), the second the monitor of a second null sink "mic" (3 kHz).
#   bash bench/two-input-figures.sh [--seconds N] [--rounds N] [--sound "pulseaudio pipewire"]
# Prints the figures; never fails on a missed target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=20 rounds=3 sounds="pulseaudio pipewire"
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --sound) sounds=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--rounds N] [--sound LIST]" >&2; exit 2 ;;
  esac
done
probe=build/bin/capture_wakeups
[ -x "$probe" ] || { echo "build the normal tree first (cmake --build build)" >&2; exit 1; }

run_stack() {
  local work; work=$(mktemp -d)
  pactl load-module module-null-sink sink_name=mic rate=44100 channels=2 \
    sink_properties=device.description=Mic >/dev/null
  sox -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 600 sine 1000 vol 0.5
  sox -n -r 44100 -c 2 -b 16 "$work/b.wav" synth 600 sine 3000 vol 0.5
  paplay -d rec "$work/a.wav" & local pa=$!
  paplay -d mic "$work/b.wav" & local pb=$!
  local i kind
  for i in $(seq "$rounds"); do
    for kind in one two; do
      if [ $kind = one ]; then
        "$probe" --source rec.monitor --seconds "$seconds" >"$work/$kind.$i"
      else
        "$probe" --source rec.monitor --also mic.monitor --split --seconds "$seconds" >"$work/$kind.$i"
      fi
    done
  done
  kill "$pa" "$pb" 2>/dev/null || true
  wait "$pa" "$pb" 2>/dev/null || true
  python3 - "$work" "$rounds" <<'PY'
import sys, re, statistics
work, rounds = sys.argv[1], int(sys.argv[2])
def fig(kind, key):
    out = []
    for i in range(1, rounds + 1):
        text = open(f"{work}/{kind}.{i}").read()
        out.append(float(re.search(key + r": ([0-9.]+)", text).group(1)))
    return out
cpu1, cpu2 = fig("one", "capture CPU s/min"), fig("two", "capture CPU s/min")
w1, w2 = fig("one", "capture wake-ups/s"), fig("two", "capture wake-ups/s")
ratios = [b / a for a, b in zip(cpu1, cpu2)]
print(f"  CPU s/min, one input: {statistics.median(cpu1):.4f} ({min(cpu1):.4f}-{max(cpu1):.4f})")
print(f"  CPU s/min, two inputs: {statistics.median(cpu2):.4f} ({min(cpu2):.4f}-{max(cpu2):.4f})")
print(f"  CPU two / one: {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f}); target at most 1.5")
d = [b - a for a, b in zip(w1, w2)]
print(f"  wake-ups/s, one input: {statistics.median(w1):.1f}; two inputs: {statistics.median(w2):.1f}; "
      f"more: {statistics.median(d):+.1f} ({min(d):+.1f} to {max(d):+.1f}); target at most +6")
PY
  rm -rf "$work"
}
export -f run_stack
export probe seconds rounds
for sound in $sounds; do
  echo "== $sound, $rounds rounds of $seconds s"
  scripts/with-test-services --sound "$sound" env -u DISPLAY bash -c run_stack
done
