set(test_libs snmpclient netsnmp)
