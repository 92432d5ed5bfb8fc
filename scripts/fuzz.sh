#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the fuzz targets with clang in build/fuzz and runs each of them in
# turn, the time given split evenly between them (at least 5 s each).
#   scripts/fuzz.sh [--tree DIR] [SECONDS]   (default 60)
# With --tree, the targets are those of a build tree already configured with
# clang and BRENVIK_FUZZ=ON (./dev.sh test's, build/sanitize), built there if
# they are not up to date; without it, build/fuzz is configured as needed.
# Each target keeps its corpus in build/fuzz/corpus/<target> and starts from
# the seeds in tests/fixtures/fuzz-seeds/<target>, which are only read.  An
# input that crashes, hangs or trips a check goes to build/fuzz/findings/ and
# makes the script exit non-zero once every target has run.
# BRENVIK_NETSNMP_CACHE, when set, names the Net-SNMP source cache to use.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=
if [ "${1:-}" = --tree ]; then
    tree=${2:?--tree needs a build directory}
    shift 2
fi
seconds=${1:-60}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

targets=(snmpv3_receive_fuzzer snmp_response_fuzzer snmpv3_sequence_fuzzer cipher_fuzzer values_fuzzer
         icmp_fuzzer settings_fuzzer targets_fuzzer enterprises_fuzzer output_fuzzer card_fuzzer)
each=$((seconds / ${#targets[@]}))
[ "$each" -lt 5 ] && each=5

if [ -z "$tree" ]; then
    tree=build/fuzz
    cache=()
    [ -n "${BRENVIK_NETSNMP_CACHE:-}" ] && cache=(-DBRENVIK_NETSNMP_CACHE="$BRENVIK_NETSNMP_CACHE")
    CC=clang CXX=clang++ cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cache[@]}" \
        -DBRENVIK_FUZZ=ON -DBRENVIK_TESTS=OFF -DBRENVIK_UI=OFF >/dev/null
fi
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
started=$(now)
cmake --build "$tree" -j"$jobs" --target "${targets[@]}"
echo "fuzz.sh: building took $(since "$started") s"
started=$(now)

# Corpora, findings and logs stay in build/fuzz whichever tree built the
# targets, so that what one run found seeds the next.
mkdir -p build/fuzz/findings
failed=()
for target in "${targets[@]}"; do
    corpus=build/fuzz/corpus/$target
    mkdir -p "$corpus"
    echo "Fuzzing $target for ${each}s"
    # A hang is a finding: no input may keep a target busy for 10 s.
    if ! "$tree"/bin/"$target" -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target-" \
            "$corpus" "tests/fixtures/fuzz-seeds/$target" 2>build/fuzz/"$target".log; then
        tail -n 40 build/fuzz/"$target".log
        failed+=("$target")
    else
        grep -E '^stat::number_of_executed_units|^Done' build/fuzz/"$target".log || true
    fi
done
echo "fuzz.sh: fuzzing took $(since "$started") s"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "Findings from: ${failed[*]} (inputs in build/fuzz/findings/, logs in build/fuzz/<target>.log)" >&2
    exit 1
fi
echo "No findings."
