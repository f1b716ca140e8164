#!/usr/bin/env bash
# The long fuzzing run: builds the fuzz targets (clang, libFuzzer, ASan and
# UBSan) in build-fuzz/ and runs them side by side, each for SECONDS (default
# 600), its corpus kept in build-fuzz/corpus/NAME for the next run.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${1:-600}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(fuzz_text_parsers fuzz_command_line fuzz_sound_engine fuzz_picture_reads)
[ -f "$ROOT/build/data/MUSIC.DAT" ] || { echo "build first (./run.sh or ./test.sh): the seeds come from build/data" >&2; exit 2; }
if [ ! -f "$ROOT/build-fuzz/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja -DTARNVALE_FUZZ=ON \
    -DBUILD_TESTING=OFF -DTARNVALE_BENCHMARKS=OFF -DTARNVALE_SEED_DATA="$ROOT/build/data"
fi
cmake --build "$ROOT/build-fuzz" --target fuzz_targets -j "${TARNVALE_JOBS:-4}"
mkdir -p "$ROOT/build-fuzz/fuzz-logs"
pids=()
for name in "${TARGETS[@]}"; do
  mkdir -p "$ROOT/build-fuzz/corpus/$name"
  "$ROOT/tests/fuzz/run_fuzz.sh" "$ROOT/build-fuzz/tests/fuzz/$name" "$name" "$ROOT/build/data" \
    "$SECONDS_EACH" "$ROOT/build-fuzz/corpus/$name" > "$ROOT/build-fuzz/fuzz-logs/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then result=ok; else result=FAULT; status=1; fi
  echo "${TARGETS[$i]}: $result; $(tail -3 "$ROOT/build-fuzz/fuzz-logs/${TARGETS[$i]}.log" | tr '\n' ' ')"
done
exit $status
