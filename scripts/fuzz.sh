#!/usr/bin/env bash
# Builds the receive-path fuzz target with clang in build/fuzz and runs it.
#   scripts/fuzz.sh [SECONDS]   (default 60; ./dev.sh test runs it for 60)
# New inputs go to build/fuzz/corpus, a crashing input to build/fuzz/crash-*;
# the seeds in tests/fixtures/fuzz-seeds are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRENVIK_FUZZ=ON -DBRENVIK_TESTS=OFF -DBRENVIK_UI=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" --target snmpv3_receive_fuzzer
mkdir -p build/fuzz/corpus
echo "Fuzzing the SNMPv3 receive path for ${seconds}s"
build/fuzz/bin/snmpv3_receive_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fixtures/fuzz-seeds
