#!/usr/bin/env bash
# ./run.sh keeps the build's messages off the standard output, which is the
# program's alone: with nothing to build the build says nothing, with work its
# lines go to the standard error, and a failed build shows its errors there and
# ends the script with a failure. The build is a stand-in cmake on the PATH,
# the package check a stand-in dpkg-query and the program a stand-in in a
# scratch build folder, so that nothing outside the scratch folder is touched.
set -uo pipefail
root="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnvale-run-script-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/build"
touch "$scratch/build/build.ninja"
cat > "$scratch/build/tarnvale" <<'PROGRAM'
#!/bin/sh
echo "tarnvale $*"
PROGRAM
cat > "$scratch/bin/cmake" <<'CMAKE'
#!/bin/sh
case "$FAKE_BUILD" in
  none) echo "ninja: no work to do." ;;
  work) echo "[1/1] Linking CXX executable tarnvale" ;;
  fail) echo "[1/2] Building CXX object host.cpp.o"; echo "host.cpp:1:1: error: boom" >&2; echo "ninja: build stopped: subcommand failed."; exit 1 ;;
esac
CMAKE
# Every package counts as installed: the test never installs anything.
cat > "$scratch/bin/dpkg-query" <<'DPKG'
#!/bin/sh
printf 'install ok installed'
DPKG
chmod +x "$scratch/build/tarnvale" "$scratch/bin/cmake" "$scratch/bin/dpkg-query"

failures=0
check() {  # NAME BUILD EXPECTED_CODE EXPECTED_STDOUT EXPECTED_IN_STDERR (empty: stderr empty)
  local name="$1" build="$2" code="$3" stdout="$4" in_stderr="$5" got
  FAKE_BUILD="$build" TARNVALE_BUILD="$scratch/build" PATH="$scratch/bin:$PATH" \
    "$root/run.sh" --version > "$scratch/stdout" 2> "$scratch/stderr"
  got=$?
  if [ "$got" -ne "$code" ]; then echo "$name: exit code $got, not $code"; failures=$((failures + 1)); fi
  if [ "$(cat "$scratch/stdout")" != "$stdout" ]; then
    echo "$name: standard output '$(cat "$scratch/stdout")', not '$stdout'"; failures=$((failures + 1))
  fi
  if [ -z "$in_stderr" ] && [ -s "$scratch/stderr" ]; then
    echo "$name: the standard error is not empty: $(cat "$scratch/stderr")"; failures=$((failures + 1))
  fi
  if [ -n "$in_stderr" ] && ! grep -qF "$in_stderr" "$scratch/stderr"; then
    echo "$name: '$in_stderr' is not on the standard error: $(cat "$scratch/stderr")"; failures=$((failures + 1))
  fi
}

check "nothing to build" none 0 "tarnvale --version" ""
check "something to build" work 0 "tarnvale --version" "[1/1] Linking CXX executable tarnvale"
check "a failed build" fail 1 "" "host.cpp:1:1: error: boom"
exit $((failures > 0))
