#!/usr/bin/env bash
# Runs the app on this machine: installs what is missing, builds what changed, starts the
# fake cloud (tovren-cloudsim on 127.0.0.1:47110, whose demo account it prints) and starts
# TovrenCar pointed at it. Closing the app stops the fake cloud.
#   scripts/run.sh                 the app against the fake cloud
#   scripts/run.sh --profile FILE  the app against the cloud FILE describes, without the fake cloud
# On a built tree it starts the app within seconds: it configures the build only when
# build/dev has not been configured, and builds only what changed of what it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

say() { echo "run.sh: $*"; }

profile=""
if [ "${1:-}" = "--profile" ]; then
  [ -n "${2:-}" ] && [ -f "$2" ] || { echo "run.sh: --profile needs a cloud profile file" >&2; exit 2; }
  profile=$(readlink -f "$2")
fi

if [ -z "${TOVREN_RUN_PREPARED:-}" ]; then
  bash scripts/deps.sh
  if [ ! -f build/dev/CMakeCache.txt ] || [ ! -f build/dev/build.ninja ]; then
    say "configuring the build in build/dev (once)"
    cmake --preset dev
  fi
  # Only what a run starts (the target tovren_run): the tests and benchmarks are built
  # by scripts/test.sh and bench/run.sh.
  say "building what changed"
  cmake --build --preset dev --target tovren_run -- -j"$(nproc)"
fi
bin="$top/build/dev/bin"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: there is no display. On a machine without a desktop run it under a virtual one:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' bash scripts/run.sh" >&2
  exit 2
fi

# A runtime folder of the user's own, as a desktop session has (the session bus, the
# keyring's socket and the app look there): without one, a private folder for this run.
private_runtime() {
  [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ -O "$XDG_RUNTIME_DIR" ] &&
    [ "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700 ]
}
if ! private_runtime; then
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tovren-runtime.XXXXXX") # made with mode 0700
  export XDG_RUNTIME_DIR TOVREN_RUN_OWN_RUNTIME=$XDG_RUNTIME_DIR
fi

# A session bus: the desktop's, else one for this run.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "$XDG_RUNTIME_DIR/bus" ]; then
  export TOVREN_RUN_PREPARED=1 TOVREN_RUN_OWN_BUS=1
  # Without the right to raise its file limit (root in a container) the bus daemon says
  # so at start: noise here.
  exec dbus-run-session -- bash "$top/scripts/run.sh" "$@" \
    2> >(grep --line-buffered -v 'Failed to set fd limit' >&2)
fi

# A Secret Service for the session: the desktop's, else a keyring of these runs' own,
# kept in the user's state folder with its password beside it (never the user's own
# login keyring), so that the next run finds the session signed in now.
has_secrets() {
  # A bus of this run's own has no keyring of the user's to use.
  [ -n "${TOVREN_RUN_OWN_BUS:-}" ] && return 1
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames 2>/dev/null | grep -q '"org.freedesktop.secrets"' && return 0
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
keyring_pids() {
  # The keyring daemon this run started: on its bus, over its keyring folder.
  local pid environment
  for pid in $(pgrep -u "$(id -u)" gnome-keyring-d 2>/dev/null); do
    environment=$({ tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null) || continue
    if grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" <<< "$environment" &&
       grep -qxF "XDG_DATA_HOME=$keyring" <<< "$environment"; then
      echo "$pid"
    fi
  done
}
keyring=""
cleanup() {
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null || true
  if [ -n "$keyring" ]; then
    for pid in $(keyring_pids); do kill "$pid" 2>/dev/null || true; done
  fi
  [ -n "${TOVREN_RUN_OWN_RUNTIME:-}" ] && rm -rf "$TOVREN_RUN_OWN_RUNTIME"
  return 0
}
trap cleanup EXIT
if ! has_secrets; then
  state="${XDG_STATE_HOME:-$HOME/.local/state}/tovren-car"
  keyring="$state/keyring"
  password="$state/keyring.password"
  (umask 077 && mkdir -p "$keyring")
  chmod 700 "$state" "$keyring"
  if [ -s "$password" ] && [ -f "$keyring/keyrings/login.keyring" ]; then
    say "no Secret Service on this desktop; using the keyring kept from an earlier run in $keyring"
  else
    # A keyring whose password is lost cannot be opened: start again.
    rm -rf "$keyring/keyrings"
    (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '\n' > "$password")
    say "no Secret Service on this desktop; keeping a keyring for these runs in $keyring"
  fi
  chmod 600 "$password"
  eval "$(XDG_DATA_HOME="$keyring" gnome-keyring-daemon --unlock --components=secrets < "$password")"
fi

# The app handles "tovrencar:" links; its desktop entry names its icon.
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data_home/applications" "$data_home/icons/hicolor/scalable/apps"
cp "$bin/tovrencar.desktop" "$data_home/applications/tovrencar.desktop"
cp "$bin/tovrencar.svg" "$data_home/icons/hicolor/scalable/apps/tovrencar.svg"
xdg-mime default tovrencar.desktop x-scheme-handler/tovrencar 2>/dev/null || true

if [ -z "$profile" ]; then
  say "starting the fake cloud on 127.0.0.1:47110"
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

say "starting TovrenCar"
"$bin/TovrenCar"
