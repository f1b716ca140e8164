#!/usr/bin/env bash
# Runs one fuzz target: run_fuzz.sh TARGET_BINARY NAME DATA_DIR SECONDS [CORPUS_DIR]
# Seeds come from the built data files in DATA_DIR. Without CORPUS_DIR the
# corpus lives in a folder of this run's own and goes with it; a crash input
# is kept in that folder, and the folder named, so that it can be replayed.
set -euo pipefail
target="$1" name="$2" data="$3" seconds="$4" corpus="${5:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnvale-fuzz-$name-XXXXXX")"
# The data files each input becomes, in memory where there is /dev/shm.
shm="/dev/shm"; [ -d "$shm" ] || shm="$work"
export TARNVALE_FUZZ_SCRATCH="$(mktemp -d "$shm/tarnvale-fuzz-files-XXXXXX")"
keep=0
cleanup() { rm -rf "$TARNVALE_FUZZ_SCRATCH"; [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

seeds="$work/seeds"
mkdir -p "$seeds"
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
slice() { dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }

case "$name" in
  fuzz_sound_engine)
    # Card index, DMA 1, 45 kHz, a 4096-byte buffer, expanded memory, 8 voices;
    # then a driver image of the built MUSIC.DAT, or its module (bit 7).
    offsets=(0 12278 34830 45260 55707) rooms=(12278 22552 10430 10447 11567)
    for i in 0 1 2 3 4; do
      { printf "\\x$(printf %02x $i)\\x01\\x2d"; le16 4096; printf '\x01\x08'
        slice "$data/MUSIC.DAT" "${offsets[$i]}" "${rooms[$i]}"; } > "$seeds/driver-$i"
    done
    for bytes in 4096 65536; do
      { printf '\x81\x01\x2d'; le16 4096; printf '\x01\x08'; slice "$data/MUSIC.DAT" 67274 $bytes; } \
        > "$seeds/module-$bytes"
    done
    options=(-max_len=70000) ;;
  fuzz_picture_reads)
    # Archive and palette lengths, then 4 KB of the built archive's pictures.
    for lengths in "775168 768" "322304 768" "322303 767" "515840 0" "$((1 << 31)) $((1 << 15))" \
                   "$((1 << 30)) $((1 << 14))" "0 0"; do
      set -- $lengths
      { le32 "$1"; le16 "$2"; slice "$data/tarnvale.dat" 515072 4096; } > "$seeds/archive-${1}-${2}"
    done
    options=(-max_len=8192) ;;
  fuzz_text_parsers)
    printf 't=1 Esc; +0.5 Down 200; 3:10 a;' > "$seeds/keys"
    printf '55:0 Esc; 61:0 0x1c 50' > "$seeds/keys-raw"
    printf '1,1,1,1' > "$seeds/answers"
    printf 't=1.5,+2,4:0,56:0,59:0,62:0' > "$seeds/moments"
    options=(-max_len=256) ;;
  fuzz_command_line)
    printf '%s\0' --headless --answers 5,2,3,1 --snapshot 56:0,59:0 --snapshot-dir shots > "$seeds/snapshots"
    printf '%s\0' --machine vlb --no-ems --conventional 300 --keys 't=1 Esc' --scale 4 > "$seeds/machine"
    printf '%s\0' --trace - --audio-out out.wav --data . --fullscreen --help --version > "$seeds/outputs"
    options=(-max_len=512) ;;
  *) echo "unknown fuzz target $name" >&2; exit 2 ;;
esac

if [ -z "$corpus" ]; then corpus="$work/corpus"; fi
mkdir -p "$corpus"
if ! "$target" "${options[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" "$corpus" "$seeds" 2>"$work/log"; then
  keep=1
  tail -60 "$work/log" >&2
  echo "$name: a fault; the input is kept in $work" >&2
  exit 1
fi
grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)|cov:" "$work/log" | tail -3
