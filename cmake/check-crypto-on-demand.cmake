# SPDX-License-Identifier: BSD-3-Clause
# Run after linking brenvik-poll (cmake -DPROGRAM=... -P this file): fails
# when the program names libcrypto among the libraries it needs at start,
# which means a libcrypto function it calls has no forwarder in
# cli/CryptoOnDemand.c.
find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -d "${PROGRAM}"
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf -d ${PROGRAM} failed")
endif()
if(dynamic MATCHES "NEEDED[^\n]*libcrypto")
    message(FATAL_ERROR "${PROGRAM} needs libcrypto at start: a libcrypto function it calls "
                        "has no forwarder in cli/CryptoOnDemand.c")
endif()
