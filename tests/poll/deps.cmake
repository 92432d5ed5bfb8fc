set(test_libs poll snmpclient netsnmp)
