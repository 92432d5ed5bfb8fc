#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Brenvik's two everyday commands.
#   ./dev.sh run    set up, build whatever is missing, then start the dialog
#   ./dev.sh test   set up, build whatever is missing (with sanitizers), run
#                   a short fuzz pass and all tests
# Setting up installs the Debian packages each needs (with sudo when not
# root) and puts Debian's net-snmp source package in build/netsnmp-source,
# enabling this machine's Debian source entries first if apt cannot reach
# it (scripts/fetch-netsnmp.sh).  Every build tree shares one configured
# Net-SNMP tree in build/netsnmp-cache.
#   BRENVIK_FUZZ_SECONDS   length of the fuzz pass of `test` (default 10)
#   BRENVIK_TEST_JOBS      test programs run at the same time (default 12)
# `test` prints how long each of its steps took ("dev.sh: ... took N s").
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
export BRENVIK_NETSNMP_CACHE="$PWD/build/netsnmp-cache"
# New build trees use Ninja, which keeps both cores busier than make
# across targets; a tree made before keeps the generator it has.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

case "${1:-}" in
run)
    shift
    scripts/install-deps.sh run
    scripts/fetch-netsnmp.sh
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_TESTS=OFF \
        -DBRENVIK_NETSNMP_CACHE="$BRENVIK_NETSNMP_CACHE" >/dev/null
    cmake --build build -j"$jobs"
    exec build/bin/brenvik "$@"
    ;;
test)
    shift
    started=$(date +%s.%N)
    took() { awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
    step() { echo "dev.sh: $1 took $(took) s"; started=$(date +%s.%N); }
    scripts/install-deps.sh test
    scripts/fetch-netsnmp.sh
    step setup
    # One instrumented tree, built with clang, holds the tests and the fuzz
    # targets: the library and our code are compiled once for both.  A tree
    # made before with another compiler is made afresh.  Its debug
    # information is the line tables that the sanitizers' reports need, and
    # lld links it.
    if [ -f build/sanitize/CMakeCache.txt ] &&
        ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' build/sanitize/CMakeCache.txt; then
        rm -rf build/sanitize
    fi
    CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBRENVIK_SANITIZE=ON \
        -DBRENVIK_TESTS=ON -DBRENVIK_FUZZ=ON -DBRENVIK_NETSNMP_CACHE="$BRENVIK_NETSNMP_CACHE" \
        -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld >/dev/null
    cmake --build build/sanitize -j"$jobs"
    step "sanitizer build"
    # The fuzz targets run for a short while alongside the tests, which
    # mostly wait on time-outs.  Each test program runs in a network
    # namespace of its own, so they run side by side too.
    scripts/fuzz.sh --tree build/sanitize "${BRENVIK_FUZZ_SECONDS:-10}" >build/fuzz.log 2>&1 &
    fuzz=$!
    status=0
    ctest --test-dir build/sanitize --output-on-failure -j"${BRENVIK_TEST_JOBS:-12}" "$@" || status=1
    step tests
    wait "$fuzz" || status=1
    cat build/fuzz.log
    step "fuzzing (after the tests)"
    exit "$status"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
