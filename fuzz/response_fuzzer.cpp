// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over an SNMPv1/v2c GET as the poll makes it: the library's
// synchronous request with its wait (snmp_synch_input), the receive path of
// community messages (message and PDU parse, request matching, reports and
// the resend they trigger), then the client layer's rendering of whatever
// response comes back.
//
// Input: one options byte, then the messages the "agent" sends, separated
// by fuzz::kSeparator, received in order while the GET (request ID 123)
// waits.  Options: bit 0 SNMPv1 (else v2c), bits 1-2 retries, bit 3 and
// bit 4 the hexadecimal and raw flags of the value text.
#include "FakeTransport.h"
#include "SnmpRequest.h"

BRENVIK_FUZZ_QUIET_LIBRARY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    fuzz::FakeTransport& transport = fuzz::FakeTransport::Instance();
    transport.Load(fuzz::SplitMessages(data + 1, size - 1));

    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = (options & 1) ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    char peer[] = "127.0.0.45:161";
    char community[] = "public";
    settings.peername = peer;
    settings.community = reinterpret_cast<u_char*>(community);
    settings.community_len = sizeof community - 1;
    settings.retries = (options >> 1) & 3;
    settings.timeout = 1;  // microseconds: an unanswered request times out at once
    void* handle = snmp_sess_add(&settings, transport.Make(), nullptr, nullptr);
    if (handle == nullptr) return 0;

    if (netsnmp_pdu* answer = fuzz::GetSysDescr(handle)) {
        SnmpResponse response(answer);
        response.ErrorStatus();
        for (int32_t i = 1; i <= response.count; ++i) {
            SnmpVarBind& bind = response.VarBind(i);
            bind.ValueText(options & 8, options & 16);
            bind.OidText();
            bind.ValueAsInt64();
            bind.LibraryText();
        }
    }
    snmp_sess_close(handle);
    return 0;
}
