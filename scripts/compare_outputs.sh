#!/usr/bin/env bash
# Runs a table of headless shows with two builds of tarnvale and compares what
# each wrote, file by file: the trace, the WAV of --audio-out, the recordings
# (.mkv byte for byte; .mp4 by the decoded frames' and samples' checksums, as
# its muxer interleaves the sound where the encoder's threads happen to be)
# and the snapshots. A run that a signal ends cannot end at the same frame
# twice: there each build's trace and WAV must be a beginning of its plain run's.
#   scripts/compare_outputs.sh BEFORE_BUILD [AFTER_BUILD]   (default: ./build)
#   RUNS="plain-1 seeks-5 ..." picks rows of the table by name.
# Prints one line per run, "same" or what differs; exits 1 if any differs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
before="$(cd "${1:?usage: compare_outputs.sh BEFORE_BUILD [AFTER_BUILD]}" && pwd)"
after="$(cd "${2:-$root/build}" && pwd)"
scratch="$(mktemp -d /tmp/tarnvale-compare-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
data="$before/data"

seeks="t=30 PageDown; +5 PageUp; +1 PageUp; +3 Home; +2 PageDown; +4 PageDown"
snaps="t=1,t=31,t=40,56:0,+2"
# name | answers | options (the outputs are added by the run)
table=(
  "plain-1|1,1,1,1|--snapshot $snaps"
  "plain-5|5,1,1,1|--snapshot $snaps"
  "from-1|1,1,1,1|--from 30:0 --snapshot $snaps"
  "from-5|5,1,1,1|--from t=100"
  "seeks-1|1,1,1,1|--snapshot $snaps"
  "seeks-5|5,1,1,1|"
  "loop-1|1,1,1,1|--loop"
  "escape-1|1,1,1,1|"
  "escape-5|5,1,1,1|"
  "sigint-1|1,1,1,1|"
)

# The keys of a run, by its name.
keys_of() {
  case "$1" in
    seeks-*) echo "$seeks" ;;
    loop-*) echo "t=30 PageDown; t=400 Esc" ;;
    escape-*) echo "t=60 Esc" ;;
    *) echo "" ;;
  esac
}

# run BUILD NAME ANSWERS OPTIONS...: the outputs go to $scratch/NAME/<build's side>.
run() {
  local build="$1" out="$2" name="$3" answers="$4"; shift 4
  mkdir -p "$out/snaps"
  local keys; keys="$(keys_of "$name")"
  local args=(--headless --data "$data" --answers "$answers" --trace "$out/trace.txt" --snapshot-dir "$out/snaps")
  [ -n "$keys" ] && args+=(--keys "$keys")
  case "$name" in
    loop-*) ;;
    plain|plain-*|sigint-*) args+=(--audio-out "$out/sound.wav") ;;
    escape-1) args+=(--audio-out "$out/sound.wav" --record "$out/video.mp4") ;;
    *) args+=(--audio-out "$out/sound.wav" --record "$out/video.mkv") ;;
  esac
  if [[ "$name" == sigint-* ]]; then
    "$build/tarnvale" "${args[@]}" "$@" >/dev/null 2>"$out/stderr" </dev/null &
    local pid=$!
    sleep 0.6
    kill -INT "$pid"
    local code=0
    wait "$pid" || code=$?
    echo "$code" >"$out/exit"
  else
    local code=0
    "$build/tarnvale" "${args[@]}" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null || code=$?
    echo "$code" >"$out/exit"
  fi
}

# The decoded frames' and samples' checksums of a recording.
decoded() { ffmpeg -v quiet -i "$1" -map 0:v -map 0:a -f framemd5 - 2>/dev/null | grep -v "^#"; }

# starts_with SHORT LONG: the first file's bytes begin the second's.
starts_with() { cmp -s -n "$(stat -c %s "$1")" "$1" "$2"; }

differs=0
for row in "${table[@]}"; do
  IFS='|' read -r name answers options <<<"$row"
  if [ -n "${RUNS:-}" ] && [[ " $RUNS " != *" $name "* ]]; then continue; fi
  # shellcheck disable=SC2086
  run "$before" "$scratch/$name/before" "$name" "$answers" $options
  # shellcheck disable=SC2086
  run "$after" "$scratch/$name/after" "$name" "$answers" $options
  problems=()
  b="$scratch/$name/before" a="$scratch/$name/after"
  cmp -s "$b/exit" "$a/exit" || problems+=("exit $(cat "$b/exit") -> $(cat "$a/exit")")
  if [[ "$name" == sigint-* ]]; then
    plain="$scratch/$name/plain"
    run "$before" "$plain" plain "$answers"
    for side in before after; do
      starts_with "$scratch/$name/$side/trace.txt" "$plain/trace.txt" || problems+=("$side: trace is not a beginning of the plain run's")
      [ "$(cat "$scratch/$name/$side/exit")" = 130 ] || problems+=("$side: exit $(cat "$scratch/$name/$side/exit")")
    done
  else
    for file in trace.txt sound.wav video.mkv stdout; do
      [ -e "$b/$file" ] || [ -e "$a/$file" ] || continue
      cmp -s "$b/$file" "$a/$file" || problems+=("$file")
    done
    if [ -e "$b/video.mp4" ] || [ -e "$a/video.mp4" ]; then
      cmp -s <(decoded "$b/video.mp4") <(decoded "$a/video.mp4") || problems+=("video.mp4 (decoded)")
    fi
    diff -r -q "$b/snaps" "$a/snaps" >/dev/null || problems+=("snapshots")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "$name: same"
  else
    differs=1
    echo "$name: differs: ${problems[*]}"
  fi
done
exit $differs
