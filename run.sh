#!/usr/bin/env bash
# Installs what is missing, builds, and plays the show: ./run.sh [tarnvale options]
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

arguments=("$@")
has_data=0
for argument in "$@"; do [ "$argument" = "--data" ] && has_data=1; done
if [ $has_data -eq 0 ] && [ -f "$TARNVALE_BUILD/data/MUSIC.DAT" ]; then
  arguments=(--data "$TARNVALE_BUILD/data" "${arguments[@]}")
fi
exec "$TARNVALE_BUILD/tarnvale" "${arguments[@]}"
