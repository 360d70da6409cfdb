#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel inside a private
# D-Bus session with an unlocked keyring and an Xvfb display.
#   scripts/test.sh             the normal build and every test
#   scripts/test.sh --sanitize  an ASan + UBSan build with clang: every test that needs no
#                               display, and each fuzz target for a few seconds
#   scripts/test.sh --busy      the tests beside a CPU load of twice the cores (stress-ng),
#                               as on a shared runner or a laptop busy with other builds;
#                               with --sanitize too, the sanitizer run beside that load
set -euo pipefail
cd "$(dirname "$0")/.."

preset=dev
busy=""
for arg in "$@"; do
  case "$arg" in
    --sanitize) preset=asan ;;
    --busy) busy=1 ;;
    *) echo "test.sh: unknown option $arg (known: --sanitize, --busy)" >&2; exit 2 ;;
  esac
done
if [ "$preset" = asan ]; then
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

if [ -n "$busy" ]; then
  bash scripts/deps.sh stress-ng
else
  bash scripts/deps.sh
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -- -j"$(nproc)"
# Every QML module through qmllint: a warning fails the run.
if ninja -C "build/$preset" -t targets all | grep -q '^all_qmllint:'; then
  cmake --build --preset "$preset" --target all_qmllint
fi

if [ -n "$busy" ]; then
  # The load starts once the build is done and ends with the tests: its own process,
  # which stops its workers, is ended by its id.
  workers=$((2 * $(nproc)))
  stress-ng --cpu "$workers" --timeout 3h --quiet &
  load=$!
  trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT
  echo "test.sh: running the tests beside a CPU load of $workers workers (stress-ng)"
fi
bash scripts/session.sh ctest --preset "$preset" -j"$(nproc)"
