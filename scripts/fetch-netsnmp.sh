#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Put Debian's net-snmp source package, at the version the patch series is
# made for (snmpext/netsnmp-debian-version), unpacked with Debian's own
# patches applied, where the build reads it.
#
#   scripts/fetch-netsnmp.sh [DIR]
#
# DIR defaults to $BRENVIK_NETSNMP_SOURCE, else build/netsnmp-source: the
# places the build reads by default.
#
# Nothing is done when DIR holds that version already.  When apt cannot
# reach the source package, the Debian source entries of this machine's
# own Debian release are enabled first (scripts/enable-deb-src.sh, which
# uses sudo when not root).  The build never fetches: it only reads DIR
# (cmake -DBRENVIK_NETSNMP_SOURCE=DIR when it is not the default).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
version=$(cat "$repo/snmpext/netsnmp-debian-version")
dest=${1:-${BRENVIK_NETSNMP_SOURCE:-$repo/build/netsnmp-source}}

fail() { echo "fetch-netsnmp: $*" >&2; exit 1; }
have() { sed -n '1s/^net-snmp (\([^)]*\)).*/\1/p' "$1/debian/changelog" 2>/dev/null || true; }

if [ "$(have "$dest")" = "$version" ]; then
    exit 0
fi

reachable() {
    local versions
    versions=$(apt-cache showsrc --only-source net-snmp 2>/dev/null || true)
    grep -qx "Version: $version" <<<"$versions"
}
if ! reachable; then
    "$repo/scripts/enable-deb-src.sh"
    reachable || fail "apt offers no net-snmp source package at version $version (the version the patch series is made for)"
fi

echo "Fetching Debian's net-snmp $version source package into $dest"
mkdir -p "$(dirname "$dest")"
work=$(mktemp -d "$(dirname "$dest")/.netsnmp-fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get source -qq "net-snmp=$version") >"$work/apt-get.log" 2>&1; then
    grep -v '^W: Download is performed unsandboxed' "$work/apt-get.log" >&2 || true
    fail "apt-get source net-snmp=$version failed"
fi
dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'net-snmp-*' | head -n 1)
[ -n "$dir" ] && [ "$(have "$dir")" = "$version" ] || fail "apt-get source gave no net-snmp $version source tree"
rm -rf "$dest"
mv "$dir" "$dest"
