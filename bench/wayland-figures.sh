#!/usr/bin/env bash
# The program under Wayland against the program under X, measured in one run on one machine,
# while it records WAV with its window visible (the live meter and spectrum at 20 frames/s):
#   - the program's own CPU (all its threads) under the headless sway against under Xvfb;
#   - program + compositor against a plain Wayland client putting the same two images 20 times
#     a second (bench/program/wldraw) + compositor, beside program + Xvfb against xdraw + Xvfb;
#   - wake-ups per second (voluntary context switches of all the program's threads);
#   - peak resident memory (VmHWM);
#   - the program under Wayland on another workspace (the compositor sends it no frame
#     callbacks): its wake-ups thread by thread and the display thread's CPU;
#   - with --previous DIR, the program's own CPU against that build's on both displays.
# Shuffled rounds; medians with their spread (min-max). Every figure comes from the processes'
# own accounting in /proc over a steady recording stretch. Figures only: the exit status is 0
# unless the measurement itself could not run.
#   bench/wayland-figures.sh [--seconds N] [--rounds N] [--build DIR] [--previous DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=20
rounds=3
build=build
previous=""
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --previous) previous=$2; shift 2 ;;
    *) echo "usage: bench/wayland-figures.sh [--seconds N] [--rounds N] [--build DIR] [--previous DIR]" >&2; exit 2 ;;
  esac
done

# Our own displays (Xvfb and the headless sway) and sound server.
if [ -z "${QH_WAYLAND_FIGURES_INNER:-}" ]; then
  export QH_WAYLAND_FIGURES_INNER=1
  exec scripts/with-test-services bash "$0" --seconds "$seconds" --rounds "$rounds" --build "$build" \
    ${previous:+--previous "$previous"}
fi

bin="$root/$build/bin"
for f in quaverhound lame_enc.so xdraw wldraw qh_wl_keyboard; do
  [ -e "$bin/$f" ] || { echo "wayland-figures: $bin/$f missing; build $build first" >&2; exit 2; }
done
for tool in sox paplay xdotool swaymsg python3; do
  command -v "$tool" >/dev/null || { echo "wayland-figures: $tool is needed" >&2; exit 2; }
done
: "${QH_X_DISPLAY:?}" "${QH_WAYLAND_DISPLAY:?}" "${QH_SWAYSOCK:?}"

xvfb_pid=$(pgrep -P "$PPID" -x Xvfb || true)
[ -n "$xvfb_pid" ] || { echo "wayland-figures: cannot find our Xvfb" >&2; exit 2; }
# Our sway: the one whose runtime folder holds our socket.
sway_pid=""
for p in $(pgrep -x sway); do
  if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null |
      grep -qx "XDG_RUNTIME_DIR=$(dirname "$QH_WAYLAND_DISPLAY")"; then
    sway_pid=$p
  fi
done
[ -n "$sway_pid" ] || { echo "wayland-figures: cannot find our sway" >&2; exit 2; }
export SWAYSOCK="$QH_SWAYSOCK"
hz=1000000000

# shellcheck source=bench/figures-run.sh
. "$root/bench/figures-run.sh"
figures_begin wayland-figures
start_music ""  # its own buffering, so the meter and spectrum move
cp "$bin/quaverhound" "$bin/lame_enc.so" "$tmp/"
# One keyboard on the seat for the whole run, there before any program starts (a keyboard that
# joins the seat under a running program reaches it only once the program has bound it).
coproc KEYBOARD { WAYLAND_DISPLAY="$QH_WAYLAND_DISPLAY" "$bin/qh_wl_keyboard"; }
pids+=("$KEYBOARD_PID")
wl_return() { echo Return >&"${KEYBOARD[1]}"; read -r _ <&"${KEYBOARD[0]}"; }
if [ -n "$previous" ]; then
  mkdir "$tmp/previous"
  cp "$previous/bin/quaverhound" "$previous/bin/lame_enc.so" "$tmp/previous/"
fi

# One line per thread: id, name (spaces as _), voluntary context switches, CPU nanoseconds.
thread_stats() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' _ 2>/dev/null <"$t/comm")" \
      "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null)" \
      "$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null)"
  done
}

# measure CASE ROUND SERVER_PID PID: own CPU, the display server's, wake-ups, per minute.
measure() {
  local case=$1 round=$2 server=$3 pid=$4
  local s0 o0 w0 t0 s1 o1 w1 t1 span
  s0=$(ticks "$server"); o0=$(ticks "$pid"); w0=$(wakeups "$pid"); t0=$(now)
  thread_stats "$pid" >"$tmp/threads0"
  sleep "$seconds"
  s1=$(ticks "$server"); o1=$(ticks "$pid"); w1=$(wakeups "$pid"); t1=$(now)
  thread_stats "$pid" >"$tmp/threads1"
  span=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  # By thread name (the main thread, which carries the program's name, first of its name).
  sort -n -o "$tmp/threads1" "$tmp/threads1"
  awk -v c="$case" -v r="$round" -v s="$span" '
    NR == FNR { w[$1] = $3; t[$1] = $4; next }
    { k = $2 "#" (++seen[$2]); n[k] += $3 - w[$1]; cpu[k] += $4 - t[$1] }
    END { for (k in n) { print c, r, "thread:" k, n[k] / s; print c, r, "cpu:" k, cpu[k] / 1e9 * 60 / s } }' \
    "$tmp/threads0" "$tmp/threads1" >>"$results"
  record "$case" "$round" own "$(awk -v t=$((o1 - o0)) -v hz="$hz" -v s="$span" 'BEGIN { print t / hz * 60 / s }')"
  record "$case" "$round" server "$(awk -v t=$((s1 - s0)) -v hz="$hz" -v s="$span" 'BEGIN { print t / hz * 60 / s }')"
  record "$case" "$round" wakeups "$(awk -v w=$((w1 - w0)) -v s="$span" 'BEGIN { print w / s }')"
}

# The program recording WAV for $seconds. CASE: x or wayland; wayland-away (on another
# workspace while measured); prev-x, prev-wayland (the build given with --previous).
run_program() {
  local case=$1 round=$2 pid dir=$tmp display
  display=${case#prev-}
  display=${display%-away}
  [ "${case#prev-}" != "$case" ] && dir=$tmp/previous
  rm -f "$tmp"/take.*
  printf '[General]\nFile name=%s/take\nMP3=0\n' "$tmp" >"$dir/quaverhound.ini"
  if [ "$display" = x ]; then
    env -u WAYLAND_DISPLAY DISPLAY="$QH_X_DISPLAY" GDK_BACKEND=x11 \
      "$dir/quaverhound" >"$tmp/program.log" 2>&1 &
  else
    env -u DISPLAY WAYLAND_DISPLAY="$QH_WAYLAND_DISPLAY" GDK_BACKEND=wayland \
      "$dir/quaverhound" >"$tmp/program.log" 2>&1 &
  fi
  pid=$!
  pids+=("$pid")
  local server=$xvfb_pid win=""
  if [ "$display" = x ]; then
    win=$(DISPLAY="$QH_X_DISPLAY" timeout 30 xdotool search --all --sync --onlyvisible --pid "$pid" \
      --name '^Quaverhound$' | head -1)
    [ -n "$win" ] || { echo "wayland-figures: no X window" >&2; cat "$tmp/program.log" >&2; return 1; }
    sleep 2
    DISPLAY="$QH_X_DISPLAY" xdotool windowfocus --sync "$win" key Return
  else
    server=$sway_pid
    for _ in $(seq 300); do
      swaymsg -q "[pid=$pid] focus" 2>/dev/null && break
      sleep 0.1
    done
    sleep 2
    swaymsg -q "[pid=$pid] focus"
    wl_return
  fi
  sleep 1
  local home=""
  if [ "$case" = wayland-away ]; then
    home=$(swaymsg -r -t get_workspaces |
      python3 -c 'import json,sys; print([w["name"] for w in json.load(sys.stdin) if w["focused"]][0])')
    swaymsg -q "[pid=$pid] move container to workspace qh-away"
    sleep 1
  fi
  measure "$case" "$round" "$server" "$pid"
  record "$case" "$round" hwm_kb "$(hwm_kb "$pid")"
  if [ -n "$home" ]; then
    swaymsg -q "[pid=$pid] move container to workspace \"$home\""
    swaymsg -q "[pid=$pid] focus"
    sleep 0.5
  fi
  if [ "$display" = x ]; then
    DISPLAY="$QH_X_DISPLAY" xdotool windowfocus --sync "$win" key Return
  else
    wl_return
  fi
  sleep 0.5
  kill "$pid"
  wait "$pid" || true
  [ -s "$tmp/take.wav" ] || { echo "wayland-figures: no recording in $case" >&2; cat "$tmp/program.log" >&2; }
}

# The yardsticks: xdraw on Xvfb, wldraw on sway.
run_reference() {
  local display=$1 round=$2 pid server
  if [ "$display" = ref-x ]; then
    DISPLAY="$QH_X_DISPLAY" "$bin/xdraw" draw $((seconds + 5)) &
    server=$xvfb_pid
  else
    WAYLAND_DISPLAY="$QH_WAYLAND_DISPLAY" "$bin/wldraw" draw $((seconds + 5)) &
    server=$sway_pid
  fi
  pid=$!
  pids+=("$pid")
  sleep 2
  measure "$display" "$round" "$server" "$pid"
  record "$display" "$round" hwm_kb "$(hwm_kb "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cases=(x wayland wayland-away ref-x ref-wayland)
[ -n "$previous" ] && cases+=(prev-x prev-wayland)
echo "wayland-figures: $rounds rounds of ${#cases[@]} runs, $seconds s each (about $((rounds * ${#cases[@]} * (seconds + 6) / 60 + 1)) min)" >&2
run_case() {
  case $1 in
    ref-*) run_reference "$1" "$2" ;;
    *) run_program "$1" "$2" ;;
  esac
}
run_rounds "${cases[@]}"

PYTHONPATH="$root/bench" python3 - "$results" "$seconds" "$rounds" <<'PY'
import statistics, sys
from figures_report import load, print_table, spread

path, seconds, rounds = sys.argv[1], sys.argv[2], sys.argv[3]
data = load(path)
rnds = sorted({r for v in data.values() for r in v})

rows = []
def row(figure, values, fmt, target="", ok=None):
    if not values:
        rows.append((figure, "n/a", target, "MISSED" if ok else ""))
        return
    text, med = spread(values, fmt)
    rows.append((figure, text, target, ("ok" if ok(med) else "MISSED") if ok else ""))

def per_round(f):
    out = []
    for r in rnds:
        try:
            out.append(f(r))
        except (KeyError, ZeroDivisionError):
            pass
    return out

own = lambda c, r: data[(c, "own")][r]
tot = lambda c, r: data[(c, "own")][r] + data[(c, "server")][r]
row("program's own CPU, Wayland / X", per_round(lambda r: own("wayland", r) / own("x", r)), "{:.2f}",
    "<= 1.25", lambda m: m <= 1.25)
row("program+sway / wldraw+sway", per_round(lambda r: tot("wayland", r) / tot("ref-wayland", r)),
    "{:.2f}")
row("program+Xvfb / xdraw+Xvfb", per_round(lambda r: tot("x", r) / tot("ref-x", r)), "{:.2f}")
for case, name in (("x", "program on X"), ("wayland", "program on Wayland"),
                   ("ref-x", "xdraw"), ("ref-wayland", "wldraw")):
    server = "Xvfb" if case in ("x", "ref-x") else "sway"
    for key, what in (("own", "own"), ("server", server)):
        vals = list(data[(case, key)].values())
        if vals:
            rows.append((f"  CPU s/min, {name}: {what}", spread(vals, "{:.3f}")[0], "", ""))
for d in ("x", "wayland"):
    if data[("prev-" + d, "own")]:
        row(f"program's own CPU on {d.upper() if d == 'x' else 'Wayland'}, this build / previous",
            per_round(lambda r, d=d: own(d, r) / own("prev-" + d, r)), "{:.3f}", "<= 0.85",
            lambda m: m <= 0.85)
        rows.append((f"  CPU s/min, previous build on {d}: own",
                     spread(list(data[("prev-" + d, "own")].values()), "{:.3f}")[0], "", ""))
        rows.append((f"  wake-ups/s, previous build on {d}",
                     spread(list(data[("prev-" + d, "wakeups")].values()), "{:.1f}")[0], "", ""))
wx = list(data[("x", "wakeups")].values())
ww = list(data[("wayland", "wakeups")].values())
row("wake-ups/s, program on X", wx, "{:.1f}")
row("wake-ups/s, program on Wayland", ww, "{:.1f}",
    "<= X", lambda m: wx != [] and m <= statistics.median(wx))
for d, limit in (("x", 35), ("wayland", 35)):
    row(f"  recording WAV, visible, on {d}", list(data[(d, "wakeups")].values()), "{:.1f}",
        f"<= {limit}", lambda m, l=limit: m <= l)
row("wake-ups/s, program on Wayland, on another workspace",
    list(data[("wayland-away", "wakeups")].values()), "{:.1f}")
for thread, limit in (("qh-display#1", 1), ("quaverhound#1", 2)):
    row(f"  of which thread {thread}", list(data[("wayland-away", "thread:" + thread)].values()),
        "{:.1f}", f"<= {limit}", lambda m, l=limit: m <= l)
row("  display thread's CPU s/min, on another workspace / visible",
    per_round(lambda r: data[("wayland-away", "cpu:qh-display#1")][r] /
              data[("wayland", "cpu:qh-display#1")][r]), "{:.3f}")
for case in ("x", "wayland", "prev-x", "prev-wayland"):
    names = sorted({k[1] for k in data if k[0] == case and k[1].startswith("cpu:")},
                   key=lambda k: -statistics.median(data[(case, k)].values()))
    for k in names:
        vals = list(data[(case, k)].values())
        if statistics.median(vals) >= 0.005:
            rows.append((f"  {case}: CPU s/min of thread {k[4:]}", spread(vals, "{:.3f}")[0], "", ""))
for case in ("x", "wayland", "wayland-away"):
    names = sorted({k[1] for k in data if k[0] == case and k[1].startswith("thread:")},
                   key=lambda k: -statistics.median(data[(case, k)].values()))
    for k in names:
        vals = list(data[(case, k)].values())
        if statistics.median(vals) >= 0.05:
            rows.append((f"  {case}: thread {k[7:]}", spread(vals, "{:.1f}")[0], "", ""))
for case, name in (("ref-x", "xdraw"), ("ref-wayland", "wldraw")):
    vals = list(data[(case, "wakeups")].values())
    if vals:
        rows.append((f"  wake-ups/s, {name}", spread(vals, "{:.1f}")[0], "", ""))
for case, name in (("x", "X"), ("wayland", "Wayland")):
    vals = [v / 1024 for v in data[(case, "hwm_kb")].values()]
    if vals:
        rows.append((f"peak resident memory (VmHWM, MB), program on {name}, worst run",
                     f"{max(vals):.1f}", "", ""))

print_table(f"Program under Wayland and X, recording WAV, window visible; {rounds} rounds of "
            f"{seconds} s; medians (min-max)", rows)
PY
print_machine
