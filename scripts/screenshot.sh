#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Makes docs/screenshot.png, the README's picture of the dialog after a
# successful poll: starts Debian's snmpd on a loopback address with a
# switch's description, runs the dialog at twice the size under Xvfb with a
# window manager (for the window's frame), types the address and community,
# presses Submit and saves the framed window.  Run as root (snmpd listens
# on port 161, and the window manager is installed here if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
address=127.0.0.59
out=${1:-docs/screenshot.png}

scripts/install-deps.sh test
if ! command -v openbox >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends openbox
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_TESTS=OFF >/dev/null
cmake --build build -j2 --target brenvik-screenshot

work=$(mktemp -d)
agent=
cleanup() {
    if [ -n "$agent" ]; then kill "$agent" 2>/dev/null || true; wait "$agent" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
cat >"$work/snmpd.conf" <<CONF
agentaddress udp:$address:161
rocommunity public 127.0.0.0/8
sysDescr Linux core-sw1 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01) x86_64
CONF
SNMP_PERSISTENT_DIR="$work/persist" SNMPCONFPATH="$work" \
    /usr/sbin/snmpd -f -C -c "$work/snmpd.conf" -Lo -M "$work" -m "" >"$work/snmpd.log" 2>&1 &
agent=$!
for _ in $(seq 50); do
    grep -q "NET-SNMP version" "$work/snmpd.log" && break
    sleep 0.2
done
grep -q "NET-SNMP version" "$work/snmpd.log" || { cat "$work/snmpd.log" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
# The window manager runs for the length of the picture only.
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c 'openbox --sm-disable & wm=$!; sleep 1
             build/bin/brenvik-screenshot "$0" public "$1"; status=$?
             kill $wm; wait $wm 2>/dev/null; exit $status' "$address" "$out"
echo "$out written"
