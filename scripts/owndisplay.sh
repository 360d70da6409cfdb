#!/usr/bin/env bash
# Runs one test on an Xvfb display of its own: windows of tests running side by side
# on one display take the keyboard focus from one another, and a window that lost it
# gets no keys.
set -euo pipefail

root=$(mktemp -d /tmp/tovren-display.XXXXXX)
# The server writes its display number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$root/display" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$root"' EXIT
until [ -s "$root/display" ]; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "owndisplay.sh: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$root/display")"
set +e
"$@"
exit $?
