#!/usr/bin/env bash
# The window's share of a core while it plays the show under Xvfb at 3x,
# without sound (--mute): each configuration runs side by side with the
# others, on a virtual X server of its own, so that they share the machine's
# load. Prints, per configuration, the program's processor time over its wall
# time, and the X server's.
#
#   bench/window_share.sh [--seconds N] [--data DIR] LABEL=PROGRAM[,OPTION...] ...
#
# e.g. bench/window_share.sh before=/tmp/baseline/tarnvale after=build/tarnvale after-crt=build/tarnvale,--crt
# Without --seconds the whole show plays (about 6.5 minutes); with it, each
# run ends after N seconds as Ctrl+C would end it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=""
data="$root/build/data"
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { sed -n '2,12p' "$0"; exit 2; }
command -v Xvfb >/dev/null || { echo "window_share: needs Xvfb" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/window-share-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Clock ticks of processor time (user + system) a process has used so far.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

free_display() {
  local n=$1
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo "$n"
}

display=300
labels=()
index=0
for entry in "$@"; do
  label="${entry%%=*}"
  IFS=, read -r -a words <<< "${entry#*=}"
  program="${words[0]}"
  options=("${words[@]:1}")
  display="$(free_display "$display")"
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb-$index.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  DISPLAY=":$display" /usr/bin/time -f "%e %U %S" -o "$work/time-$index" \
    "$program" --data "$data" --answers 1,1,1,1 --mute --scale 3 "${options[@]}" \
    >"$work/out-$index.log" 2>&1 &
  pids+=("$!")
  echo "$xvfb $!" >"$work/pids-$index"
  labels+=("$label")
  display=$((display + 1))
  index=$((index + 1))
done

if [ -n "$seconds" ]; then
  sleep "$seconds"
  for ((i = 0; i < index; i++)); do
    read -r _ program_pid <"$work/pids-$i"
    # /usr/bin/time's child is the program.
    child="$(pgrep -P "$program_pid" || true)"
    [ -n "$child" ] && kill -TERM "$child" 2>/dev/null || true
  done
fi
hz="$(getconf CLK_TCK)"
for ((i = 0; i < index; i++)); do
  read -r xvfb program_pid <"$work/pids-$i"
  wait "$program_pid" || true
  xvfb_ticks="$(ticks "$xvfb")"
  # After a signal /usr/bin/time writes a line about it first.
  read -r wall user system < <(tail -n 1 "$work/time-$i")
  printf '%-12s wall %7.1f s  program %5.1f %% of a core  X server %5.1f %%\n' "${labels[$i]}" "$wall" \
    "$(echo "($user + $system) * 100 / $wall" | bc -l)" "$(echo "$xvfb_ticks * 100 / $hz / $wall" | bc -l)"
done
echo "load: $(uptime)"
