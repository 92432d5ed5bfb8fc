#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Reading target files: how long brenvik-poll takes to read, check and
# de-duplicate 200,000 and 1,000,000 lines, against what a user would
# otherwise run over such a list (awk keeping each line's first
# appearance; nmap's list scan, which sends nothing, when nmap is
# installed), side by side; prints figures and ratios, asserts nothing.
#
# brenvik-poll is run without --allow-large, so that after reading the
# whole file it stops at the run's size limit (a usage error: nothing is
# sent).  It runs in a network namespace of its own all the same.
#
# Usage: bench/targets.sh [RUNS]      (default 3 runs of each)
# Uses build/release/bin/brenvik-poll, building it when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench   # only what is missing
. bench/common.sh
in_own_network "$@"

runs=${1:-3}
release_poll

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# n distinct addresses from 10.0.0.1 on, one a line.
make_list() {
    awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++)
        printf "10.%d.%d.%d\n", int(i / 65536) % 256, int(i / 256) % 256, i % 256 }' > "$2"
}

# Best wall time in seconds and the peak memory in KiB of a command, over $runs runs.
measure() {
    local best="" mem=0 line wall kib
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>&1 || true
        line=$(tail -1 "$work/time")
        wall=${line% *}
        kib=${line#* }
        if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
        [ "$kib" -gt "$mem" ] && mem=$kib
    done
    echo "$best $mem"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf '%-10s %-34s %9s %10s %8s\n' lines program "wall s" "peak KiB" ratio
for n in 200000 1000000; do
    list="$work/targets-$n"
    make_list "$n" "$list"
    # The figure is only meaningful when the whole file was read.
    said=$("$poll" -c public -f "$list" 2>&1 >/dev/null || true)
    if [[ "$said" != *"$n devices in this run"* ]]; then
        echo "brenvik-poll did not read all $n lines" >&2
        exit 1
    fi
    read -r ours ours_mem < <(measure "$poll" -c public -f "$list")
    printf '%-10s %-34s %9s %10s %8s\n' "$n" "brenvik-poll -f (read, stop)" "$ours" "$ours_mem" 1.00
    read -r awk_s awk_mem < <(measure awk '!seen[$1]++' "$list")
    printf '%-10s %-34s %9s %10s %8s\n' "$n" "awk '!seen[\$1]++'" "$awk_s" "$awk_mem" "$(ratio "$ours" "$awk_s")"
    if command -v nmap >/dev/null; then
        read -r nmap_s nmap_mem < <(measure nmap -sL -n -iL "$list")
        printf '%-10s %-34s %9s %10s %8s\n' "$n" "nmap -sL -n -iL" "$nmap_s" "$nmap_mem" "$(ratio "$ours" "$nmap_s")"
    fi
done
echo "ratio: brenvik-poll's wall time over the other program's (below 1: brenvik-poll is faster)"
