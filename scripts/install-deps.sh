#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Install the Debian packages that building, running and testing need.
# Usage: install-deps.sh [build|run|test|bench|package]
#   (default: test; bench adds the benchmarks' tools, package what checks the
#   Debian packages: lintian and the validators)
# Only missing packages are installed; sudo is used when not running as root.
set -euo pipefail

what=${1:-test}
build_pkgs=(build-essential cmake ninja-build pkg-config dpkg-dev file libssl-dev
            libgtest-dev libgmock-dev qt6-base-dev qt6-base-dev-tools qt6-svg-dev)
run_pkgs=()
test_pkgs=(snmpd snmp locales python3-minimal python3-pysnmp4 python3-pycryptodome
           iproute2 xvfb xauth fonts-dejavu-core clang libclang-rt-14-dev lld llvm hyperfine time)
bench_pkgs=(braa util-linux nmap iputils-ping)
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

missing=()
for p in "${pkgs[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

