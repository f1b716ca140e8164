# Sourced by run.sh and test.sh: installs the Debian packages the build needs
# (apt-get when root, else prints the command), then configures and builds
# incrementally. Set TARNVALE_EXTRA_PACKAGES for packages only the tests need,
# TARNVALE_CONFIGURE_OPTIONS for the first configure of $TARNVALE_BUILD.
set -euo pipefail

TARNVALE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARNVALE_BUILD="${TARNVALE_BUILD:-$TARNVALE_ROOT/build}"
TARNVALE_JOBS="${TARNVALE_JOBS:-$(nproc)}"

TARNVALE_PACKAGES=(cmake g++ ninja-build pkg-config
  libsdl2-dev libasound2-dev libopenmpt-dev libpng-dev zlib1g-dev libdeflate-dev libfreetype-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  fonts-dejavu-core console-data
  libgtest-dev libgmock-dev libbenchmark-dev)

tarnvale_missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || echo "$package"
  done
}

tarnvale_install_packages() {
  local missing
  missing=$(tarnvale_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: $missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing >&2
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install $(echo $missing)" >&2
    exit 1
  fi
}

# The build's messages go to the standard error, so that the standard output
# is the program's alone; ninja's "no work to do" is left out. A failure ends
# the script with the build's exit code, its errors shown.
tarnvale_quietly() {
  "$@" 2>&1 | { grep --line-buffered -v -x 'ninja: no work to do\.' || true; } >&2
}

tarnvale_build() {
  local build_dir="$1"; shift
  if [ ! -f "$build_dir/build.ninja" ]; then
    tarnvale_quietly cmake -S "$TARNVALE_ROOT" -B "$build_dir" -G Ninja "$@"
  fi
  tarnvale_quietly cmake --build "$build_dir" -j "$TARNVALE_JOBS"
}

# shellcheck disable=SC2206
tarnvale_install_packages "${TARNVALE_PACKAGES[@]}" ${TARNVALE_EXTRA_PACKAGES:-}
# shellcheck disable=SC2086
tarnvale_build "$TARNVALE_BUILD" ${TARNVALE_CONFIGURE_OPTIONS:-}
