// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the reading of the device card: a Response to the
// card's GET, its bindings as the input gives them, parsed by the library;
// then what the poll takes from it (the card's scalars, whether sysDescr.0
// is to be asked for alone, the binding whose value is shown, the
// observation of the GET) and the card's labelled lines, with an engine ID
// of the input's too.
//
// Input: one options byte (its low five bits the error status), the
// contents of the variable-bindings SEQUENCE, then after fuzz::kSeparator,
// when present, the engine ID's octets.
//
// A Response the library cannot parse must lead to sysDescr.0 alone; one
// it parses leads there exactly when it carries an error status, and the
// value shown is a binding named sysDescr.0 or none.  A difference aborts.
#include "FuzzSupport.h"

#include "CardText.h"
#include "RunPoll.h"
#include "SnmpRequest.h"

#include <cstdlib>
#include <string>

namespace {

bool NamedSysDescr(const netsnmp_variable_list* v) {
    static const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    return v != nullptr && snmp_oid_compare(v->name, v->name_length, kSysDescr, OID_LENGTH(kSysDescr)) == 0;
}

const EnterpriseNames& Names() {
    static const EnterpriseNames names(BRENVIK_FUZZ_ENTERPRISES);
    return names;
}

}  // namespace

BRENVIK_FUZZ_QUIET_LIBRARY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t errorStatus = data[0] & 0x1f;
    const std::vector<std::string> parts = fuzz::SplitMessages(data + 1, size - 1);
    const std::string& bindings = parts[0];
    std::string message = fuzz::Element(SNMP_MSG_RESPONSE, fuzz::Element(ASN_INTEGER, "\x7b") +
                                                         fuzz::Element(ASN_INTEGER, std::string(1, char(errorStatus))) +
                                                         fuzz::Element(ASN_INTEGER, std::string(1, '\0')) +
                                                         fuzz::Element(0x30, bindings));
    DeviceCard card;
    if (parts.size() > 1) {
        card.engineKnown = true;
        card.engineId.assign(parts[1].begin(), parts[1].end());
        card.engineBoots = errorStatus;
        card.engineTime = static_cast<uint32_t>(bindings.size());
    }

    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    pdu->version = SNMP_VERSION_2c;
    size_t length = message.size();
    if (snmp_pdu_parse(pdu, reinterpret_cast<u_char*>(message.data()), &length) != 0) {
        // What the library cannot read is never an answer: the poll asks
        // for sysDescr.0 alone, and the card stays empty.
        snmp_free_pdu(pdu);
        SnmpFailure failure;
        failure.unreadableAnswer = true;
        if (!CardAsksForPlainGet(nullptr, failure, card) || card.answered || !card.sysObjectId.empty()) abort();
        CardLines(card, Names());
        return 0;
    }
    SnmpResponse response(pdu);
    const bool again = CardAsksForPlainGet(&response, SnmpFailure(), card);
    if (again != (response.ErrorStatus() != 0) || card.answered == again) abort();

    const int32_t index = PollValueIndex(response, true);
    SnmpVarBind& value = response.VarBind(index);
    if (index != 0 && !NamedSysDescr(value.Variable())) abort();
    for (int32_t i = 1; index != 0 && i < index; ++i)
        if (NamedSysDescr(response.VarBind(i).Variable())) abort();  // the first one it has
    if (index == 0)
        for (int32_t i = 1; i <= response.count; ++i)
            if (NamedSysDescr(response.VarBind(i).Variable())) abort();
    value.ValueText(false, false);

    PollObservation seen;
    seen.version = SnmpV2c;
    ObserveGet(&response, SnmpFailure(), seen, index);
    if ((seen.get == GetSeen::Answered) == again) abort();
    if (seen.valueMissing && index == 0) abort();

    for (const auto& [label, text] : CardLines(card, Names())) {
        if (label.empty()) abort();
    }
    VendorText(card, Names());
    if (card.uptimeKnown) UptimeText(card.uptimeTicks);
    return 0;
}
