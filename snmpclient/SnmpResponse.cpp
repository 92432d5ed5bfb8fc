// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpResponse.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdint>

uint64_t MillisecondClock() {
    using Clock = std::chrono::steady_clock;
    // Set once, on the first call, so that call gives 0 and a call 1.5 s later gives 1500.
    static const Clock::time_point zero = Clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - zero).count());
}

// ---- SnmpResponse ----------------------------------------------------------

SnmpResponse::SnmpResponse(snmp_pdu* pdu) : pdu(pdu) {
    // One view per binding, in the PDU's order, each pointing into the PDU that this response
    // frees. A null PDU gives no bindings and a count of 0.
    for (netsnmp_variable_list* v = pdu ? pdu->variables : nullptr; v != nullptr; v = v->next_variable)
        varBinds.emplace_back(v);
    count = static_cast<int32_t>(varBinds.size());
}

SnmpResponse::~SnmpResponse() {
    if (pdu != nullptr)
        snmp_free_pdu(pdu);
}

int32_t SnmpResponse::ErrorStatus() const {
    long status = pdu ? pdu->errstat : 0;
    // A status outside 1..18, such as 25 or -1, reads as noError.
    return status >= 1 && status <= 18 ? static_cast<int32_t>(status) : 0;
}

int32_t SnmpResponse::ErrorIndex() const {
    const long index = pdu ? pdu->errindex : 0;
    return index >= 0 && index <= INT32_MAX ? static_cast<int32_t>(index) : 0;
}

SnmpVarBind& SnmpResponse::VarBind(int32_t index) {
    // The index is 1-based: index 1 is varBinds[0], while 0, negative values and count+1 get the
    // placeholder.
    if (index >= 1 && index <= count)
        return varBinds[static_cast<size_t>(index - 1)];
    // A single placeholder is shared by every response; its texts are set to "INVALID" the first
    // time it is handed out.
    static SnmpVarBind placeholder;
    if (!placeholder.oidText) placeholder.oidText = "INVALID";
    if (!placeholder.valueText) placeholder.valueText = "INVALID";
    return placeholder;
}
