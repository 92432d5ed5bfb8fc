#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Build times of the project, against their targets.  Prints figures and
# ratios; it asserts nothing.
#
#   bench/build-times.sh [--ui=OFF] [--keep]
#
# 1. cold: what a cold `./dev.sh test` builds (the sanitizer tree and the
#    fuzz tree), from empty build trees and an empty Net-SNMP cache shared
#    by both, and how often Net-SNMP's configure ran (target: at most 240 s
#    on 2 cores for the whole ./dev.sh test, configure once);
# 2. up to date: `cmake --build` of the unchanged sanitizer tree (< 10 s);
# 3. touched: `cmake --build` after touching snmpext/usm_privext.c: the
#    library and what links it (< 60 s).
# The trees live in build/bench/ and are removed at the end unless --keep.
# Setup (packages, the Net-SNMP source) is done first and not timed.
set -euo pipefail
cd "$(dirname "$0")/.."
ui=ON
keep=0
for a in "$@"; do
    case "$a" in
    --ui=*) ui=${a#--ui=} ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--ui=OFF] [--keep]" >&2; exit 2 ;;
    esac
done
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh test >/dev/null
scripts/fetch-netsnmp.sh
b=$PWD/build/bench
rm -rf "$b"
mkdir -p "$b"
[ "$keep" = 1 ] || trap 'rm -rf "$b"' EXIT
export BRENVIK_NETSNMP_CACHE=$b/netsnmp-cache
log=$b/build.log

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "Cold build of the sanitizer and fuzz trees ($jobs cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
t=$(now)
cmake -S . -B "$b/sanitize" -DCMAKE_BUILD_TYPE=Debug -DBRENVIK_SANITIZE=ON -DBRENVIK_TESTS=ON \
    -DBRENVIK_UI="$ui" >>"$log" 2>&1
cmake --build "$b/sanitize" -j"$jobs" >>"$log" 2>&1
sanitize=$(since "$t")
# what scripts/fuzz.sh builds: the fuzz targets
CC=clang CXX=clang++ cmake -S . -B "$b/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_FUZZ=ON \
    -DBRENVIK_TESTS=OFF -DBRENVIK_UI=OFF >>"$log" 2>&1
for target in $(cmake --build "$b/fuzz" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_fuzzer\)$/\1/p'); do
    cmake --build "$b/fuzz" -j"$jobs" --target "$target" >>"$log" 2>&1
done
cold=$(since "$t")
configures=$(grep -c 'netsnmp-build: configuring' "$log" || true)

t=$(now)
cmake --build "$b/sanitize" -j"$jobs" >>"$log" 2>&1
uptodate=$(since "$t")

touch snmpext/usm_privext.c
t=$(now)
cmake --build "$b/sanitize" -j"$jobs" >>"$log" 2>&1
touched=$(since "$t")

printf '%-44s %8.1f s  (target 240 s for all of ./dev.sh test: %s)\n' \
    "cold build, sanitizer + fuzz trees:" "$cold" "$(ratio "$cold" 240)"
printf '%-44s %8.1f s\n' "  of which the sanitizer tree:" "$sanitize"
printf '%-44s %8d    (target 1)\n' "Net-SNMP configure runs:" "$configures"
printf '%-44s %8.1f s  (target 10 s: %s)\n' "up-to-date cmake --build:" "$uptodate" "$(ratio "$uptodate" 10)"
printf '%-44s %8.1f s  (target 60 s: %s)\n' "after touching snmpext/usm_privext.c:" "$touched" "$(ratio "$touched" 60)"
