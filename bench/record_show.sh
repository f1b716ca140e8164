#!/usr/bin/env bash
# Records the whole show headless to .mp4 at 1440x1080 and reports the music's
# length, the wall time, their ratio and the peak memory.
#   bench/record_show.sh [BUILD_DIR] [extra tarnvale options...]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
shift || true
scratch="$(mktemp -d /tmp/tarnvale-record-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

/usr/bin/time -v -o "$scratch/time.txt" "$build/tarnvale" --headless --data "$build/data" \
  --answers 1,1,1,1 --record "$scratch/show.mp4" "$@" </dev/null >/dev/null 2>"$scratch/err.txt" ||
  { cat "$scratch/err.txt" >&2; exit 1; }

music=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$scratch/show.mp4")
wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$scratch/time.txt" |
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$scratch/time.txt")
rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
size=$(stat -c %s "$scratch/show.mp4")
awk -v m="$music" -v w="$wall" -v c="$cpu" -v r="$rss" -v s="$size" 'BEGIN {
  printf "music %.1f s, wall %.1f s, ratio %.2fx real time (%.2f of the music), cpu %.1f s, peak memory %.0f MB, file %.1f MB\n",
    m, w, m / w, w / m, c, r / 1024, s / 1e6 }'
