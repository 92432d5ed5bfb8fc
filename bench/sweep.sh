#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Many devices in one run, against what a user would otherwise run, side by
# side in one go; prints figures and ratios, asserts nothing.  Everything
# runs in a network namespace of its own (the script enters one), so the
# agents and the traffic stay there.
#
#  1. A silent /16: 65,534 addresses routed into a link where nothing
#     answers (a veth whose far end has no address; the next hop is a
#     permanent neighbour entry, so no ARP either).  brenvik-poll with no
#     rate limit, then at the default rate, against the floor of its
#     packets at that rate: the last of them is the last device's GET,
#     sent 6 s into that device's 9 s (3 echoes waiting 1, 2 and 3 s, one
#     GET waiting 3 s), so the run cannot end before 3 s after it.
#  2. 4,094 answering loopback devices (127.5.0.0/20, one snmpd listening on
#     all of them), at the default rate: SNMPv2c with echoes against braa -2
#     (no echoes), and SNMPv3 SHA/AES against our own SNMPv2c figure (the
#     three take turns, run after run, so that a slow spell of the machine
#     weighs on all three alike), also at --concurrency 4096; then both with
#     no rate limit.  The answers and the echoes are counted, and for the
#     runs with no rate limit the UDP datagrams the namespace dropped for a
#     full receive buffer.  Two more
#     SNMPv3 users take the same turns and show where SNMPv3's cost goes:
#     one with neither authentication nor privacy (what the discovery
#     exchange and the security model cost alone), one with SHA only.
#  3. 254 devices over SNMPv3 SHA/AES at the default rate against
#     `xargs -P 64 snmpget`.
#
# Usage: bench/sweep.sh [RUNS]      (default 5 runs of each, after 1 warm-up)
# Needs root (the namespace, snmpd on port 161); installs what it runs with
# scripts/install-deps.sh bench.
# Uses build/release/bin/brenvik-poll, building it when it is missing.
# Wall and CPU (user + system, children included) and peak memory come from
# bench/timed.py (GNU time for the peak, the kernel's microsecond account for
# the CPU time).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench   # only what is missing
. bench/common.sh
in_own_network "$@"

runs=${1:-5}
release_poll
command -v braa >/dev/null || { echo "braa is missing: scripts/install-deps.sh bench" >&2; exit 1; }
default_rate=$("$poll" --help 2>&1 | sed -n 's/.*(default \([0-9]*\), about.*/\1/p' | head -n 1)

. bench/agent.sh

# The median of its arguments, to three decimals.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

# side_by_side RUNS LABEL...: the commands of the labels (each label's
# command in the array cmd_<first word of the label>) run in turn, one
# round after another (with RUNS above 0 the first round is a warm-up), so
# that a slow spell of the machine falls on all of them alike.  Each prints
# its median wall and CPU seconds, its largest peak memory, and what its
# last run answered (lines holding the sysDescr) and echoed; its output
# stays in $work/out.<first word>.
side_by_side() {
    local n=$1
    shift
    local label key r wall cpu maxrss answered
    declare -A turn_walls turn_cpus turn_rss
    for r in $(seq 0 "$n"); do
        for label in "$@"; do
            key=${label%% *}
            local -n cmd="cmd_$key"
            bench/timed.py "$work/time" "${cmd[@]}" >"$work/out.$key" 2>"$work/err" || true
            unset -n cmd
            read -r wall cpu maxrss <"$work/time"
            [ "$r" = 0 ] && [ "$n" -gt 0 ] && continue   # warm-up
            turn_walls[$key]+=" $wall"
            turn_cpus[$key]+=" $cpu"
            [ "$maxrss" -gt "${turn_rss[$key]:-0}" ] && turn_rss[$key]=$maxrss
        done
    done
    for label in "$@"; do
        key=${label%% *}
        # shellcheck disable=SC2086
        wall=$(median ${turn_walls[$key]})
        # shellcheck disable=SC2086
        cpu=$(median ${turn_cpus[$key]})
        answered=$(grep -c "Brenvik benchmark agent" "$work/out.$key" || true)
        printf '%-52s wall %8.3f s  cpu %7.3f s  peak %7.1f MB  answered %s  echoes %s\n' \
            "$label" "$wall" "$cpu" "$(awk -v k="${turn_rss[$key]}" 'BEGIN {print k / 1024}')" \
            "$answered" "$(grep -c "echo=yes" "$work/out.$key" || true)"
        eval "${key}_wall=$wall; ${key}_cpu=$cpu; ${key}_rss=${turn_rss[$key]}; ${key}_turns='${turn_cpus[$key]}'"
        eval "${key}_answered=$answered"
    done
}

# turn_ratios A B: A's CPU time over B's, turn by turn (in each turn the two
# ran one after the other, so a slow spell of the machine weighs on both):
# the lowest, the median and the highest, to set beside the ratio of the
# medians.
turn_ratios() {
    local -n over="$1_turns" under="$2_turns"
    awk -v a="$over" -v b="$under" 'BEGIN {
        n = split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= n; i++) r[i] = y[i] > 0 ? x[i] / y[i] : 0
        for (i = 2; i <= n; i++)
            for (j = i; j > 1 && r[j - 1] > r[j]; j--) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
        m = n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
        printf "%.2f to %.2f (median %.2f)", r[1], r[n], m
    }'
}

# measure LABEL RUNS COMMAND...: one command alone, as side_by_side runs it.
measure() {
    local label=$1 n=$2
    shift 2
    declare -ga "cmd_${label%% *}"
    # side_by_side reads the array by name.
    local -n measured="cmd_${label%% *}"
    # shellcheck disable=SC2034
    measured=("$@")
    unset -n measured
    side_by_side "$n" "$label"
}

echo "== 1. a silent /16 (65,534 addresses), no rate limit and the default rate ($default_rate packets/s)"
ip link add brb0 type veth peer name brb1
ip link set brb1 up
ip link set brb0 up
ip addr add 10.200.0.1/30 dev brb0
ip neigh replace 10.200.0.2 lladdr 02:00:00:00:20:02 dev brb0 nud permanent
ip route add 10.201.0.0/16 via 10.200.0.2 dev brb0
measure "silent_free --rate 0" 0 "$poll" --rate 0 -c public 10.201.0.0/16
echo "   devices listed: $(wc -l <"$work/out.silent_free")   (targets: <= 15 s wall, <= 100 MB peak; floor: one device's 9 s of time-outs)"
measure "silent_paced default rate" 0 "$poll" -c public 10.201.0.0/16
# Four packets a silent device.  At best the last one sent is the last
# device's GET, 6 s (1 + 2 + 3) into that device's 9 s, which end 3 s
# later; no run is shorter than one device's 9 s.
floor=$(awk -v r="$default_rate" 'BEGIN {p = 65534 * 4 / r - 6; printf "%.1f", (p > 0 ? p : 0) + 9}')
echo "   floor: the last device's 9 s, begun as late as its packets at that rate allow: $floor s;" \
     "ratio $(ratio "$silent_paced_wall" "$floor")   (target: <= 1.1)"

echo "== 2. 4,094 answering loopback devices ($runs runs each)"
cat >"$work/snmpd.conf" <<EOF
rocommunity public 127.0.0.0/8
sysDescr Brenvik benchmark agent
engineID brenvik-bench
createUser shaaes SHA "shapassphrase" AES "aespassphrase"
rouser shaaes priv
createUser plain
rouser plain noauth
createUser shaonly SHA "shapassphrase"
rouser shaonly auth
EOF
start_snmpd udp:0.0.0.0:161
v3=(-v 3 -u shaaes -a SHA1 -A shapassphrase -x AES -X aespassphrase)
# Our SNMPv2c, braa and our SNMPv3 take turns, run after run (side_by_side
# reads these arrays by name).
# shellcheck disable=SC2034
cmd_many_v2c=("$poll" -c public 127.5.0.0/20)
# shellcheck disable=SC2034
cmd_many_braa=(braa -2 public@127.5.0.1-127.5.15.254:.1.3.6.1.2.1.1.1.0)
# shellcheck disable=SC2034
cmd_many_v3=("$poll" "${v3[@]}" 127.5.0.0/20)
# shellcheck disable=SC2034
cmd_many_v3none=("$poll" -v 3 -u plain -l noAuthNoPriv 127.5.0.0/20)
# shellcheck disable=SC2034
cmd_many_v3auth=("$poll" -v 3 -u shaonly -l authNoPriv -a SHA1 -A shapassphrase 127.5.0.0/20)
side_by_side "$runs" "many_v2c brenvik-poll -v 2c 127.5.0.0/20 (echo)" \
    "many_braa braa -2 127.5.0.1-127.5.15.254" "many_v3 brenvik-poll SHA/AES 127.5.0.0/20 (echo)" \
    "many_v3none brenvik-poll v3 noAuthNoPriv (echo)" "many_v3auth brenvik-poll v3 SHA, no privacy (echo)"
echo "   ratio (brenvik v2c / braa): cpu $(ratio "$many_v2c_cpu" "$many_braa_cpu"), wall" \
     "$(ratio "$many_v2c_wall" "$many_braa_wall")   (target: cpu <= 1)"
echo "   ratio (brenvik v3 / brenvik v2c): cpu $(ratio "$many_v3_cpu" "$many_v2c_cpu")   (target: <= 2)"
echo "   turn by turn: v2c / braa $(turn_ratios many_v2c many_braa), v3 / v2c $(turn_ratios many_v3 many_v2c)"
echo "   where SNMPv3's cost goes, cpu against brenvik v2c: noAuthNoPriv (the discovery exchange" \
     "and the security model) $(ratio "$many_v3none_cpu" "$many_v2c_cpu"), SHA only" \
     "$(ratio "$many_v3auth_cpu" "$many_v2c_cpu"), SHA/AES $(ratio "$many_v3_cpu" "$many_v2c_cpu")"
measure "many_c4096 brenvik-poll -v 2c, --concurrency 4096" 0 \
    "$poll" --concurrency 4096 -c public 127.5.0.0/20
# UDP datagrams this namespace dropped so far for a full receive buffer
# (the agent's or the poll's).
udp_drops() { awk '$1 == "Udp:" { if (!n) { for (i = 2; i <= NF; i++) if ($i == "RcvbufErrors") n = i } else print $n }' /proc/net/snmp; }
drops=$(udp_drops)
measure "many_free brenvik-poll -v 2c, --rate 0" 0 "$poll" --rate 0 -c public 127.5.0.0/20
free_drops=$(($(udp_drops) - drops))
drops=$(udp_drops)
measure "many_v3free brenvik-poll SHA/AES, --rate 0" 0 "$poll" --rate 0 "${v3[@]}" 127.5.0.0/20
v3free_drops=$(($(udp_drops) - drops))
echo "   answered of the 4,094 (each one's last run): at the default rate v2c $many_v2c_answered," \
     "braa $many_braa_answered, SHA/AES $many_v3_answered, noAuthNoPriv $many_v3none_answered," \
     "SHA only $many_v3auth_answered, --concurrency 4096 $many_c4096_answered;" \
     "with no rate limit v2c $many_free_answered, SHA/AES $many_v3free_answered"
echo "   UDP datagrams dropped for a full receive buffer with no rate limit: v2c $free_drops, SHA/AES $v3free_drops"

echo "== 3. 254 devices, SNMPv3 SHA/AES, default rate ($runs runs each)"
snmpget_v3="snmpget -v3 -l authPriv -u shaaes -a SHA -A shapassphrase -x AES -X aespassphrase -r0 -t3 -On"
measure "few_v3 brenvik-poll 127.1.0.0/24" "$runs" "$poll" "${v3[@]}" 127.1.0.0/24
measure "few_snmpget xargs -P 64 snmpget" "$runs" env SNMP_PERSISTENT_DIR="$work/snmpget" sh -c \
    "seq 1 254 | xargs -P 64 -I{} $snmpget_v3 127.1.0.{} 1.3.6.1.2.1.1.1.0"
echo "   ratio (brenvik / snmpget): wall $(ratio "$few_v3_wall" "$few_snmpget_wall")," \
     "cpu $(ratio "$few_v3_cpu" "$few_snmpget_cpu")   (target: wall <= 0.15)"
