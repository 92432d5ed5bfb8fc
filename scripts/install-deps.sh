#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Install the Debian packages that building, running and testing need.
# Usage: install-deps.sh [build|run|test|bench|package]
#   (default: test; bench adds the benchmarks' tools, package what checks the
#   Debian packages: lintian and the validators)
# Only missing packages are installed; sudo is used when not running as root.
# When another apt or dpkg holds its locks, this waits for them (up to
# BRENVIK_APT_LOCK_WAIT seconds, default 600) instead of failing at once.
set -euo pipefail

what=${1:-test}
build_pkgs=(build-essential cmake ninja-build pkg-config dpkg-dev file libssl-dev
            libgtest-dev libgmock-dev qt6-base-dev qt6-base-dev-tools qt6-svg-dev)
run_pkgs=()
test_pkgs=(snmpd snmp locales python3-minimal python3-pysnmp4 python3-pycryptodome
           iproute2 xvfb xauth fonts-dejavu-core clang libclang-rt-14-dev lld llvm hyperfine time)
# What the benchmarks run besides the test packages: ping, braa, nmap,
# unshare, the Python scripts, git (build-times.sh clones the checkout).
bench_pkgs=(braa util-linux nmap iputils-ping python3 git)
package_pkgs=(lintian desktop-file-utils appstream man-db)

pkgs=("${build_pkgs[@]}")
case "$what" in
    build) ;;
    run) pkgs+=("${run_pkgs[@]}") ;;
    test) pkgs+=("${run_pkgs[@]}" "${test_pkgs[@]}") ;;
    bench) pkgs+=("${run_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
    package) pkgs+=("${package_pkgs[@]}") ;;
    *) echo "usage: $0 [build|run|test|bench|package]" >&2; exit 2 ;;
esac

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

lock_wait=${BRENVIK_APT_LOCK_WAIT:-600}
apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@"
}
# apt-get waits for the dpkg lock; `update` also takes the package lists'
# lock, for which it does not wait, so it is tried again while another apt
# holds that one.
update_lists() {
    local err waited=0 status
    err=$(mktemp)
    while :; do
        status=0
        apt_get update -qq 2>"$err" || status=$?
        if [ "$status" = 0 ] || ! grep -q '/var/lib/apt/lists/lock' "$err" || [ "$waited" -ge "$lock_wait" ]; then
            cat "$err" >&2
            rm -f "$err"
            return "$status"
        fi
        [ "$waited" -gt 0 ] || echo "Waiting for another apt to finish with the package lists..." >&2
        sleep 5
        waited=$((waited + 5))
    done
}

missing=()
for p in "${pkgs[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    update_lists
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

