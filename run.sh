#!/usr/bin/env bash
# Installs what is missing, builds, and plays the show: ./run.sh [tarnvale options]
# or, in a web browser, ./run.sh --web [PORT]
set -euo pipefail
# ./run.sh --web [PORT]: builds the page and serves it on 127.0.0.1 (port 8080 by default).
if [ "${1:-}" = "--web" ]; then
  source "$(dirname "$0")/scripts/web_build.sh"
  echo "Serving $TARNVALE_WEB_BUILD/page (Ctrl+C stops); open:"
  exec python3 "$TARNVALE_ROOT/scripts/web_serve.py" "$TARNVALE_WEB_BUILD/page" "${2:-8080}"
fi
source "$(dirname "$0")/scripts/setup.sh"

arguments=("$@")
has_data=0
for argument in "$@"; do [ "$argument" = "--data" ] && has_data=1; done
if [ $has_data -eq 0 ] && [ -f "$TARNVALE_BUILD/data/MUSIC.DAT" ]; then
  arguments=(--data "$TARNVALE_BUILD/data" "${arguments[@]}")
fi
exec "$TARNVALE_BUILD/tarnvale" "${arguments[@]}"
