# SPDX-License-Identifier: BSD-3-Clause
set(test_libs poll snmpclient netsnmp)
# The echo probe's cases wait out real echo time-outs: two shards.
set(test_shards 2)
