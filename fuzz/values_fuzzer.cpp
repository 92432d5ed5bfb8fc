// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the client layer's rendering of response values:
// the input's bytes are the variable bindings of a GetResponse, parsed by the
// library (so every ASN.1 type the parser accepts can appear), then each
// binding's value text, name text, numeric value and library text are made.
// The text and the numeric value of an integer type must tell the same
// number; a difference aborts.
//
// Input: one flags byte (bit 0 hexadecimal, bit 1 raw), then the contents of
// the variable-bindings SEQUENCE.
#include "FuzzSupport.h"
#include "SnmpRequest.h"

#include <cstdlib>
#include <string>

namespace {

void CheckNumber(SnmpVarBind& bind) {
    switch (bind.Variable()->type) {
    case ASN_INTEGER:
        if (bind.ValueText(false, false) != std::to_string(bind.ValueAsInt64())) abort();
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
    case ASN_COUNTER64:
        if (bind.ValueText(false, false) != std::to_string(bind.ValueAsUInt64())) abort();
        break;
    default:
        break;
    }
}

}  // namespace

BRENVIK_FUZZ_QUIET_LIBRARY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string bindings(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string message = fuzz::Element(SNMP_MSG_RESPONSE, std::string("\x02\x01\x7b\x02\x01\x00\x02\x01\x00", 9) +
                                                         fuzz::Element(0x30, bindings));

    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    pdu->version = SNMP_VERSION_2c;
    size_t length = message.size();
    if (snmp_pdu_parse(pdu, reinterpret_cast<u_char*>(message.data()), &length) != 0) {
        snmp_free_pdu(pdu);
        return 0;
    }
    SnmpResponse response(pdu);
    response.ErrorStatus();
    for (int32_t i = 1; i <= response.count; ++i) {
        SnmpVarBind& bind = response.VarBind(i);
        CheckNumber(bind);
        bind.ValueText(flags & 1, flags & 2);
        bind.OidText();
        bind.IsException();
        bind.LibraryText();
    }
    response.VarBind(response.count + 1).ValueText(false, false);
    return 0;
}
