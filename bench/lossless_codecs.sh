#!/usr/bin/env bash
# Measures FFmpeg's lossless video codecs on the show's own frames: records
# the whole show once to the default .mkv (720x480, DAC indices), then codes
# three 10 s pieces of it again with each codec, from the decoded frames,
# and prints one row per codec: bytes per second of show, processor time
# per second of show (user + system, all threads), whether every frame
# decodes to the piece's own (a codec's "lossless" setting may not be), and
# the load before.
# The pieces: the stretched picture (30 s), the plasma (190 s) and the
# additive fans (300 s), where the frames change the most.
#   bench/lossless_codecs.sh [BUILD_DIR]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
scratch="$(mktemp -d /tmp/tarnvale-lossless-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
pieces="30 190 300"
length=10

"$build/tarnvale" --headless --data "$build/data" --answers 1,1,1,1 --record "$scratch/show.mkv" \
  </dev/null >/dev/null 2>"$scratch/err.txt" || { cat "$scratch/err.txt" >&2; exit 1; }

codecs=(
  "ZMBV, deflate level 1, search ±1|-pix_fmt pal8 -c:v zmbv -compression_level 1 -me_range 1 -g 140 -keyint_min 140"
  "ZMBV, deflate level 6, search ±1 (the recorder's, but for its own key frames)|-pix_fmt pal8 -c:v zmbv -compression_level 6 -me_range 1 -g 140 -keyint_min 140"
  "ZMBV, deflate level 6, search ±1, every frame a key frame|-pix_fmt pal8 -c:v zmbv -compression_level 6 -me_range 1 -g 1 -keyint_min 1"
  "ZMBV, deflate level 9, search ±1|-pix_fmt pal8 -c:v zmbv -compression_level 9 -me_range 1 -g 140 -keyint_min 140"
  "ZMBV, deflate level 6, search ±8|-pix_fmt pal8 -c:v zmbv -compression_level 6 -me_range 8 -g 140 -keyint_min 140"
  "FFV1, range coder, large context, 30 slices|-pix_fmt bgr0 -c:v ffv1 -level 3 -coder range_def -context 1 -slices 30 -g 70"
  "H.264 lossless RGB (x264rgb), ultrafast|-pix_fmt bgr24 -c:v libx264rgb -qp 0 -preset ultrafast"
  "H.264 lossless RGB (x264rgb), veryfast|-pix_fmt bgr24 -c:v libx264rgb -qp 0 -preset veryfast"
  "VP9 lossless, realtime, screen content|-pix_fmt gbrp -c:v libvpx-vp9 -lossless 1 -deadline realtime -cpu-used 8 -row-mt 1 -tune-content screen"
  "AV1 lossless (libaom), realtime speed 8, screen content|-pix_fmt gbrp -c:v libaom-av1 -crf 0 -b:v 0 -usage realtime -cpu-used 8 -row-mt 1 -tiles 2x2 -aom-params tune-content=screen"
)

# The frames of a file as hashes of their RGB pixels, one a line.
frames() { ffmpeg -v error -i "$1" -vsync 0 -an -pix_fmt rgb24 -f framemd5 - | grep -v '^#' | awk -F, '{ print $6 }'; }

for start in $pieces; do
  ffmpeg -v error -ss "$start" -t "$length" -i "$scratch/show.mkv" -vsync 0 -an -pix_fmt rgb24 -f framemd5 - |
    grep -v '^#' | awk -F, '{ print $6 }' >"$scratch/own-$start.txt"
done

echo "| codec | MB per s of show | processor s per s of show | exact | load |"
echo "|---|---|---|---|---|"
for entry in "${codecs[@]}"; do
  name="${entry%%|*}"
  read -r -a options <<<"${entry#*|}"
  load=$(cut -d' ' -f1 /proc/loadavg)
  bytes=0 cpu=0 exact=yes
  for start in $pieces; do
    /usr/bin/time -f "%U %S" -o "$scratch/time.txt" ffmpeg -v error -y -ss "$start" -t "$length" \
      -i "$scratch/show.mkv" -an "${options[@]}" "$scratch/piece.mkv"
    bytes=$((bytes + $(stat -c %s "$scratch/piece.mkv")))
    frames "$scratch/piece.mkv" >"$scratch/piece.txt"
    cmp -s "$scratch/piece.txt" "$scratch/own-$start.txt" || exact=no
    cpu=$(awk -v c="$cpu" '{ print c + $1 + $2 }' "$scratch/time.txt")
  done
  awk -v n="$name" -v b="$bytes" -v c="$cpu" -v s="$(($(wc -w <<<"$pieces") * length))" -v e="$exact" -v l="$load" \
    'BEGIN { printf "| %s | %.2f | %.2f | %s | %s |\n", n, b / 1e6 / s, c / s, e, l }'
done
