#!/usr/bin/env bash
# Runs one test on a session bus of its own with its own unlocked keyring, keeping the
# calling session's display and home: for tests that count what crosses the bus, which
# the tests running beside them on the shared bus would add to.
set -euo pipefail

root=$(mktemp -d /tmp/tovren-bus.XXXXXX)
trap 'rm -rf "$root"' EXIT
# The keyring daemon looks for a running one in the runtime folder and keeps its
# keyrings in the data folder: both of its own here.
export XDG_RUNTIME_DIR="$root/run" XDG_DATA_HOME="$root/data"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# The bus daemon's complaint about its file limit is noise in an unprivileged container.
printf '#!/bin/sh\nexec dbus-daemon "$@" 2>/dev/null\n' > "$root/dbus-daemon"
chmod +x "$root/dbus-daemon"
set +e
TOVREN_IN_SESSION=1 dbus-run-session --dbus-daemon="$root/dbus-daemon" -- bash "$(dirname "$0")/session.sh" "$@"
exit $?
