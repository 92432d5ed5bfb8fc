#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Runs a test program in a network namespace of its own with only its
# loopback up, so that the whole of 127.0.0.0/8, port 161 included, is the
# program's: test programs can run side by side, and nothing listening on
# the machine's own addresses reaches them.  Needs root, as the tests do.
#   own-network.sh PROGRAM [ARGUMENTS...]
exec unshare --net -- /bin/sh -c 'ip link set lo up && exec "$@"' own-network "$@"
