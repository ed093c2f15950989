#!/usr/bin/env bash
# The whole program against reference pipelines, measured in one run on one machine, once per
# sound server (PulseAudio, then PipeWire: each in a private stack of scripts/with-test-services):
#   - CPU seconds per minute of audio of quaverhound + the sound server (all its processes) +
#     Xvfb, against
#       WAV: arecord -D pulse -f cd | cat > file.wav                    + bench/program/xdraw
#            parec --raw --latency-msec=186 > file (libpulse's recorder) + bench/program/xdraw
#       MP3: arecord -D pulse -f cd -t raw | lame -r -b 128 --nores ... + bench/program/xdraw
#       minimised (recording WAV): the capture reference alone
#     in shuffled rounds; medians with their spread (min-max)
#   - the program against itself: WAV with 30 s kept before Record against WAV without, and
#     (--previous DIR) against a build from before the writer thread, which wrote each block on
#     the capture thread
#   - wake-ups per second (voluntary context switches of all the program's threads) and CPU time,
#     by thread
#   - peak resident memory (VmHWM), with and without 30 s kept before Record
#   - time from the spawn to the window and to the first lit meter frame on screen, against the
#     first frames `arecord` and `parec` get from the same source
#   - one block's processing including its write, paced at the real rate (bench block_timing)
# Every figure comes from the processes' own accounting in /proc, read at the start and the end
# of a steady recording stretch (start-up and shutdown are left out: they are not per minute).
# Figures only: the exit status is 0 unless the measurement itself could not run.
# --nosync runs every program with the bench's nosync.so preloaded (its syncs return at once):
# the figures without what making the recording durable costs (bench/durability-figures.sh).
# The player feeding the null sink uses its default buffering, as a desktop music player does.
# A player asking for a low latency (--player-latency MS) makes the sink, and so every capture
# client of its monitor, run in small chunks: with 20 ms even `arecord` alone wakes over 200
# times a second.
#   bench/program-figures.sh [--seconds N] [--rounds N] [--build DIR] [--player-latency MS]
#                            [--sound "pulseaudio pipewire"] [--display x] [--previous DIR]
#                            [--cases "wav pre30 prev ref-parec ..."]  (a subset, same run)
#                            [--nosync]
# --display (or QH_TEST_DISPLAY) names the display the program runs on; the window's handling
# (find, keys, minimise, the screen probe) sits in the win_* functions below, one set per
# display.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=20
rounds=3
build=build
latency=""
sounds="pulseaudio pipewire"
display=${QH_TEST_DISPLAY:-x}
previous=""
only=""
nosync=""
usage="usage: bench/program-figures.sh [--seconds N] [--rounds N] [--build DIR] [--player-latency MS] [--sound LIST] [--display x] [--previous DIR] [--cases LIST] [--nosync]"
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --player-latency) latency=$2; shift 2 ;;
    --sound) sounds=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    --previous) previous=$2; shift 2 ;;
    --cases) only=$2; shift 2 ;;
    --nosync) nosync=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
case "$display" in
  x | wayland) ;;
  *) echo "program-figures: unknown display '$display' (x, wayland)" >&2; exit 2 ;;
esac

# Our own display and sound server: nothing else draws or plays while we measure. One stack per
# sound server, each with its own table.
if [ -z "${QH_PROGRAM_FIGURES_INNER:-}" ]; then
  export QH_PROGRAM_FIGURES_INNER=1
  status=0
  for sound in $sounds; do
    scripts/with-test-services --sound "$sound" --display "$display" bash "$0" \
      --seconds "$seconds" --rounds "$rounds" --build "$build" --sound "$sound" \
      --display "$display" ${latency:+--player-latency "$latency"} \
      ${previous:+--previous "$previous"} ${only:+--cases "$only"} ${nosync:+--nosync} ||
      status=$?
  done
  exit $status
fi
sound=${QH_TEST_SOUND:?}

case "$build" in
  /*) bin="$build/bin" ;;
  *) bin="$root/$build/bin" ;;
esac
for f in quaverhound lame_enc.so xdraw block_timing qh_wl_keyboard; do
  [ -e "$bin/$f" ] || { echo "program-figures: $bin/$f missing; build $build first" >&2; exit 2; }
done
for tool in arecord parec lame sox paplay xdotool python3; do
  command -v "$tool" >/dev/null || { echo "program-figures: $tool is needed" >&2; exit 2; }
done

# Every process of the sound server: PulseAudio is one, PipeWire three (pipewire, wireplumber,
# pipewire-pulse).
read -r -a server_pids <<<"${QH_SOUND_SERVER_PIDS:?}"
# The display server's CPU counts with the program's: ours, started by with-test-services (on
# Wayland the compositor; the figures' "Xvfb" then stands for it).
display_server=Xvfb
[ "$display" = wayland ] && display_server=sway
xvfb_pid=$(pgrep -P "$PPID" -x "$display_server" || true)
[ -n "$xvfb_pid" ] || { echo "program-figures: cannot find our $display_server" >&2; exit 2; }
hz=1000000000  # CPU time is read in nanoseconds (see ticks)

# shellcheck source=bench/figures-run.sh
. "$root/bench/figures-run.sh"
figures_begin program-figures
start_music "$latency"

cp "$bin/quaverhound" "$bin/lame_enc.so" "$tmp/"
preload=""
if [ -n "$nosync" ]; then
  [ -e "$bin/nosync.so" ] || { echo "program-figures: $bin/nosync.so missing" >&2; exit 2; }
  cp "$bin/nosync.so" "$tmp/"
  preload="$tmp/nosync.so"
fi
if [ -n "$previous" ]; then
  for f in quaverhound lame_enc.so; do
    [ -e "$previous/bin/$f" ] || { echo "program-figures: $previous/bin/$f missing" >&2; exit 2; }
  done
  mkdir "$tmp/previous"
  cp "$previous/bin/quaverhound" "$previous/bin/lame_enc.so" "$tmp/previous/"
fi

# CPU time (ticks, from bench/figures-run.sh) over every process of the sound server.
server_ticks() {
  local p n=0
  for p in "${server_pids[@]}"; do n=$((n + $(ticks "$p"))); done
  echo "$n"
}
# One line per thread: id, name (spaces as _), voluntary context switches, CPU time (ns).
thread_wakeups() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' _ 2>/dev/null <"$t/comm")" \
      "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null)" \
      "$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null)"
  done
}

# measure CASE ROUND PID...: the recording stretch, with the servers, over $seconds seconds.
measure() {
  local case=$1 round=$2; shift 2
  local p0=$(server_ticks) x0=$(ticks "$xvfb_pid") t0 p1 x1 t1 own0=0 own1=0 w0=0 w1=0 p
  for p in "$@"; do own0=$((own0 + $(ticks "$p"))); done
  w0=$(wakeups "$1")
  thread_wakeups "$1" >"$tmp/threads0"
  t0=$(now)
  sleep "$seconds"
  for p in "$@"; do own1=$((own1 + $(ticks "$p"))); done
  w1=$(wakeups "$1")
  thread_wakeups "$1" >"$tmp/threads1"
  p1=$(server_ticks); x1=$(ticks "$xvfb_pid"); t1=$(now)
  local span
  span=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  # CPU seconds per minute of audio: nanoseconds / 1e9 over the stretch, scaled to 60 s.
  record "$case" "$round" own "$(awk -v t=$((own1 - own0)) -v hz="$hz" -v s="$span" 'BEGIN { print t / hz * 60 / s }')"
  record "$case" "$round" server "$(awk -v t=$((p1 - p0)) -v hz="$hz" -v s="$span" 'BEGIN { print t / hz * 60 / s }')"
  record "$case" "$round" xvfb "$(awk -v t=$((x1 - x0)) -v hz="$hz" -v s="$span" 'BEGIN { print t / hz * 60 / s }')"
  record "$case" "$round" wakeups "$(awk -v w=$((w1 - w0)) -v s="$span" 'BEGIN { print w / s }')"
  # Which threads wake: by name and, among threads of one name, by order of their ids
  # (the main thread, which carries the program's name, comes first).
  sort -n -o "$tmp/threads1" "$tmp/threads1"
  awk -v c="$case" -v r="$round" -v s="$span" -v hz="$hz" '
    NR == FNR { before[$1] = $3; cpu0[$1] = $4; next }
    { k = $2 "#" (++seen[$2]); n[k] += $3 - before[$1]; cpu[k] += $4 - cpu0[$1] }
    END { for (name in n) { print c, r, "thread:" name, n[name] / s
                            print c, r, "cpu:" name, cpu[name] / hz * 60 / s } }' \
    "$tmp/threads0" "$tmp/threads1" >>"$results"
}

# libpulse's own recorder, asking for the program's fragment (8192 frames, 186 ms): left to
# itself it asks for none, and PipeWire then hands it 2 s at a time, late and rarely.
parec_args=(--raw --format=s16le --rate=44100 --channels=2 --latency-msec=186)

# The window on the display under test. X: xdotool and the xdraw screen probe. Wayland: sway's
# IPC and our virtual keyboard; minimised is on another workspace, where the compositor sends
# no frame callbacks. There is no screen probe and no yardstick drawing client on Wayland: the
# first-frame figures and the references are X's.
if [ "$display" = x ]; then
  win_probe() { "$bin/xdraw" probe "$1" || true; }  # prints: window_s meter_s
  win_find() { timeout 30 xdotool search --all --sync --onlyvisible --pid "$1" --name '^Quaverhound$' | head -1; }
  win_key_return() { xdotool windowfocus --sync "$1" key Return; }
  win_minimise() {
    # With no window manager nobody answers an iconify request; an unmap is what a
    # minimise does to the window, and GTK takes it as one.
    xdotool windowminimize "$1" 2>/dev/null || true
    xdotool windowunmap --sync "$1"
  }
  win_restore() { xdotool windowmap --sync "$1"; }
  drawer_start() { "$bin/xdraw" draw "$1" & }  # the yardstick drawing client, in the background
else
  wl_home=""
  win_probe() { echo "-1 -1"; }
  win_find() {
    local id
    for _ in $(seq 300); do
      id=$(swaymsg -r -t get_tree | python3 -c '
import json, sys
pid = int(sys.argv[1])
def walk(n):
    if n.get("pid") == pid and n.get("name") == "Quaverhound":
        print(n["id"]); sys.exit(0)
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))' "$1")
      [ -n "$id" ] && { echo "$id"; return; }
      sleep 0.1
    done
  }
  win_key_return() {
    swaymsg -q "[con_id=$1] focus" &&
      [ "$(echo Return | "$bin/qh_wl_keyboard")" = ok ]
  }
  win_minimise() {
    wl_home=$(swaymsg -r -t get_workspaces |
      python3 -c 'import json,sys; print([w["name"] for w in json.load(sys.stdin) if w["focused"]][0])')
    swaymsg -q "[con_id=$1] move container to workspace qh-away"
  }
  win_restore() { swaymsg -q "[con_id=$1] move container to workspace \"$wl_home\""; }
  drawer_start() { echo "program-figures: the references run on X only" >&2; exit 2; }
fi

# The program recording for $seconds: CASE is wav, mp3, flac, min (WAV, window minimised), pre30
# (WAV, 30 s kept before Record), prev (WAV, the build given with --previous) or two (WAV, the
# monitor of a second null sink "mic" recorded beside the first input, side by side).
run_program() {
  local case=$1 round=$2 mp3=0 keep=0 dir=$tmp format=WAV
  [ "$case" = mp3 ] && mp3=1 && format=MP3
  [ "$case" = flac ] && format=FLAC
  [ "$case" = pre30 ] && keep=30
  [ "$case" = prev ] && dir=$tmp/previous
  rm -f "$tmp"/take.*
  printf '[General]\nFile name=%s/take\nMP3=%d\nFormat=%s\nPre-record=%d\n' "$tmp" "$mp3" \
    "$format" "$keep" >"$dir/quaverhound.ini"
  [ "$case" = two ] && printf 'Second device name=mic.monitor\nTwo inputs=split\n' \
    >>"$dir/quaverhound.ini"
  local spawn
  spawn=$(date +%s%N)
  LD_PRELOAD="$preload" "$dir/quaverhound" >"$tmp/program.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local probe
  probe=$(win_probe "$spawn")
  record "$case" "$round" window_s "$(echo "$probe" | awk '{ print $1 }')"
  record "$case" "$round" meter_s "$(echo "$probe" | awk '{ print $2 }')"
  local win
  win=$(win_find "$pid")
  [ -n "$win" ] || { echo "program-figures: no window" >&2; cat "$tmp/program.log" >&2; return 1; }
  sleep 2
  # With seconds kept, Record only after they are all held, so that they count in the memory.
  [ "$case" = pre30 ] && sleep 30
  win_key_return "$win"
  sleep 1
  if [ "$case" = min ]; then
    win_minimise "$win"
    sleep 1
  fi
  measure "$case" "$round" "$pid"
  record "$case" "$round" hwm_kb "$(hwm_kb "$pid")"
  if [ "$case" = min ]; then
    win_restore "$win"
    sleep 0.5
  fi
  win_key_return "$win"
  sleep 0.5
  kill "$pid"
  wait "$pid" || true
  local ext=wav
  [ "$mp3" = 1 ] && ext=mp3
  [ "$case" = flac ] && ext=flac
  [ -s "$tmp/take.$ext" ] || { echo "program-figures: no recording in $case" >&2; cat "$tmp/program.log" >&2; }
  record "$case" "$round" file_s "$(ffprobe -v error -show_entries format=duration -of csv=p=0 \
    "$tmp/take.$ext" 2>/dev/null || echo 0)"
}

# The references: ref-wav, ref-parec, ref-mp3, ref-mp3h (with the drawer) and ref-cap (capture
# alone).
run_reference() {
  local case=$1 round=$2
  local drawer=""
  if [ "$case" != ref-cap ]; then
    drawer_start $((seconds + 10))
    drawer=$!
    pids+=("$drawer")
  fi
  if [ "$case" = ref-mp3 ] || [ "$case" = ref-mp3h ]; then
    # ref-mp3h encodes at the quality the program's encoder library asks of LAME ("high
    # quality", -h): the like-for-like yardstick; ref-mp3 at lame's default quality.
    local quality=()
    [ "$case" = ref-mp3h ] && quality=(-h)
    arecord -q -D pulse -f cd -t raw 2>"$tmp/arecord.log" |
      lame --silent -r -b 128 --nores --noreplaygain "${quality[@]}" - "$tmp/ref.mp3" \
        2>"$tmp/lame.log" &
  elif [ "$case" = ref-parec ]; then
    parec "${parec_args[@]}" >"$tmp/ref.raw" 2>"$tmp/parec.log" &
  else
    arecord -q -D pulse -f cd 2>"$tmp/arecord.log" | cat >"$tmp/ref.wav" &
  fi
  local last=$!
  pids+=("$last")
  sleep 1
  # The pipeline's first member ($! is its last): a child of this shell.
  local capture encoder members
  if [ "$case" = ref-parec ]; then
    capture=$last
    members=("$capture")
  else
    capture=$(pgrep -n -x arecord -P $$) || { echo "program-figures: no arecord" >&2; return 1; }
    encoder=$last
    members=("$capture" "$encoder")
  fi
  sleep 2
  [ -n "$drawer" ] && members+=("$drawer")
  measure "$case" "$round" "${members[@]}"
  kill "$capture" 2>/dev/null || true
  wait "$last" 2>/dev/null || true
  if [ -n "$drawer" ]; then
    kill "$drawer" 2>/dev/null || true
    wait "$drawer" 2>/dev/null || true
  fi
}

# How long the source takes to deliver its first frames to any client: a new record stream on
# a sink's monitor waits for the sink's next render, which a player at its default latency does
# in large chunks. The program's time to its first meter frame is read against this.
# CASE ref-first: arecord through the ALSA pulse plugin; ref-parec-first: parec.
first_data() {
  local case=$1 round=$2 command="arecord -q -D pulse -f cd -t raw"
  [ "$case" = ref-parec-first ] && command="parec ${parec_args[*]}"
  record "$case" "$round" first_s "$(QH_FIRST_COMMAND="$command" python3 - <<'PYFIRST'
import os, subprocess, time
t0 = time.time()
p = subprocess.Popen(os.environ["QH_FIRST_COMMAND"].split(),
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
p.stdout.read(4)
print("%.3f" % (time.time() - t0))
p.kill()
p.wait()
PYFIRST
)"
}

if [ -n "$only" ]; then
  read -r -a cases <<<"$only"
else
  cases=(wav mp3 flac min pre30 two ref-wav ref-parec ref-mp3 ref-mp3h ref-cap ref-first ref-parec-first)
  [ -n "$previous" ] && cases+=(prev)
fi
# The second input of the "two" case: the monitor of a null sink of its own, playing a tone.
if printf '%s\n' "${cases[@]}" | grep -qx two; then
  pactl load-module module-null-sink sink_name=mic rate=44100 channels=2 \
    sink_properties=device.description=Mic >/dev/null
  sox -n -r 44100 -c 2 -b 16 "$tmp/mic.wav" synth 30 sine 3000 vol 0.5
  ( while :; do paplay --device=mic "$tmp/mic.wav"; done ) &
  pids+=("$!")
fi
echo "program-figures ($sound, display $display): $rounds rounds of ${#cases[@]} runs, $seconds s each (about $((rounds * ${#cases[@]} * (seconds + 8) / 60 + 1)) min)" >&2
run_case() {
  case $1 in
    ref-first | ref-parec-first) first_data "$1" "$2" ;;
    ref-*) run_reference "$1" "$2" ;;
    *) run_program "$1" "$2" ;;
  esac
}
run_rounds "${cases[@]}"

# Block processing at the real rate, outside the program (it reports no timings itself).
blocks=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 44100 / 2048 }')
echo "  block timing: $blocks blocks WAV, $blocks blocks MP3" >&2
read -r _ bw_worst bw_p99 _ _ < <("$bin/block_timing" wav "$blocks" "$tmp/blocks")
read -r _ bm_worst bm_p99 _ _ < <("$bin/block_timing" mp3 "$blocks" "$tmp/blocks")
{
  echo "block wav worst_ms $bw_worst"; echo "block wav p99_ms $bw_p99"
  echo "block mp3 worst_ms $bm_worst"; echo "block mp3 p99_ms $bm_p99"
} >>"$results"

QH_NOSYNC="$nosync" PYTHONPATH="$root/bench" python3 - "$results" "$seconds" "$rounds" "$sound" "$latency" <<'PY'
import os, statistics, sys
from figures_report import load, print_table, spread

path, seconds, rounds, sound = sys.argv[1:5]
latency = sys.argv[5] if len(sys.argv) > 5 else ""
nosync = os.environ.get("QH_NOSYNC", "")
server_name = {"pulseaudio": "PulseAudio", "pipewire": "PipeWire (3 processes)"}.get(sound, sound)
data = load(path)  # (case, key) -> {round: value}

def total(case, rnd):
    return sum(data[(case, k)].get(rnd, 0.0) for k in ("own", "server", "xvfb"))

rows = []

def row(figure, values, fmt, target, ok):
    if not values:  # a case this run left out (--cases)
        return
    text, med = spread(values, fmt)
    rows.append((figure, text, target, "" if ok is None else "ok" if ok(med) else "MISSED"))

def ratios(case, ref, key=None):
    out = []
    for r in rnds:
        if r not in data[(case, "own")] or r not in data[(ref, "own")]:
            continue
        a = total(case, r) if key is None else data[(case, key)][r]
        b = total(ref, r) if key is None else data[(ref, key)][r]
        if b > 0:
            out.append(a / b)
    return out

rnds = sorted({r for v in data.values() for r in v})
for case, ref, name, limit in (("wav", "ref-wav", "WAV", 1.10), ("wav", "ref-parec", "WAV against parec", None),
                                ("mp3", "ref-mp3h", "MP3 (lame -h)", 1.10),
                                ("mp3", "ref-mp3", "MP3 (lame default quality)", None),
                                ("min", "ref-cap", "minimised", 1.2)):
    row(f"CPU ratio {name}: program+servers / reference+servers", ratios(case, ref), "{:.2f}",
        f"<= {limit}" if limit else "", (lambda m, l=limit: m <= l) if limit else None)
for case, ref, name, limit in (("two", "wav", "two inputs / one (side by side)", 1.5),
                               ("flac", "wav", "FLAC / WAV", None),
                               ("pre30", "wav", "30 s kept before Record / none", 1.02),
                               ("wav", "prev", "this build / the previous build (--previous)",
                                0.85)):
    if data[(ref, "own")] and data[(case, "own")]:
        row(f"CPU ratio, {name}: program's own", ratios(case, ref, "own"), "{:.3f}",
            f"<= {limit}" if limit else "", (lambda m, l=limit: m <= l) if limit else None)
        row(f"  the same with servers and Xvfb", ratios(case, ref), "{:.3f}", "", None)
for case, name in (("wav", "program WAV"), ("mp3", "program MP3"), ("flac", "program FLAC"),
                   ("min", "program minimised"),
                   ("pre30", "program WAV, 30 s kept"), ("prev", "previous build WAV"),
                   ("two", "program WAV, two inputs"), ("ref-wav", "arecord|cat + drawer"), ("ref-parec", "parec + drawer"),
                   ("ref-mp3", "arecord|lame + drawer"), ("ref-mp3h", "arecord|lame -h + drawer"),
                   ("ref-cap", "arecord|cat alone")):
    for key, what in (("own", "own"), ("server", server_name), ("xvfb", "Xvfb")):
        vals = list(data[(case, key)].values())
        if vals:
            rows.append((f"  CPU s/min audio, {name}: {what}", spread(vals, "{:.2f}")[0], "", ""))
row("wake-ups/s, window visible (WAV)", list(data[("wav", "wakeups")].values()), "{:.1f}",
    "<= 35", lambda m: m <= 35)
row("wake-ups/s, window visible (MP3)", list(data[("mp3", "wakeups")].values()), "{:.1f}",
    "<= 35", lambda m: m <= 35)
row("wake-ups/s, window visible (FLAC)", list(data[("flac", "wakeups")].values()), "{:.1f}",
    "<= 35", lambda m: m <= 35)
row("wake-ups/s, minimised", list(data[("min", "wakeups")].values()), "{:.1f}", "<= 10",
    lambda m: m <= 10)
for thread, limit in (("qh-display#1", 1), ("quaverhound#1", 2)):
    vals = list(data[("min", "thread:" + thread)].values())
    if vals:
        row(f"  minimised: thread {thread}", vals, "{:.1f}", f"<= {limit}",
            lambda m, l=limit: m <= l)
if data[("two", "wakeups")]:
    more = [data[("two", "wakeups")][r] - data[("wav", "wakeups")][r]
            for r in data[("two", "wakeups")] if r in data[("wav", "wakeups")]]
    row("wake-ups/s more with two inputs (WAV, visible)", more, "{:+.1f}", "<= +6",
        lambda m: m <= 6)
row("wake-ups/s, previous build, window visible (WAV)", list(data[("prev", "wakeups")].values()),
    "{:.1f}", "", None)
for case, name in (("wav", "visible"), ("min", "minimised"), ("prev", "previous build"),
                   ("two", "two inputs")):
    # (an earlier row's look-up leaves an empty entry for a case this run left out)
    names = sorted({k[1] for k in data if k[0] == case and k[1].startswith("thread:") and data[k]},
                   key=lambda k: -statistics.median(data[(case, k)].values()))
    for k in names:
        med = statistics.median(data[(case, k)].values())
        if med >= 0.05:
            rows.append((f"  of which thread {k[7:]} ({name})",
                         spread(list(data[(case, k)].values()), "{:.1f}")[0], "", ""))
for case, name in (("wav", "visible"), ("prev", "previous build")):
    names = sorted({k[1] for k in data
                    if k[0] == case and k[1].startswith("cpu:") and data[k]},
                   key=lambda k: -statistics.median(data[(case, k)].values()))
    for k in names:
        med = statistics.median(data[(case, k)].values())
        if med >= 0.001:
            rows.append((f"  CPU s/min of thread {k[4:]} ({name})",
                         spread(list(data[(case, k)].values()), "{:.3f}")[0], "", ""))
for case, name in (("ref-cap", "arecord -D pulse alone"), ("ref-parec", "parec")):
    vals = list(data[(case, "wakeups")].values())
    if vals:
        rows.append((f"  wake-ups/s of {name}, for comparison", spread(vals, "{:.1f}")[0], "", ""))
hwm = [v / 1024 for c in ("wav", "mp3", "flac", "min") for v in data[(c, "hwm_kb")].values()]
if hwm:
    rows.append(("peak resident memory (VmHWM, MB), worst run, nothing kept", f"{max(hwm):.1f}",
                 "< 60", "ok" if max(hwm) < 60 else "MISSED"))
hwm30 = [v / 1024 for v in data[("pre30", "hwm_kb")].values()]
if hwm30:
    rows.append(("peak resident memory (VmHWM, MB), worst run, 30 s kept before Record",
                 f"{max(hwm30):.1f}", "< 60", "ok" if max(hwm30) < 60 else "MISSED"))
hwmp = [v / 1024 for v in data[("prev", "hwm_kb")].values()]
if hwmp:
    rows.append(("  the previous build's, for comparison", f"{max(hwmp):.1f}", "", ""))
own_cases = ("wav", "mp3", "flac", "min", "pre30")
starts = [v for c in own_cases for v in data[(c, "window_s")].values() if v >= 0]
row("spawn to window on screen (s)", starts, "{:.3f}", "", None)
meters = [v for c in own_cases for v in data[(c, "meter_s")].values() if v >= 0]
row("spawn to first lit meter frame (s)", meters, "{:.3f}", "", None)
prev_meters = [v for v in data[("prev", "meter_s")].values() if v >= 0]
if prev_meters:
    row("  the previous build's (s)", prev_meters, "{:.3f}", "", None)
for case, name, limit in (("ref-parec-first", "parec", 0.2), ("ref-first", "arecord", None)):
    firsts = list(data[(case, "first_s")].values())
    if firsts:
        rows.append((f"  {name}'s first frames from the same source (s)", spread(firsts, "{:.3f}")[0],
                     "", ""))
        if meters:
            own = statistics.median(meters) - statistics.median(firsts)
            rows.append((f"  first meter frame - {name}'s first frames (s)", f"{own:.3f}",
                         f"<= {limit}" if limit else "",
                         ("ok" if own <= limit else "MISSED") if limit else ""))
for fmt in ("wav", "mp3"):
    w = data[("block", "worst_ms")].get(fmt)
    p = data[("block", "p99_ms")].get(fmt)
    if w is not None:
        rows.append((f"block processing + write, {fmt.upper()}: worst / p99 (ms)",
                     f"{w:.2f} / {p:.2f}", "< 46.4", "ok" if w < 46.4 else "MISSED"))
lens = [v for c in own_cases for v in data[(c, "file_s")].values()]
if lens:
    rows.append(("  length of the program's recordings (s)", f"{min(lens):.1f}-{max(lens):.1f}",
                 "", ""))

print_table(f"Whole program on {server_name}, {rounds} rounds of {seconds} s; medians (min-max)"
            + ("; syncs made to return at once (--nosync)" if nosync else "")
            + (f"; player latency {latency} ms" if latency else "; player at its default latency"),
            rows)
PY
print_machine
