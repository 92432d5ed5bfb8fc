#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Runs a command under GNU time and writes "WALL CPU PEAK" to a file: wall
and CPU time (user + system) in seconds, peak memory (largest resident set)
in KiB.  The CPU time is the kernel's microsecond account of the run, read
with wait4; GNU time itself prints it rounded to hundredths of a second,
too coarse for runs of a tenth of a second.  GNU time (a small program,
well under a millisecond of CPU) starts the command, so that its peak
memory is the command's own and not this interpreter's.

Usage: bench/timed.py OUT COMMAND [ARGUMENTS...]   (the command's output
and exit status pass through; OUT gets the figures)"""
import os
import subprocess
import sys
import tempfile
import time

out, argv = sys.argv[1], sys.argv[2:]
with tempfile.NamedTemporaryFile("r") as peak:
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, close_fds=False)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    kib = peak.read().split()[-1]
with open(out, "w") as f:
    f.write(f"{wall:.6f} {usage.ru_utime + usage.ru_stime:.6f} {kib}\n")
sys.exit(os.waitstatus_to_exitcode(status))
