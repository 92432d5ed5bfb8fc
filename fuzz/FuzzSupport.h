// SPDX-License-Identifier: BSD-3-Clause
// Helpers shared by the fuzz targets that use the SNMP library: a quiet
// start of it, and (FuzzInput.h) what every target may share.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Starts the library without configuration or persistent files.  Whatever
// it logs goes nowhere: with every handler disabled the library would fall
// back to stderr, so a handler that drops messages is put in their place.
inline void StartQuietLibrary(const char* application) {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    init_snmp(application);
}

// Sends a GET of sysDescr.0 with request ID 123 on `handle` through the
// library's synchronous wait (its report handling and resends included);
// gives the answer, or null when the wait gave none.
inline netsnmp_pdu* GetSysDescr(void* handle) {
    static const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
    request->reqid = 123;
    snmp_add_null_var(request, kSysDescr, sizeof kSysDescr / sizeof kSysDescr[0]);
    netsnmp_pdu* answer = nullptr;
    if (snmp_sess_synch_response(handle, request, &answer) == STAT_SUCCESS && answer != nullptr) return answer;
    if (answer != nullptr) snmp_free_pdu(answer);
    return nullptr;
}

}  // namespace fuzz

// A target whose only set-up is the quiet library.
#define BRENVIK_FUZZ_QUIET_LIBRARY()                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {      \
        fuzz::StartQuietLibrary("BrenvikFuzz");               \
        return 0;                                             \
    }
