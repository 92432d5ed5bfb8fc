#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Sourced by the benchmarks: a work directory and the snmpd they run, both
# gone when the benchmark ends.
#
#   start_snmpd [LISTEN ...]   starts snmpd on $work/snmpd.conf (written by
#                              the caller) and waits until it listens
work=$(mktemp -d)
agent_pid=
cleanup() {
    if [ -n "$agent_pid" ]; then
        kill "$agent_pid" 2>/dev/null || true
        wait "$agent_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

start_snmpd() {
    SNMP_PERSISTENT_DIR="$work/agent" SNMPCONFPATH="$work" \
        /usr/sbin/snmpd -f -C -c "$work/snmpd.conf" -Lo -M "$work" -m "" "$@" >"$work/snmpd.log" 2>&1 &
    agent_pid=$!
    for _ in $(seq 100); do
        grep -q "NET-SNMP version" "$work/snmpd.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "NET-SNMP version" "$work/snmpd.log" ||
        { echo "snmpd did not start:" >&2; cat "$work/snmpd.log" >&2; exit 1; }
    # snmpget keeps its SNMPv3 engine state here instead of the system's directory.
    mkdir -p "$work/snmpget"
}
