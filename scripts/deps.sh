#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and run, and any
# further packages named as arguments (scripts/test.sh --busy asks for stress-ng).
# Idempotent: packages already present are not fetched again; with nothing missing it is
# quick and prints nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qcoro-qt6-dev qt6-declarative-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qt6-declarative-dev-tools
  libsecret-1-dev libssl-dev libcurl4-openssl-dev zlib1g-dev libcpp-httplib-dev libtinygltf-dev nlohmann-json3-dev libxcb1-dev
  dbus dbus-x11 gnome-keyring gcr libsecret-tools python3-dbus python3-gi xdotool
  qt6-quick3d-dev qt6-quick3d-dev-tools qt6-shadertools-dev qml6-module-quick3d qml6-module-qtquick qml6-module-qtquick-window
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qt6-translations-l10n
  libqt6svg6 fonts-noto-cjk fonts-material-design-icons-iconfont
  qt6-positioning-dev qml6-module-qtpositioning libqt6positioning6-plugins libgeographiclib-dev
  xdg-utils desktop-file-utils
  xvfb xauth libgl1-mesa-dri x11-utils
  "$@"
)

# One query for all: a package that is not installed shows another status, or none.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps.sh: installing ${#missing[@]} missing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
