#!/usr/bin/env bash
# Follows the demo as a newcomer would, presses Ctrl-C, and checks that nothing is left.
# It is no part of CTest because the demo builds, which would disturb the tests beside it.
source "$(dirname "$0")/../../scripts/common.sh"

# Done here, because the demo will run without the real home folder and its compiler cache.
install_packages
build default vantorell vantorell-dev-service

scratch=$(mktemp -d)
mkdir "$scratch/home" "$scratch/tmp"
HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home TMPDIR=$scratch/tmp CCACHE_DISABLE=1 \
  setsid env --default-signal scripts/demo &>"$scratch/output" &
demo=$!
trap 'kill "$demo" 2>/dev/null && wait "$demo"; rm -rf --one-file-system "$scratch"' EXIT

# expect WHAT COMMAND...
expect() {
  for _ in {1..600}; do
    "${@:2}" && return
    sleep 0.1
  done
  echo "demo: expected $1" >&2
  cat "$scratch/output" >&2
  exit 1
}
has_version() { "$files/../vantorell" versions "$1" | grep -q $'\t'; }
has_ended() { [[ ! -e /proc/$1 ]]; }

expect "its instructions" grep -q 'Press Ctrl-C' "$scratch/output"
files=$(sed -n 's/.* are mounted at //p' "$scratch/output")
expect "a file to read" grep -q 'Welcome to Vantorell' "$files/Welcome.txt"
echo Dates >>"$files/Notes/Shopping.txt"
expect "a change to reach the service" has_version "$files/Notes/Shopping.txt"

children=$(<"/proc/$demo/task/$demo/children")
kill -INT -- "-$demo"
for process in "$demo" $children; do
  expect "process $process to end" has_ended "$process"
done
wait "$demo"
expect "nothing to be left" test -z "$(find "$scratch/home" "$scratch/tmp" -mindepth 1)"
echo "The demo works."
