#!/usr/bin/env bash
# Builds the Debian package in build-package/: installs what is missing,
# builds the program and its data (no tests), and runs CPack's DEB generator.
#   scripts/package.sh  ->  build-package/tarnvale_VERSION_ARCH.deb
set -euo pipefail
TARNVALE_EXTRA_PACKAGES="dpkg-dev"
TARNVALE_BUILD="$(cd "$(dirname "$0")/.." && pwd)/build-package"
TARNVALE_CONFIGURE_OPTIONS="-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTARNVALE_BENCHMARKS=OFF"
# Debian's compiler and linker flags, hardening included, for the first configure.
if command -v dpkg-buildflags > /dev/null; then
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS"
fi
source "$(dirname "$0")/setup.sh"

cd "$TARNVALE_BUILD"
cpack -G DEB
ls "$TARNVALE_BUILD"/tarnvale_*.deb
