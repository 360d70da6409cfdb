#!/usr/bin/env bash
# Runs the benchmarks and prints their figures (they are not tests and judge nothing).
# Builds first; runs inside a private session bus, keyring and Xvfb display like the tests.
#   bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -- -j"$(nproc)"
echo "== the app's window beside a bare Qt Quick window"
bash scripts/session.sh build/dev/bin/bench-shell
echo "== the home page's 3D car beside a bare View3D window"
bash scripts/session.sh build/dev/bin/bench-scene
