#!/usr/bin/env bash
# Records the whole show headless, one recording at a time, for each container
# and size asked for, and prints one table row per recording: the show's
# length, the wall time, how many times faster than real time, the processor
# time (user + system, all threads), the peak memory, the file's size and its
# size per second of show, with the machine's load average before the run.
#   bench/record_show.sh [BUILD_DIR] [extra tarnvale options...]
#   CONTAINERS="mp4 mkv"  SIZES="default 720x540 1440x1080 2880x2160"  (the defaults;
#   "default" is the container's own size, without --record-size)
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
shift || true
containers="${CONTAINERS:-mp4 mkv}"
sizes="${SIZES:-default 720x540 1440x1080 2880x2160}"
scratch="$(mktemp -d /tmp/tarnvale-record-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

echo "| container | size | show s | wall s | × real time | CPU s | peak MB | file MB | MB per s of show | load |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for container in $containers; do
  for size in $sizes; do
    out="$scratch/show.$container"
    load=$(cut -d' ' -f1 /proc/loadavg)
    sizeOption=(--record-size "$size")
    [ "$size" = default ] && sizeOption=()
    /usr/bin/time -v -o "$scratch/time.txt" "$build/tarnvale" --headless --data "$build/data" \
      --answers 1,1,1,1 --record "$out" "${sizeOption[@]}" "$@" </dev/null >/dev/null 2>"$scratch/err.txt" ||
      { cat "$scratch/err.txt" >&2; exit 1; }
    show=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$scratch/time.txt" |
      awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$scratch/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
    bytes=$(stat -c %s "$out")
    [ "$size" = default ] && size="default ($(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=s=x:p=0 "$out"))"
    rm -f "$out"
    awk -v c="$container" -v z="$size" -v m="$show" -v w="$wall" -v p="$cpu" -v r="$rss" -v b="$bytes" -v l="$load" \
      'BEGIN { printf "| .%s | %s | %.1f | %.1f | %.2f | %.0f | %.0f | %.0f | %.2f | %s |\n",
        c, z, m, w, m / w, p, r / 1024, b / 1e6, b / 1e6 / m, l }'
  done
done
