#!/usr/bin/env bash
# Brenvik's two everyday commands.
#   ./dev.sh run    build whatever is missing, then start the dialog
#   ./dev.sh test   build whatever is missing (with sanitizers), then run all tests
# Each installs the Debian packages it needs first (with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
run)
    shift
    scripts/install-deps.sh run
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_TESTS=OFF >/dev/null
    cmake --build build -j"$jobs"
    exec build/bin/brenvik "$@"
    ;;
test)
    shift
    scripts/install-deps.sh test
    cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBRENVIK_SANITIZE=ON -DBRENVIK_TESTS=ON >/dev/null
    cmake --build build/sanitize -j"$jobs"
    # The SNMPv3 receive-path fuzz target (clang, build/fuzz), for a short run.
    scripts/fuzz.sh 60
    # The tests share loopback addresses and ports, so they run one at a time.
    ctest --test-dir build/sanitize --output-on-failure "$@"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
