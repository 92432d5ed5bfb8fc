#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Sourced by the benchmarks, from the repository's top folder.
#
#   in_own_network "$@"   runs the benchmark again in a network namespace of
#                         its own (loopback up), so its agents and traffic
#                         stay there
#   release_poll          sets $poll: the release build's brenvik-poll (or
#                         BRENVIK_POLL), built when it is missing
export BRENVIK_NETSNMP_CACHE=${BRENVIK_NETSNMP_CACHE:-$PWD/build/netsnmp-cache}

in_own_network() {
    if [ -z "${BRENVIK_BENCH_IN_NAMESPACE:-}" ]; then
        export BRENVIK_BENCH_IN_NAMESPACE=1
        exec unshare -n "$0" "$@"
    fi
    ip link set lo up
}

release_poll() {
    poll=${BRENVIK_POLL:-build/release/bin/brenvik-poll}
    if [ ! -x "$poll" ]; then
        cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_TESTS=OFF -DBRENVIK_UI=OFF >/dev/null
        cmake --build build/release --target brenvik-poll -j2
    fi
    poll=$(realpath "$poll")
}
