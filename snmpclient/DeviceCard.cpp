// SPDX-License-Identifier: BSD-3-Clause
#include "DeviceCard.h"

#include "SnmpRequest.h"
#include "SnmpResponse.h"
#include "SnmpSession.h"
#include "SnmpValues.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "snmpv3_peerid.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

const char* const kCardOids[6] = {
    "1.3.6.1.2.1.1.1.0",  // sysDescr
    "1.3.6.1.2.1.1.2.0",  // sysObjectID
    "1.3.6.1.2.1.1.3.0",  // sysUpTime
    "1.3.6.1.2.1.1.4.0",  // sysContact
    "1.3.6.1.2.1.1.5.0",  // sysName
    "1.3.6.1.2.1.1.6.0",  // sysLocation
};

namespace {

// The system group's sub-identifiers: 1.3.6.1.2.1.1.N.0.
bool IsSystemScalar(const netsnmp_variable_list* v, oid which) {
    static const oid kSystem[] = {1, 3, 6, 1, 2, 1, 1};
    constexpr size_t kLength = sizeof kSystem / sizeof kSystem[0];
    // A match needs exactly 9 sub-identifiers: the 7 of the prefix, then `which`, then 0. For
    // example, sysName.0 is 1.3.6.1.2.1.1.5.0, with name[7] == 5 and name[8] == 0. The length test
    // comes first, so name[kLength + 1] is only read when it exists.
    return v->name_length == kLength + 2 && memcmp(v->name, kSystem, sizeof kSystem) == 0 &&
           v->name[kLength] == which && v->name[kLength + 1] == 0;
}

std::string OctetText(const netsnmp_variable_list* v) {
    // Any other type gives an empty string, and so do the exception values, which carry their own
    // types. val_len octets are copied, so embedded zero octets are kept and no terminator is
    // needed.
    if (v->type != ASN_OCTET_STR || v->val.string == nullptr) return "";
    return std::string(reinterpret_cast<const char*>(v->val.string), v->val_len);
}

}  // namespace

void AddCardVariables(SnmpRequest& request) {
    // A GET carries each name with a NULL value; the agent fills in the values.
    for (const char* name : kCardOids) request.AddNullVariable(name);
}

void ReadCardValues(SnmpResponse& response, DeviceCard& card) {
    // A response with a nonzero error status sets only `answered`, and the other fields keep what
    // the card already held.
    card.answered = response.ErrorStatus() == 0;
    if (!card.answered || response.Pdu() == nullptr) return;
    // Every binding is examined wherever it sits, and a name that appears twice overwrites the
    // earlier value. sysDescr.0 is not read here; CardSysDescrIndex locates it.
    for (const netsnmp_variable_list* v = response.Pdu()->variables; v != nullptr; v = v->next_variable) {
        // The type check makes sure the union member read matches what the library stored. val_len
        // counts octets, so dividing by sizeof(oid) gives the number of sub-identifiers; for
        // example, 64 octets with 8-octet oids is 8 sub-identifiers.
        if (IsSystemScalar(v, 2) && v->type == ASN_OBJECT_ID && v->val.objid != nullptr)
            card.sysObjectId = OidToText(v->val.objid, v->val_len / sizeof(oid));
        else if (IsSystemScalar(v, 3) && v->type == ASN_TIMETICKS && v->val.integer != nullptr) {
            card.uptimeKnown = true;
            // The library keeps TimeTicks in a long; the value is cut to the 32 bits the type has.
            card.uptimeTicks = static_cast<uint32_t>(*v->val.integer);
        } else if (IsSystemScalar(v, 4))
            card.contact = OctetText(v);
        else if (IsSystemScalar(v, 5))
            card.name = OctetText(v);
        else if (IsSystemScalar(v, 6))
            card.location = OctetText(v);
    }
}

int32_t CardSysDescrIndex(const SnmpResponse& response) {
    // The index starts at 1 and moves with next_variable in the loop step, so the first binding is
    // 1. No PDU, or no sysDescr.0, gives 0.
    int32_t index = 1;
    for (const netsnmp_variable_list* v = response.Pdu() != nullptr ? response.Pdu()->variables : nullptr;
         v != nullptr; v = v->next_variable, ++index)
        if (IsSystemScalar(v, 1)) return index;
    return 0;
}

bool ReadEngineFacts(const SnmpSession& session, DeviceCard& card) {
    if (session.Handle() == nullptr || session.Settings().version != SnmpV3) return false;
    netsnmp_session* s = snmp_sess_session(session.Handle());
    // Without a discovered engine ID, the card is left untouched.
    if (s == nullptr || s->securityEngineID == nullptr || s->securityEngineIDLen == 0) return false;
    // The library keeps the engine ID with a suffix that names the peer
    // (snmpv3_peerid.h); the engine time list is kept under that qualified
    // ID too.
    const size_t length = snmpv3_engineID_wire_len(s, s->securityEngineID, s->securityEngineIDLen);
    card.engineKnown = true;
    // Only the wire-length prefix is copied, so engineId holds the agent's own octets without the
    // peer suffix.
    card.engineId.assign(s->securityEngineID, s->securityEngineID + length);
    u_int boots = 0, time = 0;
    // The lookup uses the full qualified length. If it fails, boots and time keep the card's
    // previous values and the function still returns true.
    if (get_enginetime(s->securityEngineID, static_cast<u_int>(s->securityEngineIDLen), &boots, &time, FALSE) ==
        SNMPERR_SUCCESS) {
        card.engineBoots = boots;
        card.engineTime = time;
    }
    return true;
}

std::string HexText(const std::vector<uint8_t>& octets) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(octets.size() * 2);
    for (uint8_t o : octets) {
        // The high nibble comes first, so the octet 0x8a gives "8a".
        hex += digits[o >> 4];
        hex += digits[o & 15];
    }
    return hex;
}

EngineIdParts DecodeEngineId(const uint8_t* id, size_t length) {
    EngineIdParts parts;
    // Fewer than 5 octets cannot hold both an enterprise number and a format octet. In that case
    // valid stays false, formatCode stays -1, and data is the hex of whatever octets there are,
    // which is empty for a null id.
    if (id == nullptr || length < 5) {
        parts.data = HexText(std::vector<uint8_t>(id, id + (id != nullptr ? length : 0)));
        return parts;
    }
    parts.valid = true;
    // The top bit of the first octet is a flag and is masked off; the four octets are read most
    // significant first. For example, 80 00 01 02 gives the enterprise 0x102, which is 258.
    parts.enterprise = (static_cast<uint32_t>(id[0] & 0x7f) << 24) | (static_cast<uint32_t>(id[1]) << 16) |
                       (static_cast<uint32_t>(id[2]) << 8) | id[3];
    // With the flag clear, formatCode stays -1. The length of at least 5 leaves one or more octets
    // after the enterprise number.
    if ((id[0] & 0x80) == 0) {
        // The older form: the enterprise number, then octets of its own.
        parts.format = "enterprise-only";
        parts.data = HexText(std::vector<uint8_t>(id + 4, id + length));
        return parts;
    }
    parts.formatCode = id[4];
    const uint8_t* data = id + 5;
    // size may be 0, which gives an empty data string.
    const size_t size = length - 5;
    const std::vector<uint8_t> rest(data, data + size);
    parts.data = HexText(rest);  // unless the format reads otherwise below
    char text[INET6_ADDRSTRLEN] = "";
    switch (parts.formatCode) {
    case 1:
        parts.format = "IPv4";
        // With any other size, the hex text set above stays.
        if (size == 4 && inet_ntop(AF_INET, data, text, sizeof text) != nullptr) parts.data = text;
        break;
    case 2:
        parts.format = "IPv6";
        if (size == 16 && inet_ntop(AF_INET6, data, text, sizeof text) != nullptr) parts.data = text;
        break;
    case 3:
        parts.format = "MAC";
        if (size == 6) {
            parts.data.clear();
            for (size_t i = 0; i < size; ++i) {
                // The first octet has no colon before it, so 00 11 22 33 44 55 gives
                // "00:11:22:33:44:55".
                snprintf(text, sizeof text, i == 0 ? "%02x" : ":%02x", data[i]);
                parts.data += text;
            }
        }
        break;
    // The octets are taken as they are, size of them; no terminator is looked for.
    case 4: parts.format = "text"; parts.data.assign(reinterpret_cast<const char*>(data), size); break;
    case 5: parts.format = "octets"; break;
    // Codes 128 to 255 are enterprise-specific; 0 and 6 to 127 are reserved. For both, data stays
    // hex.
    default: parts.format = parts.formatCode >= 128 ? "enterprise-specific" : "reserved"; break;
    }
    return parts;
}
