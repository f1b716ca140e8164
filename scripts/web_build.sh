#!/usr/bin/env bash
# Builds the page: the program on WebAssembly (build-web/program) and the
# folder a server serves (build-web/page: the page, the program, the data
# files of the native build). Installs what is missing first, as run.sh does.
# The library sources it compiles are fetched once into build-web/sources.
set -euo pipefail
TARNVALE_EXTRA_PACKAGES="${TARNVALE_EXTRA_PACKAGES:-} emscripten python3"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$TARNVALE_ROOT/scripts/web_sources.sh"

TARNVALE_WEB_BUILD="${TARNVALE_WEB_BUILD:-$TARNVALE_ROOT/build-web}"
# emscripten's tools run on the machine's node with Debian's node modules.
export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs

for package in libopenmpt zlib libpng1.6 libdeflate; do
  web_fetch_source "$package" "$TARNVALE_WEB_BUILD/sources"
done

program="$TARNVALE_WEB_BUILD/program"
if [ ! -f "$program/build.ninja" ]; then
  tarnvale_quietly emcmake cmake -S "$TARNVALE_ROOT" -B "$program" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNVALE_WEB_SOURCES="$TARNVALE_WEB_BUILD/sources" \
    -DTARNVALE_CONSOLE_FONT_SOURCE="$TARNVALE_BUILD/platform/pc/console_font.cpp"
fi
tarnvale_quietly cmake --build "$program" -j "$TARNVALE_JOBS"

page="$TARNVALE_WEB_BUILD/page"
mkdir -p "$page/data"
cp "$program"/tarnvale.js "$program"/tarnvale.wasm "$program"/tarnvale.worker.js "$page/"
cp "$TARNVALE_ROOT"/platform/host/web/page/* "$page/"
cp "$TARNVALE_BUILD"/data/* "$page/data/"
echo "The page is in $page"
