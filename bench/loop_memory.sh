#!/usr/bin/env bash
# Memory over passes of --loop, headless: the peak resident size of one pass
# and of ten (each pass a new run of the emulated PC), which should be the same.
#
#   bench/loop_memory.sh [PASSES...]      (default: 1 10)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${TARNVALE_PROGRAM:-$root/build/tarnvale}"
data="${TARNVALE_DATA:-$root/build/data}"
work="$(mktemp -d "${TMPDIR:-/tmp}/loop-memory-XXXXXX")"
trap 'rm -rf "$work"' EXIT
[ $# -gt 0 ] || set -- 1 10

# One pass's trace: where the show ends, and where a later pass begins (its
# first mode 13h frame, within a frame or two).
"$program" --headless --data "$data" --answers 1,1,1,1 --trace "$work/one.tsv" >/dev/null
end="$(tail -n 1 "$work/one.tsv" | cut -f1)"
start="$(awk -F'\t' '$4 == 320 && $5 == 200 {print $1; exit}' "$work/one.tsv")"
for passes in "$@"; do
  # Esc five seconds before the end of the last pass, in its last closing
  # picture, which plays to its end: no pass follows.
  escape="$(echo "($end + ($passes - 1) * ($end - $start)) / 1000 - 5" | bc -l)"
  /usr/bin/time -f "%M %e" -o "$work/time" "$program" --headless --data "$data" --answers 1,1,1,1 --loop \
    --keys "t=$escape Esc" --trace "$work/loop.tsv" >/dev/null
  read -r kilobytes seconds <"$work/time"
  printf '%3d passes: peak resident %6d KB, %6.1f s, %d passes in the trace\n' "$passes" "$kilobytes" "$seconds" \
    "$(($(grep -c '^# pass' "$work/loop.tsv") + 1))"
done
echo "load: $(uptime)"
