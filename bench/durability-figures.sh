#!/usr/bin/env bash
# What making a recording durable costs, in one run:
#   - a recording of the counting signal in real time (record_probe), the writer's wake-ups and
#     CPU with the syncs against the same program with them made to return at once (nosync.so
#     preloaded), both recording side by side into the same folder on the disk;
#   - how long the writer's syncs take (strace -T) on that disk and on a tmpfs.
# Usage: bench/durability-figures.sh [--seconds N] [--build DIR] [--disk FOLDER]
#   --disk: a folder on the disk to measure (default: the build folder's disk)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
build=build
disk=""
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --disk) disk=$2; shift 2 ;;
    *) echo "usage: bench/durability-figures.sh [--seconds N] [--build DIR] [--disk FOLDER]" >&2; exit 2 ;;
  esac
done
probe="$build/bin/record_probe"
nosync="$build/bin/nosync.so"
for f in "$probe" "$nosync"; do
  [ -e "$f" ] || { echo "durability-figures: $f missing; build $build first" >&2; exit 2; }
done
command -v strace >/dev/null || { echo "durability-figures: strace is needed" >&2; exit 2; }
[ -n "$disk" ] || disk="$build"
ondisk=$(mktemp -d "$disk/qh-durable-XXXXXX")
inmem=$(mktemp -d /dev/shm/qh-durable-XXXXXX)
trap 'rm -rf "$ondisk" "$inmem"' EXIT
frames=$((seconds * 44100))

# The writer is the probe's last thread: it starts with the recording, after the device's.
writer_tid() {
  ls "/proc/$1/task" 2>/dev/null | sort -n | tail -1
}

# Follows the writer thread of probe $1 until it ends; prints "wakeups cpu_seconds" as last seen
# (its context switches, and its time on a CPU from the scheduler's own count).
follow() {
  local pid=$1 tid="" last="0 0"
  while kill -0 "$pid" 2>/dev/null; do
    [ -n "$tid" ] || { [ "$(ls /proc/$pid/task 2>/dev/null | wc -l)" -ge 3 ] && tid=$(writer_tid "$pid"); }
    if [ -n "$tid" ] && [ -r "/proc/$pid/task/$tid/schedstat" ]; then
      local ns ctx
      ns=$(awk '{ print $1 }' "/proc/$pid/task/$tid/schedstat" 2>/dev/null) || break
      ctx=$(awk '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 } END { print v + n }' \
        "/proc/$pid/task/$tid/status" 2>/dev/null) || break
      [ -n "$ns" ] && [ -n "$ctx" ] && last="$ctx $(awk -v t="$ns" 'BEGIN { printf "%.4f", t / 1e9 }')"
    fi
    sleep 0.1
  done
  echo "$last"
}

echo "durability figures, $(date -u '+%Y-%m-%d %H:%M UTC'), $seconds s of recording, $(nproc) cores"
echo "disk folder: $ondisk ($(df --output=fstype "$ondisk" | tail -1 | tr -d ' '))"

"$probe" "$ondisk/with" --realtime --frames "$frames" >/dev/null &
with=$!
LD_PRELOAD="$(realpath "$nosync")" "$probe" "$ondisk/without" --realtime --frames "$frames" >/dev/null &
without=$!
follow "$with" >"$inmem/with.txt" &
fw=$!
follow "$without" >"$inmem/without.txt" &
fo=$!
wait "$with" "$without"
wait "$fw" "$fo"
read -r wake_with cpu_with <"$inmem/with.txt"
read -r wake_without cpu_without <"$inmem/without.txt"
printf '%-34s %10s %10s\n' "writer thread" "wake-ups" "CPU ms"
printf '%-34s %10s %10.1f\n' "with the syncs" "$wake_with" "$(awk -v c="$cpu_with" 'BEGIN { print 1000 * c }')"
printf '%-34s %10s %10.1f\n' "without (syncs return at once)" "$wake_without" "$(awk -v c="$cpu_without" 'BEGIN { print 1000 * c }')"
awk -v a="$wake_with" -v b="$wake_without" -v s="$seconds" -v ca="$cpu_with" -v cb="$cpu_without" \
  'BEGIN { printf "%-34s %10.2f %10s\n", "wake-ups a second, with - without", (a - b) / s, "";
           printf "%-34s %10s %10.2f\n", "CPU with / without", "", (cb > 0 ? ca / cb : 0);
           printf "%-34s %10s %10.3f\n", "CPU ms a second, with - without", "", 1000 * (ca - cb) / s }'

# The syncs' times, from a recording of 10 s under strace (its own time is not counted).
sync_times() {
  strace -f -T -qq -e trace=fdatasync,fsync -o "$1/trace.txt" \
    "$probe" "$1/timed" --realtime --frames $((10 * 44100)) >/dev/null
  grep -o '<[0-9.]*>$' "$1/trace.txt" | tr -d '<>' | sort -n | awk '
    { v[NR] = $1; s += $1 }
    END { if (NR == 0) { print "no syncs"; exit }
          printf "%d syncs, median %.3f ms, 90%% %.3f ms, max %.3f ms, mean %.3f ms\n",
                 NR, 1000 * v[int((NR + 1) / 2)], 1000 * v[int(NR * 0.9 + 0.5)], 1000 * v[NR], 1000 * s / NR }'
}
echo "sync time on the disk ($ondisk):  $(sync_times "$ondisk")"
echo "sync time on a tmpfs ($inmem):    $(sync_times "$inmem")"
