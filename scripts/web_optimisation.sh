#!/usr/bin/env bash
# Builds the page with each of emscripten's optimisation choices into
# build-web/variants/NAME and prints a table: the wasm's size, raw and as
# served (brotli), and the headless show's time in the page against the
# native program (scripts/web_measure.py). Run scripts/web_build.sh first
# (sources, native build, page files).
#
#   scripts/web_optimisation.sh [RUNS] [NAME...]   NAME of the table below
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WEB="${TARNVALE_WEB_BUILD:-$ROOT/build-web}"
NATIVE="${TARNVALE_BUILD:-$ROOT/build}"
JOBS="${TARNVALE_JOBS:-$(nproc)}"
RUNS="${1:-3}"; shift || true
export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs

declare -A VARIANTS=(
  [O2]="-DTARNVALE_WEB_OPTIMISATION=-O2"
  [O3]="-DTARNVALE_WEB_OPTIMISATION=-O3"
  [Os]="-DTARNVALE_WEB_OPTIMISATION=-Os"
  [Oz]="-DTARNVALE_WEB_OPTIMISATION=-Oz"
  [O3-lto]="-DTARNVALE_WEB_OPTIMISATION=-O3 -DTARNVALE_WEB_LTO=ON"
  [O3-simd]="-DTARNVALE_WEB_OPTIMISATION=-O3 -DTARNVALE_WEB_SIMD=ON"
  [O3-lto-simd]="-DTARNVALE_WEB_OPTIMISATION=-O3 -DTARNVALE_WEB_LTO=ON -DTARNVALE_WEB_SIMD=ON"
  [O2-lto-simd]="-DTARNVALE_WEB_OPTIMISATION=-O2 -DTARNVALE_WEB_LTO=ON -DTARNVALE_WEB_SIMD=ON"
  [Os-lto-simd]="-DTARNVALE_WEB_OPTIMISATION=-Os -DTARNVALE_WEB_LTO=ON -DTARNVALE_WEB_SIMD=ON"
)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(O2 O3 Os Oz O3-lto O3-simd O3-lto-simd O2-lto-simd Os-lto-simd)

if [ ! -f "$WEB/page/tarnvale_page.js" ]; then
  echo "web_optimisation.sh: build the page first (scripts/web_build.sh)" >&2
  exit 1
fi
uptime
printf '%-13s %12s %12s %s\n' variant wasm wasm.br 'headless show (median of '"$RUNS"')'
for name in "${names[@]}"; do
  [ -n "${VARIANTS[$name]:-}" ] || { echo "web_optimisation.sh: no variant $name" >&2; exit 2; }
  dir="$WEB/variants/$name"
  mkdir -p "$dir"
  if [ ! -f "$dir/program/build.ninja" ]; then
    # shellcheck disable=SC2086
    emcmake cmake -S "$ROOT" -B "$dir/program" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARNVALE_WEB_SOURCES="$WEB/sources" \
      -DTARNVALE_CONSOLE_FONT_SOURCE="$NATIVE/platform/pc/console_font.cpp" ${VARIANTS[$name]} > "$dir.log" 2>&1
  fi
  cmake --build "$dir/program" -j "$JOBS" >> "$dir.log" 2>&1 || { echo "$name: build failed (see $dir.log)"; continue; }
  rm -rf "$dir/page"
  cp -a "$WEB/page" "$dir/page"
  rm -f "$dir"/page/tarnvale.{js,wasm,worker.js}*
  cp "$dir"/program/tarnvale.{js,wasm,worker.js} "$dir/page/"
  brotli --quality=11 --keep "$dir/page/tarnvale.wasm" "$dir/page/tarnvale.js"
  measured=$(/usr/bin/python3 "$ROOT/scripts/web_measure.py" --page "$dir/page" --runs "$RUNS" \
    --program "$NATIVE/tarnvale" --data "$NATIVE/data" | grep '^median' || echo 'median: failed')
  printf '%-13s %12d %12d %s\n' "$name" "$(stat -c %s "$dir/page/tarnvale.wasm")" \
    "$(stat -c %s "$dir/page/tarnvale.wasm.br")" "${measured#median: }"
done
uptime
