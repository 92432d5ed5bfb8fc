#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# brenvik-poll run by a user who may open no ICMP socket: this namespace's
# net.ipv4.ping_group_range admits no group, and the run (as nobody) has no
# CAP_NET_RAW.  The echo step says why nothing was sent and how to allow
# it; the sweep reports the echo as skipped (CSV) or null (JSON).  A
# silent socket on 127.0.0.9 and 127.0.0.10 port 161 keeps the GETs
# unanswered, so that the reason is the echo's.
#   no-ping-permission.sh BRENVIK-POLL
set -eu
poll=$1
sysctl -q -w net.ipv4.ping_group_range="1 0"
python3 -c '
import socket, time
held = []
for address in ("127.0.0.9", "127.0.0.10"):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 161))
    held.append(s)
time.sleep(120)
' &
silent=$!
trap 'kill $silent 2>/dev/null || true' EXIT
# Until both sockets are bound.
while [ "$(ss -Hulnp | grep -c -e '127\.0\.0\.9:161 ' -e '127\.0\.0\.10:161 ')" != 2 ]; do
    kill -0 $silent || { echo "FAIL: no silent sockets" >&2; exit 1; }
    sleep 0.1
done
unprivileged() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=-all "$@"
}
fail() {
    echo "FAIL: $1" >&2
    printf '%s\n' "$2" >&2
    exit 1
}

out=$(unprivileged "$poll" --verbose -t 1 -c public 127.0.0.9 2>&1 || true)
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q '^Sending pings\.\.\. no response$' || fail "the status line changed" "$out"
for words in "may open no ICMP socket" "net.ipv4.ping_group_range" "CAP_NET_RAW" "setcap cap_net_raw+ep"; do
    printf '%s\n' "$out" | grep '^Reason: ' | grep -qF "$words" || fail "the reason does not say: $words" "$out"
done

csv=$(unprivileged "$poll" -t 1 --format csv -c public 127.0.0.9 127.0.0.10 2>&1 || true)
printf '%s\n' "$csv"
[ "$(printf '%s\n' "$csv" | grep -c '^127\.0\.0\.[0-9]*,skipped,')" = 2 ] || fail "CSV echo is not skipped" "$csv"

json=$(unprivileged "$poll" -t 1 --format json -c public 127.0.0.9 127.0.0.10 2>&1 || true)
printf '%s\n' "$json"
[ "$(printf '%s\n' "$json" | grep -c '"echo":null')" = 2 ] || fail "JSON echo is not null" "$json"
echo "PASS"
