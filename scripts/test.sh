#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel inside a private
# D-Bus session with an unlocked keyring and an Xvfb display.
#   scripts/test.sh             the normal build and every test
#   scripts/test.sh --sanitize  an ASan + UBSan build with clang: every test that needs no
#                               display, and each fuzz target for a few seconds
set -euo pipefail
cd "$(dirname "$0")/.."

preset=dev
if [ "${1:-}" = "--sanitize" ]; then
  preset=asan
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

bash scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -- -j"$(nproc)"
# Every QML module through qmllint: a warning fails the run.
if ninja -C "build/$preset" -t targets all | grep -q '^all_qmllint:'; then
  cmake --build --preset "$preset" --target all_qmllint
fi
bash scripts/session.sh ctest --preset "$preset" -j"$(nproc)"
