#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# How long `./dev.sh test` takes from a clean clone (cold) and run again at
# once in the same clone (warm), and each of its parts: setup (packages,
# the Net-SNMP source), Net-SNMP's configure, the library, our code with
# the fuzz targets (one tree holds both), what the fuzz script still had
# to build, the fuzz run and each test program.  Prints figures and
# ratios against the targets (cold 240 s, warm 120 s); it asserts nothing.
#
#   bench/build-times.sh [--keep]      (root, as ./dev.sh test)
#
# The clone is made from this checkout's HEAD (uncommitted changes are not
# in it) in build/bench/clone and removed at the end unless --keep.  It uses
# no build cache from outside itself: BRENVIK_NETSNMP_SOURCE and
# BRENVIK_NETSNMP_CACHE are cleared, so the Net-SNMP source is fetched
# again (part of setup) and configured once.  The tests and the fuzz pass run
# side by side, so the parts add up to more than the whole.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
for a in "$@"; do
    case "$a" in
    --keep) keep=1 ;;
    *) echo "usage: $0 [--keep]" >&2; exit 2 ;;
    esac
done

b=$PWD/build/bench
rm -rf "$b"
mkdir -p "$b"
[ "$keep" = 1 ] || trap 'rm -rf "$b"' EXIT
git clone -q "$PWD" "$b/clone"
git -C "$b/clone" checkout -q "$(git rev-parse HEAD)"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# One ./dev.sh test in the clone, its output in $b/NAME.log; prints the
# wall time.
run() {
    local t status=0
    t=$(now)
    (cd "$b/clone" && env -u BRENVIK_NETSNMP_SOURCE -u BRENVIK_NETSNMP_CACHE -u CMAKE_GENERATOR ./dev.sh test) >"$b/$1.log" 2>&1 ||
        status=$?
    since "$t"
    if [ "$status" != 0 ]; then
        echo "./dev.sh test ($1) failed with status $status; see $b/$1.log (--keep keeps it)" >&2
    fi
}

# The seconds a part took, from the lines that dev.sh, the library build,
# fuzz.sh and ctest print; "-" when the run did not do it.
part() {
    local log=$b/$1.log
    case "$2" in
    setup)      sed -n 's/^dev.sh: setup took \([0-9.]*\) s$/\1/p' "$log" ;;
    configure)  sed -n 's/.*netsnmp-build: configure took \([0-9.]*\) s$/\1/p' "$log" ;;
    library)    sed -n 's/.*netsnmp-build: library ([a-z+]*) took \([0-9.]*\) s$/\1/p' "$log" ;;
    sanitizer)  sed -n 's/^dev.sh: sanitizer build took \([0-9.]*\) s$/\1/p' "$log" ;;
    fuzzbuild)  sed -n 's/^fuzz.sh: building took \([0-9.]*\) s$/\1/p' "$log" ;;
    fuzzrun)    sed -n 's/^fuzz.sh: fuzzing took \([0-9.]*\) s$/\1/p' "$log" ;;
    tests)      sed -n 's/^dev.sh: tests took \([0-9.]*\) s$/\1/p' "$log" ;;
    test:*)     sed -n "s/.*Test *#[0-9]*: ${2#test:} \.*.* \([0-9.]*\) sec\$/\1/p" "$log" ;;
    esac | tail -n 1 | grep . || echo -
}
minus() { awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { if (a == "-") print "-"; else printf "%.1f", a - (b == "-" ? 0 : b) - (c == "-" ? 0 : c) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "./dev.sh test from a clean clone of $(git rev-parse --short HEAD) ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
cold=$(run cold)
warm=$(run warm)

row() { printf '  %-34s %9s %9s\n' "$1" "$2" "$3"; }
row "" "cold s" "warm s"
row "setup (packages, Net-SNMP source)" "$(part cold setup)" "$(part warm setup)"
row "Net-SNMP configure" "$(part cold configure)" "$(part warm configure)"
row "Net-SNMP library (clang, ASan)" "$(part cold library)" "$(part warm library)"
ours() { minus "$(part "$1" sanitizer)" "$(part "$1" configure)" "$(part "$1" library)"; }
row "our code and the fuzz targets" "$(ours cold)" "$(ours warm)"
row "fuzz build (after the test tree)" "$(part cold fuzzbuild)" "$(part warm fuzzbuild)"
row "fuzz run" "$(part cold fuzzrun)" "$(part warm fuzzrun)"
row "tests, side by side" "$(part cold tests)" "$(part warm tests)"
for t in $(sed -n 's/.*Test *#[0-9]*: \([A-Za-z0-9_]*\) \.*.*/\1/p' "$b/cold.log" | sort -u); do
    row "  $t" "$(part cold "test:$t")" "$(part warm "test:$t")"
done
printf '%-44s %8.1f s  (target 240 s: %s)\n' "cold ./dev.sh test, clean clone:" "$cold" "$(ratio "$cold" 240)"
printf '%-44s %8.1f s  (target 120 s: %s)\n' "warm ./dev.sh test, run again:" "$warm" "$(ratio "$warm" 120)"
printf '%-44s %8d    (target 1)\n' "Net-SNMP configure runs:" "$(grep -c 'netsnmp-build: configuring' "$b/cold.log" "$b/warm.log" | awk -F: '{ n += $2 } END { print n }')"
