#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# What the device card costs a sweep: 254 devices over SNMPv3 SHA/AES at the
# default rate, with and without --card, side by side in one run, beside
# `xargs -P 64 snmpget` asking for the same six scalars.  Prints figures
# and ratios, asserts nothing.  The packets the agent received are counted
# by the agent itself (its snmpInPkts, read before and after each run), so
# that "one request per device" is counted on the wire.  Everything runs in
# a network namespace of its own (the script enters one).
#
# Usage: bench/card.sh [RUNS]      (default 5 runs of each, after 1 warm-up)
# Needs root (the namespace, snmpd on port 161).
# Uses build/release/bin/brenvik-poll, building it when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench   # only what is missing
. bench/common.sh
in_own_network "$@"

runs=${1:-5}
release_poll

. bench/agent.sh

cat >"$work/snmpd.conf" <<CONF
rocommunity public 127.0.0.0/8
sysDescr Brenvik benchmark agent
sysName bench-agent
sysContact bench@example.net
sysLocation Bench
engineID brenvik-bench
createUser shaaes SHA "shapassphrase" AES "aespassphrase"
rouser shaaes priv
CONF
start_snmpd udp:0.0.0.0:161

# The packets the agent has received so far, the reading's own included.
in_packets() {
    snmpget -v2c -c public -r0 -t3 -Oqv 127.0.0.1 1.3.6.1.2.1.11.1.0
}

# measure NAME RUNS COMMAND...: mean wall s, mean CPU s, largest peak RSS KB,
# the devices answered and the packets the agent received per run.
measure() {
    local name=$1 n=$2
    shift 2
    local walls=() cpus=() rss=0 before after packets=0
    for r in $(seq 0 "$n"); do
        before=$(in_packets)
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true
        after=$(in_packets)
        read -r wall user sys maxrss < <(tail -n 1 "$work/time")
        packets=$((after - before - 1))
        [ "$r" = 0 ] && [ "$n" -gt 0 ] && continue   # warm-up
        walls+=("$wall")
        cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')")
        [ "$maxrss" -gt "$rss" ] && rss=$maxrss
    done
    local wall cpu
    wall=$(printf '%s\n' "${walls[@]}" | awk '{s+=$1} END {printf "%.3f", s/NR}')
    cpu=$(printf '%s\n' "${cpus[@]}" | awk '{s+=$1} END {printf "%.3f", s/NR}')
    printf '%-44s wall %7.3f s  cpu %6.3f s  peak %6.1f MB  answered %3s  packets in %4s (%s a device)\n' \
        "$name" "$wall" "$cpu" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" \
        "$(grep -c "Brenvik benchmark agent" "$work/out" || true)" "$packets" \
        "$(awk -v p="$packets" 'BEGIN {printf "%.2f", p / 254}')"
    eval "${name%% *}_wall=$wall; ${name%% *}_cpu=$cpu"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}'; }

v3=(-v 3 -u shaaes -a SHA1 -A shapassphrase -x AES -X aespassphrase)
scalars="1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.1.2.0 1.3.6.1.2.1.1.3.0 1.3.6.1.2.1.1.4.0 1.3.6.1.2.1.1.5.0 1.3.6.1.2.1.1.6.0"
snmpget_v3="snmpget -v3 -l authPriv -u shaaes -a SHA -A shapassphrase -x AES -X aespassphrase -r0 -t3 -On"

echo "== 254 devices (127.1.0.0/24), SNMPv3 SHA/AES, default rate ($runs runs each, one warm-up)"
measure "plain brenvik-poll 127.1.0.0/24" "$runs" "$poll" "${v3[@]}" 127.1.0.0/24
measure "card brenvik-poll --card 127.1.0.0/24" "$runs" "$poll" --card "${v3[@]}" 127.1.0.0/24
measure "cardjson brenvik-poll --card --format json" "$runs" "$poll" --card --format json "${v3[@]}" 127.1.0.0/24
measure "snmpget xargs -P 64 snmpget (six scalars)" "$runs" env SNMP_PERSISTENT_DIR="$work/snmpget" sh -c \
    "seq 1 254 | xargs -P 64 -I{} $snmpget_v3 127.1.0.{} $scalars"
echo "   ratio (--card / plain): wall $(ratio "$card_wall" "$plain_wall"), cpu $(ratio "$card_cpu" "$plain_cpu")" \
     "   (target: wall <= 1.10)"
echo "   ratio (--card / snmpget): wall $(ratio "$card_wall" "$snmpget_wall"), cpu $(ratio "$card_cpu" "$snmpget_cpu")"
echo "   (packets in: the agent's snmpInPkts; an SNMPv3 device costs its engine discovery and its one GET)"
