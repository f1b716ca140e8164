#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the unit tests
# and the headless show once more in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then each fuzz target for a few seconds (the long
# run is scripts/fuzz.sh).
set -euo pipefail
TARNVALE_EXTRA_PACKAGES="xvfb xauth xdotool sox powermanga-data dpkg-dev lintian man-db groff-base desktop-file-utils ffmpeg clang libclang-rt-14-dev chromium chromium-driver python3 python3-selenium"
source "$(dirname "$0")/scripts/setup.sh"
# The page, for the web test.
"$TARNVALE_ROOT/scripts/web_build.sh"

ctest --test-dir "$TARNVALE_BUILD" -j "$TARNVALE_JOBS" --output-on-failure

echo "== sanitizer build =="
tarnvale_build "$TARNVALE_ROOT/build-sanitize" -DTARNVALE_SANITIZE=ON -DTARNVALE_BENCHMARKS=OFF
ctest --test-dir "$TARNVALE_ROOT/build-sanitize" -j "$TARNVALE_JOBS" -L "unit|show" --output-on-failure

echo "== fuzz targets =="
if [ ! -f "$TARNVALE_ROOT/build-fuzz/build.ninja" ]; then
  CC=clang CXX=clang++ tarnvale_quietly cmake -S "$TARNVALE_ROOT" -B "$TARNVALE_ROOT/build-fuzz" -G Ninja -DTARNVALE_FUZZ=ON \
    -DBUILD_TESTING=OFF -DTARNVALE_BENCHMARKS=OFF -DTARNVALE_SEED_DATA="$TARNVALE_BUILD/data"
fi
tarnvale_quietly cmake --build "$TARNVALE_ROOT/build-fuzz" --target fuzz_targets -j "$TARNVALE_JOBS"
ctest --test-dir "$TARNVALE_ROOT/build-fuzz" -j "$TARNVALE_JOBS" -L fuzz --output-on-failure
