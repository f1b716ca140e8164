#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the unit tests
# and the headless show once more in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
TARNVALE_EXTRA_PACKAGES="xvfb xauth xdotool sox powermanga-data dpkg-dev lintian man-db groff-base desktop-file-utils ffmpeg"
source "$(dirname "$0")/scripts/setup.sh"

ctest --test-dir "$TARNVALE_BUILD" -j "$TARNVALE_JOBS" --output-on-failure

echo "== sanitizer build =="
tarnvale_build "$TARNVALE_ROOT/build-sanitize" -DTARNVALE_SANITIZE=ON -DTARNVALE_BENCHMARKS=OFF
ctest --test-dir "$TARNVALE_ROOT/build-sanitize" -j "$TARNVALE_JOBS" -L "unit|show" --output-on-failure
