#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Compares one brenvik-poll run with what a user would otherwise type: `ping -c1`
# followed by Net-SNMP's `snmpget`, against the same local snmpd, for SNMPv2c and
# for SNMPv3 with SHA/AES.  Prints mean wall time, mean CPU time (user + system)
# and peak memory (largest resident set) of each, and the ratios.  Wall and CPU
# time include the few hundred microseconds of GNU time, which starts each
# command so that its peak memory can be read.  Then the poll's CPU time and
# peak memory against `snmpget` alone, the same GET without the echo, the two
# alternating in one loop; there the CPU time comes from runs started directly
# (posix_spawn), without GNU time's own start-up in the figure, and the peak
# memory from runs under GNU time.  Last, what part of an SNMPv3 poll's CPU
# time is OpenSSL's own: bench/crypto-floor.c (libcrypto started as the poll
# starts it, its algorithms fetched, the two keys made from the passphrases,
# one message encrypted and signed) beside an empty program and the two
# polls.  It prints figures; it asserts nothing.
#
# Usage: bench/poll-vs-snmpget.sh [RUNS]      (default 50 runs of each, after 2 warm-ups)
# Needs root (snmpd on port 161); installs what it runs (ping, snmpget, snmpd,
# GNU time, a C compiler with OpenSSL's headers) with scripts/install-deps.sh bench.
# Builds build/bin/brenvik-poll (the release build of ./dev.sh run) when it is missing.
# The agent listens on 127.0.0.29 only; nothing leaves the loopback interface.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench   # only what is missing
# The configured Net-SNMP tree that dev.sh's build trees share.
export BRENVIK_NETSNMP_CACHE=${BRENVIK_NETSNMP_CACHE:-$PWD/build/netsnmp-cache}

runs=${1:-50}
address=127.0.0.29
poll=build/bin/brenvik-poll

if [ ! -x "$poll" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_TESTS=OFF >/dev/null
    cmake --build build --target brenvik-poll -j2
fi

. bench/agent.sh

cat >"$work/snmpd.conf" <<EOF
agentaddress udp:$address:161
rocommunity public 127.0.0.0/8
sysDescr Brenvik benchmark agent
createUser shaaes SHA "shapassphrase" AES "aespassphrase"
rouser shaaes priv
EOF
start_snmpd
cc -O2 bench/crypto-floor.c -o "$work/crypto-floor" -lcrypto

/usr/bin/python3 - "$runs" "$address" "$poll" "$work/snmpget" "$work/crypto-floor" <<'EOF'
import os, subprocess, sys, tempfile, time

runs, address, poll, snmpget_state, crypto_floor = (int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4],
                                                    sys.argv[5])
sysdescr = "1.3.6.1.2.1.1.1.0"
env = dict(os.environ, SNMP_PERSISTENT_DIR=snmpget_state,
           BRENVIK_AUTH_PASSPHRASE="shapassphrase", BRENVIK_PRIV_PASSPHRASE="aespassphrase")

def run_once(argv):
    """Runs one command; gives (wall s, cpu s, peak KiB).  GNU time starts it:
    a child forked from this Python process would count Python's own memory
    as the command's peak, one forked from the small time program does not."""
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv,
                                env=env, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            sys.exit(f"{' '.join(argv)} failed ({proc.returncode}): {err.read().decode(errors='replace')}")
        return wall, usage.ru_utime + usage.ru_stime, int(peak.read().split()[-1])

def measure(commands):
    """Runs the commands one after the other, `runs` times; gives mean wall ms,
    mean CPU ms and, per command, the peak KiB over all runs."""
    wall, cpu, peaks = measure_each(commands)
    return sum(wall), sum(cpu), peaks

def run_direct(argv):
    """Runs one command started directly; gives (wall s, cpu s).  Without
    close_fds Python starts it with posix_spawn, so the child copies none of
    this process's memory and its CPU time is its own."""
    with tempfile.TemporaryFile() as err:
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=err, close_fds=False)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            sys.exit(f"{' '.join(argv)} failed ({proc.returncode}): {err.read().decode(errors='replace')}")
        return wall, usage.ru_utime + usage.ru_stime

def measure_each(commands):
    """Runs the commands in turn, `runs` times started directly and `runs`
    times under GNU time; gives per command the mean wall ms and mean CPU ms
    of the direct runs and the peak KiB over the others."""
    for _ in range(2):
        for argv in commands:
            run_direct(argv)
    wall = [0.0] * len(commands)
    cpu = [0.0] * len(commands)
    peaks = [0] * len(commands)
    for _ in range(runs):
        for i, argv in enumerate(commands):
            w, c = run_direct(argv)
            wall[i] += w * 1000 / runs
            cpu[i] += c * 1000 / runs
            peaks[i] = max(peaks[i], run_once(argv)[2])
    return wall, cpu, peaks

ping = ["ping", "-c1", "-W3", "-q", address]
cases = [
    ("SNMPv2c", 0.5,
     [poll, "-v", "2c", "-c", "public", address],
     ["snmpget", "-v2c", "-c", "public", "-r0", "-t3", address, sysdescr]),
    ("SNMPv3 SHA/AES", 0.7,
     [poll, "-v", "3", "-u", "shaaes", "-a", "SHA", "-x", "AES", address],
     ["snmpget", "-v3", "-l", "authPriv", "-u", "shaaes", "-a", "SHA", "-A", "shapassphrase",
      "-x", "AES", "-X", "aespassphrase", "-r0", "-t3", address, sysdescr]),
]

print(f"brenvik-poll against ping -c1 + snmpget, agent {address}, {runs} runs each")
print(f"{'':34}{'wall ms':>10}{'CPU ms':>10}{'peak KiB':>10}")
for name, aim, brenvik, snmpget in cases:
    bw, bc, (bm,) = measure([brenvik])
    pw, pc, (pm, sm) = measure([ping, snmpget])
    print(f"{name + ': brenvik-poll':34}{bw:10.1f}{bc:10.1f}{bm:10d}")
    print(f"{name + ': ping + snmpget':34}{pw:10.1f}{pc:10.1f}{max(pm, sm):10d}"
          f"   (ping {pm} KiB, snmpget {sm} KiB)")
    print(f"{name + ': ratio':34}{bw / pw:10.2f}{bc / pc:10.2f}{bm / sm:10.2f}"
          f"   (memory against snmpget alone)")
    verdict = lambda ok: "met" if ok else "missed"
    print(f"{'':34}aim: time at most {aim}x ({verdict(bw / pw <= aim)} wall, {verdict(bc / pc <= aim)} CPU),"
          f" memory at most snmpget's ({verdict(bm <= sm)})")

# One GET against one GET: the poll and snmpget alternate in one loop.
cpu_aims = {"SNMPv2c": 0.6, "SNMPv3 SHA/AES": 0.75}
print()
print(f"brenvik-poll against snmpget alone (the same GET), alternating, {runs} runs each")
print(f"{'':34}{'CPU ms':>10}{'peak KiB':>10}")
for name, _, brenvik, snmpget in cases:
    cpu_aim = cpu_aims[name]
    _, (bc, sc), (bm, sm) = measure_each([brenvik, snmpget])
    print(f"{name + ': brenvik-poll':34}{bc:10.2f}{bm:10d}")
    print(f"{name + ': snmpget':34}{sc:10.2f}{sm:10d}")
    print(f"{name + ': ratio':34}{bc / sc:10.2f}{bm / sm:10.2f}"
          f"   aim: CPU at most {cpu_aim}x ({verdict(bc / sc <= cpu_aim)}),"
          f" memory at most snmpget's ({verdict(bm <= sm)})")

# OpenSSL's share: a process that starts and ends, the cryptographic floor of
# an SNMPv3 SHA/AES poll, the two polls and snmpget's SNMPv3 GET, in turn.
print()
print(f"OpenSSL's share of an SNMPv3 poll, alternating, {runs} runs each")
print(f"{'':34}{'CPU ms':>10}")
_, (empty, floor, v2c, v3, v3_snmpget), _ = measure_each(
    [["/bin/true"], [crypto_floor], cases[0][2], cases[1][2], cases[1][3]])
print(f"{'an empty program (/bin/true)':34}{empty:10.2f}")
print(f"{'OpenSSL start and the two keys':34}{floor:10.2f}   (bench/crypto-floor.c)")
print(f"{'SNMPv2c: brenvik-poll':34}{v2c:10.2f}")
print(f"{'SNMPv3 SHA/AES: brenvik-poll':34}{v3:10.2f}")
print(f"{'SNMPv3 SHA/AES: snmpget':34}{v3_snmpget:10.2f}")
openssl = floor - empty
print(f"{'':34}SNMPv3 over SNMPv2c in brenvik-poll: {v3 - v2c:.2f} ms;"
      f" OpenSSL's start and the keys alone: {openssl:.2f} ms")
print(f"{'':34}an SNMPv2c poll plus those alone: {(v2c + openssl) / v3_snmpget:.2f}x"
      f" snmpget's SNMPv3 CPU")
EOF
