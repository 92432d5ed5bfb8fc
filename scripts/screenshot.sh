#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the dialog after a
# successful poll: starts Debian's snmpd on a loopback address, runs the
# dialog under Xvfb, types the address and community, presses Submit and
# saves the window.  Run as root (snmpd listens on port 161).
set -euo pipefail
cd "$(dirname "$0")/.."
address=127.0.0.59
out=${1:-docs/screenshot.png}

scripts/install-deps.sh test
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
sysDescr Demo agent: Debian snmpd on $address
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
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
    build/bin/brenvik-screenshot "$address" public "$out"
echo "$out written"
