#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus with an unlocked gnome-keyring
# (Secret Service) and an Xvfb display, with HOME and the XDG folders in a fresh
# temporary directory. Exits with the command's status.
set -euo pipefail

if [ -z "${TOVREN_IN_SESSION:-}" ]; then
  export TOVREN_IN_SESSION=1
  root=$(mktemp -d /tmp/tovren-session.XXXXXX)
  trap 'rm -rf "$root"' EXIT
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
         XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY
  # The bus daemon's complaint about its file limit is noise in an unprivileged container.
  printf '#!/bin/sh\nexec dbus-daemon "$@" 2>/dev/null\n' > "$root/dbus-daemon"
  chmod +x "$root/dbus-daemon"
  set +e
  dbus-run-session --dbus-daemon="$root/dbus-daemon" -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
  exit $?
fi

eval "$(printf 'tovren-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
set +e
"$@"
rc=$?
# End this session's keyring daemon (the one on this bus) and no other.
for pid in $(pgrep -u "$(id -u)" gnome-keyring-d 2>/dev/null); do
  if { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
    kill "$pid" 2>/dev/null
  fi
done
exit $rc
