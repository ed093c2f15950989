#!/usr/bin/env bash
# Figures of the recording path, each against its target:
#   - ProcessBlock with WAV writing: instructions per 2048-frame block (callgrind)
#   - write system calls per block (strace), data and header updates counted alike
#   - MP3 path (bridge + lame_enc.so) against libmp3lame called directly on the same PCM with
#     the same settings: instruction ratio (callgrind) and time ratio (same run, best of 7)
#   - FLAC writer at level 5 against `flac -5` on the same samples (five minutes of the test
#     signal): CPU seconds per minute of audio (user + system, best of 5, alternating) and file
#     size
# Usage: bench/record-figures.sh [BUILD_DIR]   (a non-sanitizer build; default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin="$build/bin/record_figures"
[ -x "$bin" ] || { echo "record-figures: $bin missing; build $build first" >&2; exit 2; }
for tool in valgrind callgrind_annotate strace awk flac; do
  command -v "$tool" >/dev/null || { echo "record-figures: $tool is needed" >&2; exit 2; }
done

tmp=$(mktemp -d /tmp/qh-figures-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
status=0

# Instructions counted inside the functions matching $1 (patterns separated by spaces) while
# running the rest.
instructions() {
  local toggles=() pattern
  for pattern in $1; do toggles+=("--toggle-collect=$pattern"); done
  shift
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "${toggles[@]}" \
    "$@" >/dev/null 2>&1
  callgrind_annotate "$tmp/cg.out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}

# report NAME VALUE TARGET UNIT: one line, value against its upper bound.
report() {
  local verdict
  verdict=$(awk -v v="$2" -v t="$3" 'BEGIN { print (v <= t) ? "ok" : "OVER" }')
  [ "$verdict" = ok ] || status=1
  printf '%-48s %12s   target <= %-8s %s %s\n' "$1" "$2" "$3" "$4" "$verdict"
}

# Fewer blocks than the writer's queue holds (16 s, 344 blocks), so the loop that feeds them as
# fast as it can never waits for the writer and the count is the work alone.
wav_blocks=300
# The block's processing on the capture thread and its writing on the writer thread.
ir=$(instructions '*ProcessBlock* *WriterLoop*' "$bin" wav "$wav_blocks" "$tmp/take")
report "ProcessBlock + WAV write, instructions/block" \
  "$(awk -v i="$ir" -v n="$wav_blocks" 'BEGIN { printf "%.0f", i / n }')" 40000 ""

strace -f -c -e trace=write,pwrite64 -o "$tmp/strace.txt" "$bin" wav "$wav_blocks" "$tmp/take"
# strace -c columns: % time, seconds, usecs/call, calls, [errors,] syscall.
calls=$(awk '$NF == "write" || $NF == "pwrite64" { n += $4 } END { print n + 0 }' "$tmp/strace.txt")
report "write() calls/block (incl. header updates)" \
  "$(awk -v c="$calls" -v n="$wav_blocks" 'BEGIN { printf "%.3f", c / n }')" 1.0 ""

mp3_blocks=100
bridge=$(instructions '*EncodeViaBridge*' "$bin" mp3-bridge "$mp3_blocks" "$tmp/b.mp3")
direct=$(instructions '*EncodeDirect*' "$bin" mp3-direct "$mp3_blocks" "$tmp/d.mp3")
report "MP3 instructions, bridge / libmp3lame direct" \
  "$(awk -v b="$bridge" -v d="$direct" 'BEGIN { printf "%.4f", b / d }')" 1.02 \
  "($(awk -v b="$bridge" -v n="$mp3_blocks" 'BEGIN { printf "%.0f", b / n }') vs $(awk -v d="$direct" -v n="$mp3_blocks" 'BEGIN { printf "%.0f", d / n }') per block)"

read -r tb td ratio < <("$bin" mp3-time 200 "$tmp/t.mp3")
report "MP3 time, bridge / libmp3lame direct" "$ratio" 1.05 \
  "($(awk -v t="$tb" 'BEGIN { printf "%.1f", t * 1000 }') vs $(awk -v t="$td" 'BEGIN { printf "%.1f", t * 1000 }') ms for 200 blocks)"

# CPU seconds (user + system) of a command, as the system accounts them.
cpu_seconds() {
  /usr/bin/time -f '%U %S' -o "$tmp/time.txt" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f", $1 + $2 }' "$tmp/time.txt"
}
flac_minutes=5
"$bin" flac-raw $((flac_minutes * 60 * 44100 / 2048)) "$tmp/signal.raw"
ours=1e9 theirs=1e9
for _ in 1 2 3 4 5; do
  t=$(cpu_seconds "$bin" flac-writer "$tmp/signal.raw" "$tmp/ours.flac")
  ours=$(awk -v a="$ours" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
  t=$(cpu_seconds flac -5 -s -f --force-raw-format --endian=little --sign=signed --channels=2 \
    --bps=16 --sample-rate=44100 -o "$tmp/theirs.flac" "$tmp/signal.raw")
  theirs=$(awk -v a="$theirs" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
done
report "FLAC level 5 CPU, writer / flac -5" \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')" 1.10 \
  "($(awk -v a="$ours" -v m="$flac_minutes" 'BEGIN { printf "%.3f", a / m }') vs $(awk -v b="$theirs" -v m="$flac_minutes" 'BEGIN { printf "%.3f", b / m }') CPU s/min)"
so=$(stat -c %s "$tmp/ours.flac")
st=$(stat -c %s "$tmp/theirs.flac")
report "FLAC level 5 size, |writer / flac -5 - 1|" \
  "$(awk -v a="$so" -v b="$st" 'BEGIN { d = a / b - 1; if (d < 0) d = -d; printf "%.4f", d }')" 0.01 \
  "($so vs $st bytes; WAV: $((flac_minutes * 60 * 44100 / 2048 * 8192 + 44)))"

exit $status
