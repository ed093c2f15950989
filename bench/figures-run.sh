# shellcheck shell=bash
# The part of a whole-program figures run that every such script shares, sourced by them
# (bench/program-figures.sh, bench/wayland-figures.sh): the scratch folder and the clean-up of
# what the run started, the music played into the null sink, and the readings of /proc.
#   figures_begin NAME     makes $tmp (/tmp/qh-NAME.XXXXXX) and $results; the run's processes go
#                          into pids (killed at the end), the music player is $player
#   start_music [LATENCY]  music-like material into the null sink "rec" for the whole run:
#                          pink noise under a slow tremolo with two tones, looped (LATENCY: the
#                          player's buffering in ms; default: its own, as a desktop player's)
#   run_rounds CASE...     $rounds rounds, the cases shuffled in each: run_case CASE ROUND,
#                          which the script defines
#   print_machine          the machine and the date, under the report (bench/figures_report.py)

figures_begin() {
  tmp=$(mktemp -d "/tmp/qh-$1.XXXXXX")
  pids=()  # everything we started that may still run
  player=""
  trap figures_cleanup EXIT
  trap 'exit 130' INT TERM
  results="$tmp/results"  # lines: case round key value
  : >"$results"
}

figures_cleanup() {
  set +e
  if [ -n "$player" ]; then
    local child
    child=$(pgrep -P "$player")
    kill "$player" 2>/dev/null
    [ -n "$child" ] && kill $child 2>/dev/null
    wait "$player" 2>/dev/null
  fi
  for p in "${pids[@]}"; do
    kill -9 "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  rm -rf "$tmp"
}

start_music() {
  local latency=${1:-}
  sox -n -r 44100 -c 2 -b 16 "$tmp/music.wav" synth 30 pinknoise synth 30 sine mix 440 \
    synth 30 sine mix 1250 tremolo 1.5 40 vol 0.6
  ( while :; do paplay ${latency:+--latency-msec="$latency"} --device=rec "$tmp/music.wav"; done ) &
  player=$!
  sleep 2  # the sink's first blocks after idling are slow
}

# CPU time of one process in nanoseconds, summed over its threads (the scheduler's own
# accounting, finer than the 10 ms ticks of /proc/PID/stat); 0 when it is gone.
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
# Voluntary context switches summed over a process's threads.
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }
hwm_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
now() { date +%s.%N; }
record() { echo "$1 $2 $3 $4" >>"$results"; }

run_rounds() {
  local round case
  for round in $(seq "$rounds"); do
    for case in $(printf '%s\n' "$@" | shuf); do
      echo "  round $round: $case" >&2
      run_case "$case" "$round"
    done
  done
}

print_machine() {
  echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(date -u +%Y-%m-%d)"
}
