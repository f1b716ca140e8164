#!/usr/bin/env bash
# Builds the page: the program on WebAssembly (build-web/program) and the
# folder a server serves (build-web/page: the page, the program, the data
# files of the native build). Installs what is missing first, as run.sh does.
# The library sources it compiles are fetched once into build-web/sources.
set -euo pipefail
TARNVALE_EXTRA_PACKAGES="${TARNVALE_EXTRA_PACKAGES:-} emscripten python3 brotli"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$TARNVALE_ROOT/scripts/web_sources.sh"

TARNVALE_WEB_BUILD="${TARNVALE_WEB_BUILD:-$TARNVALE_ROOT/build-web}"
# emscripten's tools run on the machine's node with Debian's node modules.
export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs

for package in libopenmpt zlib libpng1.6 libdeflate; do
  web_fetch_source "$package" "$TARNVALE_WEB_BUILD/sources"
done

program="$TARNVALE_WEB_BUILD/program"
# How the page is optimised, given to every configure so that a build made
# with other settings follows (scripts/web_optimisation.sh measures them).
web_settings=(-DTARNVALE_WEB_OPTIMISATION="${TARNVALE_WEB_OPTIMISATION:--O3}"
              -DTARNVALE_WEB_LTO="${TARNVALE_WEB_LTO:-OFF}" -DTARNVALE_WEB_SIMD="${TARNVALE_WEB_SIMD:-ON}")
if [ ! -f "$program/build.ninja" ]; then
  tarnvale_quietly emcmake cmake -S "$TARNVALE_ROOT" -B "$program" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNVALE_WEB_SOURCES="$TARNVALE_WEB_BUILD/sources" \
    -DTARNVALE_CONSOLE_FONT_SOURCE="$TARNVALE_BUILD/platform/pc/console_font.cpp" "${web_settings[@]}"
else
  cmake "$program" "${web_settings[@]}" > /dev/null
fi
tarnvale_quietly cmake --build "$program" -j "$TARNVALE_JOBS"

page="$TARNVALE_WEB_BUILD/page"
mkdir -p "$page/data"
# A file is copied only when it changed, so that its compressed copies stay.
copy_changed() {
  local file target="${*: -1}"
  for file in "${@:1:$#-1}"; do
    cmp -s "$file" "$target/$(basename "$file")" || cp "$file" "$target/"
  done
}
copy_changed "$program"/tarnvale.js "$program"/tarnvale.wasm "$program"/tarnvale.worker.js "$page"
sources="$TARNVALE_ROOT/platform/host/front/web/page"
copy_changed $(find "$sources" -maxdepth 1 -type f ! -name tarnvale_sw.js | sort) "$page"
copy_changed "$TARNVALE_BUILD"/data/* "$page/data"

# The icons of the installed page: the package's icon, drawn also at the
# sizes a browser asks of an installable page (192 and 512).
icons="$TARNVALE_WEB_BUILD/icons"
font_dir=$(sed -n 's/^TARNVALE_FONT_DIR:PATH=//p' "$TARNVALE_BUILD/CMakeCache.txt")
mkdir -p "$page/icons"
for size in 48 128 192 256 512; do
  if [ ! -f "$icons/${size}x${size}/apps/tarnvale.png" ] ||
     [ "$TARNVALE_BUILD/tools/pictures/tarnvale_pictures" -nt "$icons/${size}x${size}/apps/tarnvale.png" ]; then
    "$TARNVALE_BUILD/tools/pictures/tarnvale_pictures" --fonts "$font_dir" --icons "$icons" \
      --icon-sizes 48,128,192,256,512 > /dev/null
    break
  fi
done
for size in 48 128 192 256 512; do
  cmp -s "$icons/${size}x${size}/apps/tarnvale.png" "$page/icons/tarnvale-$size.png" ||
    cp "$icons/${size}x${size}/apps/tarnvale.png" "$page/icons/tarnvale-$size.png"
done

# The service worker, told the build's name (a digest of every file it
# caches) and those files, relative to the page's folder: all but the icons
# that only installing the page asks for (the page and its manifest show 48 and 192).
files=$(cd "$page" && find . -type f ! -name '*.br' ! -name '*.gz' ! -name tarnvale_sw.js | sed 's|^\./||' |
        grep -v -x 'icons/tarnvale-\(128\|256\|512\)\.png' | sort)
build=$(cd "$page" && printf '%s\n' "$files" | xargs sha256sum | sha256sum | cut -c1-16)
file_list=$(printf '%s\n' "$files" | sed "s/.*/'&'/" | paste -sd, -)
sed -e "s/^const Build = .*/const Build = '$build';/" -e "s|^const Files = .*|const Files = [$file_list];|" \
  "$sources/tarnvale_sw.js" > "$TARNVALE_WEB_BUILD/tarnvale_sw.js"
copy_changed "$TARNVALE_WEB_BUILD/tarnvale_sw.js" "$page"

# Compressed copies beside each file, which scripts/web_serve.py sends to a
# browser that accepts them; made again only for a changed file.
compress_page_file() {
  local file="$1"
  [ "$file.br" -nt "$file" ] && [ "$file.gz" -nt "$file" ] && return 0
  brotli --force --quality=11 --output="$file.br" "$file"
  gzip -9 --no-name --force --keep "$file"
  touch "$file.br" "$file.gz"
}
export -f compress_page_file
# PNG files are compressed already.
find "$page" -type f ! -name '*.br' ! -name '*.gz' ! -name '*.png' -print0 |
  xargs -0 -n 1 -P "$TARNVALE_JOBS" bash -c 'compress_page_file "$0"'
echo "The page is in $page: serve or upload that folder as it is (the README's \"On a web site\")."
