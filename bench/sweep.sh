#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Many devices in one run, against what a user would otherwise run, all in one
# go; prints figures and ratios, asserts nothing.
#
#  1. 254 devices over SNMPv3 SHA/AES (one snmpd listening on 127.1.0.1-254,
#     one engine ID): brenvik-poll 127.1.0.0/24, echo included, against
#     `xargs -P 64 snmpget`.
#  2. The same 254 devices over SNMPv2c: brenvik-poll, echo included, against
#     braa (no echo).
#  3. 4,096 addresses where nothing answers (127.2.0.0-127.2.15.255, nothing
#     listens there).  On the host every 127/8 address answers echoes, so this
#     runs in a network namespace of its own with echo replies switched off
#     there (nothing outside the namespace is touched); the GETs to its closed
#     port draw ICMP port-unreachable errors, which do not end a wait.  Run
#     with --concurrency 4096 (the default 256 would take 16 rounds of 9 s).
#     Also once on the host loopback with --no-ping.
#
# Usage: bench/sweep.sh [RUNS]      (default 5 runs of each, after 1 warm-up)
# Needs root (snmpd on port 161, the namespace) and scripts/install-deps.sh bench.
# Uses build/release/bin/brenvik-poll, building it when it is missing.
# Wall and CPU (user + system, children included) and peak memory come from
# GNU time.  Traffic stays on 127.0.0.0/8 and inside the namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
# The configured Net-SNMP tree that dev.sh's build trees share.
export BRENVIK_NETSNMP_CACHE=${BRENVIK_NETSNMP_CACHE:-$PWD/build/netsnmp-cache}

runs=${1:-5}
poll=${BRENVIK_POLL:-build/release/bin/brenvik-poll}
if [ ! -x "$poll" ]; then
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_TESTS=OFF -DBRENVIK_UI=OFF >/dev/null
    cmake --build build/release --target brenvik-poll -j2
fi
poll=$(realpath "$poll")
command -v braa >/dev/null || { echo "braa is missing: scripts/install-deps.sh bench" >&2; exit 1; }

. bench/agent.sh

cat >"$work/snmpd.conf" <<EOF
rocommunity public 127.0.0.0/8
sysDescr Brenvik benchmark agent
engineID brenvik-bench
createUser shaaes SHA "shapassphrase" AES "aespassphrase"
rouser shaaes priv
EOF
listen=()
for i in $(seq 1 254); do listen+=("udp:127.1.0.$i:161"); done
start_snmpd "${listen[@]}"

v3=(-v 3 -u shaaes -a SHA1 -A shapassphrase -x AES -X aespassphrase)
snmpget_v3="snmpget -v3 -l authPriv -u shaaes -a SHA -A shapassphrase -x AES -X aespassphrase -r0 -t3 -On"

# measure NAME RUNS COMMAND...: mean wall s, mean CPU s, largest peak RSS KB,
# and the devices answered in the last run (lines holding the sysDescr).
measure() {
    local name=$1 n=$2
    shift 2
    local walls=() cpus=() rss=0 answered=0
    for r in $(seq 0 "$n"); do
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true
        # the last line: GNU time puts a note about a non-zero exit before it
        read -r wall user sys maxrss < <(tail -n 1 "$work/time")
        answered=$(grep -c "Brenvik benchmark agent" "$work/out" || true)
        [ "$r" = 0 ] && [ "$n" -gt 0 ] && continue   # warm-up
        walls+=("$wall")
        cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')")
        [ "$maxrss" -gt "$rss" ] && rss=$maxrss
    done
    local wall cpu
    wall=$(printf '%s\n' "${walls[@]}" | awk '{s+=$1} END {printf "%.3f", s/NR}')
    cpu=$(printf '%s\n' "${cpus[@]}" | awk '{s+=$1} END {printf "%.3f", s/NR}')
    printf '%-44s wall %7.3f s  cpu %7.3f s  peak %7.1f MB  answered %s\n' \
        "$name" "$wall" "$cpu" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" "$answered"
    eval "${name%% *}_wall=$wall; ${name%% *}_cpu=$cpu"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

echo "== 254 devices, SNMPv3 SHA/AES ($runs runs each)"
measure "brenvik_v3 brenvik-poll 127.1.0.0/24" "$runs" "$poll" "${v3[@]}" 127.1.0.0/24
measure "snmpget_v3 xargs -P 64 snmpget" "$runs" env SNMP_PERSISTENT_DIR="$work/snmpget" sh -c \
    "seq 1 254 | xargs -P 64 -I{} $snmpget_v3 127.1.0.{} 1.3.6.1.2.1.1.1.0"
echo "ratio (brenvik / snmpget): wall $(ratio "$brenvik_v3_wall" "$snmpget_v3_wall")," \
     "cpu $(ratio "$brenvik_v3_cpu" "$snmpget_v3_cpu")   (targets: <= 0.5 s wall and cpu)"

echo "== 254 devices, SNMPv2c ($runs runs each)"
measure "brenvik_v2c brenvik-poll 127.1.0.0/24 (echo)" "$runs" "$poll" -v 2c -c public 127.1.0.0/24
measure "braa_v2c braa 127.1.0.1-127.1.0.254" "$runs" braa public@127.1.0.1-127.1.0.254:.1.3.6.1.2.1.1.1.0
echo "ratio (brenvik / braa): wall $(ratio "$brenvik_v2c_wall" "$braa_v2c_wall")," \
     "cpu $(ratio "$brenvik_v2c_cpu" "$braa_v2c_cpu")   (target: wall <= 2x braa)"

echo "== 4,096 silent addresses (1 run each)"
cat >"$work/netns.sh" <<EOF
set -e
ip link set lo up
echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all
exec "$poll" --concurrency 4096 -c public 127.2.0.0-127.2.15.255
EOF
measure "silent_echo in a namespace, echo, --concurrency 4096" 0 unshare -n sh "$work/netns.sh"
echo "   devices listed: $(wc -l <"$work/out"), echoes answered: $(grep -c 'echo=yes' "$work/out" || true)"
measure "silent_noping host loopback, --no-ping, --concurrency 4096" 0 \
    "$poll" --no-ping --concurrency 4096 -c public 127.2.0.0-127.2.15.255
echo "   devices listed: $(wc -l <"$work/out")   (targets: <= 15 s, peak < 100 MB)"
