#!/usr/bin/env bash
# Runs the benchmarks from an existing build (preset dev, build/dev); builds nothing.
#   bench/run.sh            the review frame of the model before the SUV and of the
#                           generated model now, side by side
# Build first: cmake --preset dev && cmake --build --preset dev
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/dev/bin
for file in "$bin/bench_carframe" "$bin/models/solvane8.glb"; do
  if [ ! -e "$file" ]; then
    echo "missing $file: build the dev preset first" >&2
    exit 1
  fi
done

echo "machine: $(nproc) cores, $(uname -m)"
bash scripts/session.sh "$bin/bench_carframe" bench/fixtures/solvane8-before.glb "$bin/models/solvane8.glb" "$@"
