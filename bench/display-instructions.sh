#!/usr/bin/env bash
# Display costs against their targets, from figures that hold still between runs:
#   - instructions (valgrind --tool=callgrind) of one 512-point transform, of FFTW's complex
#     transform of the same size, and of the maths of one display frame (both channels: window,
#     transform, magnitudes, logarithms);
#   - times from one benchmark run: our transform against FFTW's, a whole composed frame against
#     the 50 ms display period.
# Usage: bench/display-instructions.sh [BUILD_DIR]   (default: build, a non-sanitizer build)
# Exits 1 when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin="$build/bin"
repeats=100

if [ ! -d "$build" ]; then
  cmake -S . -B "$build" -DQH_SANITIZE= >/dev/null
fi
cmake --build "$build" -j4 --target display_instructions bench_display >/dev/null

count() {  # count MODE: instructions of one repeat of MODE
  local total
  total=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*Counted*' \
            "$bin/display_instructions" "$1" "$repeats" 2>&1 >/dev/null |
          sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  if [ -z "$total" ]; then
    echo "display-instructions: callgrind gave no count for $1" >&2
    exit 2
  fi
  echo $((total / repeats))
}

ours=$(count transform)
fftw=$(count fftw)
frame=$(count frame)

bench_json=$(mktemp)
trap 'rm -f "$bench_json"' EXIT
"$bin/bench_display" --benchmark_filter='BM_(CopyInput|Transform512|Fftw512|FrameMaths|ComposedFrame)$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$bench_json" 2>/dev/null

python3 - "$ours" "$fftw" "$frame" "$bench_json" <<'PY'
import json, sys
ours, fftw, frame = (int(v) for v in sys.argv[1:4])
runs = json.load(open(sys.argv[4]))["benchmarks"]
def ns(name):
    r = next(r for r in runs if r["run_name"] == name and r.get("aggregate_name") == "median")
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[r["time_unit"]]
    return r["real_time"] * scale

copy, t_ours, t_fftw = ns("BM_CopyInput"), ns("BM_Transform512"), ns("BM_Fftw512")
t_maths, t_frame = ns("BM_FrameMaths"), ns("BM_ComposedFrame")
time_ratio = (t_ours - copy) / (t_fftw - copy)
checks = [
    ("512-point transform, instructions", f"{ours:,}", "<= 75,000", ours <= 75000),
    ("  FFTW's complex 512-point transform", f"{fftw:,}", "", True),
    ("  ours / FFTW, instructions", f"{ours / fftw:.2f}x", "<= 7x", ours <= 7 * fftw),
    ("  ours / FFTW, time (same run, input copy taken off)",
     f"{time_ratio:.2f}x  ({t_ours - copy:,.0f} ns / {t_fftw - copy:,.0f} ns)", "<= 7x",
     time_ratio <= 7.0),
    ("Maths of one display frame, instructions", f"{frame:,}", "<= 200,000", frame <= 200000),
    ("  time", f"{t_maths / 1e3:,.1f} us", "", True),
    ("One composed frame (maths, meter, spectrum, hand-off)",
     f"{t_frame / 1e3:,.1f} us = {100.0 * t_frame / 50e6:.3f} % of 50 ms", "", True),
]
ok = True
for what, value, target, good in checks:
    mark = "" if not target else ("ok" if good else "MISSED")
    print(f"{what:<58} {value:<40} {target:<12} {mark}")
    ok = ok and good
sys.exit(0 if ok else 1)
PY
