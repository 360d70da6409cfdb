#!/usr/bin/env bash
# Runs the benchmarks and prints their figures (they are not tests and judge nothing).
# Builds first; runs inside a private session bus, keyring and Xvfb display like the tests.
#   bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -- -j"$(nproc)"
echo "machine: $(nproc) cores, $(uname -m), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== the app's window beside a bare Qt Quick window"
bash scripts/session.sh build/dev/bin/bench-shell
echo "== one status refresh beside a bare GET of the same answer"
bash scripts/session.sh build/dev/bin/bench-refresh
echo "== the review frame of the model before the SUV beside the generated model"
bash scripts/session.sh build/dev/bin/bench-carframe bench/carframe/solvane8-before.glb \
  build/dev/bin/models/solvane8.glb "${TOVREN_BENCH_FRAME_ROUNDS:-10}"
echo "== the home page beside its car showcase alone"
bash scripts/session.sh build/dev/bin/bench-home
echo "== the home page's 3D car beside a bare View3D window"
bash scripts/session.sh build/dev/bin/bench-scene
echo "== the widget car picture beside the review frame, the home page's car while pictures are made, the cabin"
for part in picture home cabin; do
  bash scripts/session.sh build/dev/bin/bench-widgetpicture "$part" build/dev/bin/models/solvane8.glb
done
echo "== the still window: frames and CPU of the home page, a sub-page over it, and at rest; opening the detail page"
bash scripts/session.sh build/dev/bin/bench-still
echo "== the location page's map beside a bare window of its tiles, its memory after a pan, the trip sheet"
bash scripts/session.sh build/dev/bin/bench-location
echo "== the settings page beside the profile page, its sheets, a drag beside scrolling the page"
bash scripts/session.sh build/dev/bin/bench-settings
echo "== an intent run by the app's program beside a bare Qt program and a program of the intents alone"
bash scripts/session.sh build/dev/bin/bench-intents
echo "== the widget program beside a bare Qt Quick window: --render, reload to frame, a spinning activity, memory, idle"
bash scripts/session.sh build/dev/bin/bench-widgets
