# SPDX-License-Identifier: BSD-3-Clause
set(test_libs snmpclient netsnmp)
