#!/usr/bin/env bash
# Runs the app on this machine: installs what is missing, builds, starts the fake cloud
# (tovren-cloudsim on 127.0.0.1:47110, whose demo account it prints) and starts TovrenCar
# pointed at it. Closing the app stops the fake cloud.
#   scripts/run.sh                 the app against the fake cloud
#   scripts/run.sh --profile FILE  the app against the cloud FILE describes, without the fake cloud
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

profile=""
if [ "${1:-}" = "--profile" ]; then
  [ -n "${2:-}" ] && [ -f "$2" ] || { echo "run.sh: --profile needs a cloud profile file" >&2; exit 2; }
  profile=$(readlink -f "$2")
fi

if [ -z "${TOVREN_RUN_PREPARED:-}" ]; then
  bash scripts/deps.sh
  cmake --preset dev >/dev/null
  cmake --build --preset dev -- -j"$(nproc)"
fi
bin="$top/build/dev/bin"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: there is no display. On a machine without a desktop run it under a virtual one:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' bash scripts/run.sh" >&2
  exit 2
fi

# A session bus: the desktop's, else one for this run.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  export TOVREN_RUN_PREPARED=1 TOVREN_RUN_OWN_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi

# A Secret Service for the session: the desktop's, else a keyring for this run alone,
# in a private data folder with a random password (never the user's own login keyring).
has_secrets() {
  # A bus of this run's own has no keyring of the user's to use.
  [ -n "${TOVREN_RUN_OWN_BUS:-}" ] && return 1
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames 2>/dev/null | grep -q '"org.freedesktop.secrets"' && return 0
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
private=""
cleanup() {
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null || true
  [ -n "$private" ] && rm -rf "$private"
}
trap cleanup EXIT
if ! has_secrets; then
  private=$(mktemp -d /tmp/tovren-run.XXXXXX)
  export XDG_DATA_HOME="$private/data"
  mkdir -p "$XDG_DATA_HOME"
  eval "$(head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets)"
  keyring_pid=${GNOME_KEYRING_PID:-}
  echo "run.sh: no Secret Service on this desktop; using a keyring for this run in $private"
fi

# The app handles "tovrencar:" links.
mkdir -p "${XDG_DATA_HOME:-$HOME/.local/share}/applications"
cp "$bin/tovrencar.desktop" "${XDG_DATA_HOME:-$HOME/.local/share}/applications/tovrencar.desktop"
xdg-mime default tovrencar.desktop x-scheme-handler/tovrencar 2>/dev/null || true

if [ -z "$profile" ]; then
  "$bin/tovren-cloudsim" --port 47110 > >(sed -u 's/^/cloudsim: /') &
  sim_pid=$!
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/47110) 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "run.sh: the fake cloud did not start" >&2; exit 1; }
    sleep 0.1
  done
else
  export TOVREN_CLOUD_PROFILE="$profile"
fi

"$bin/TovrenCar"
