// SPDX-License-Identifier: BSD-3-Clause
// The device card: what a device says about itself in the GET that polls
// it (the scalars of the system group) and, for SNMPv3, what the engine
// discovery before that GET told about its engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SnmpRequest;
class SnmpResponse;
class SnmpSession;

// The scalars the card's GET asks for, sysDescr.0 first.
extern const char* const kCardOids[6];

struct DeviceCard {
    bool answered = false;         // the card's GET was answered without error status
    std::string sysObjectId;       // dotted, empty when the agent had none
    bool uptimeKnown = false;
    uint32_t uptimeTicks = 0;      // hundredths of a second
    std::string contact;
    std::string name;
    std::string location;
    // SNMPv3: the peer's engine as discovered.
    bool engineKnown = false;
    std::vector<uint8_t> engineId; // as the agent sent it
    uint32_t engineBoots = 0;
    uint32_t engineTime = 0;       // seconds, as estimated now
};

// Adds the card's bindings to a GET.
void AddCardVariables(SnmpRequest& request);

// Reads the card's scalars from a response: a binding counts only under
// the name asked for and with the type that object has; exceptions and
// anything else leave the field empty.
void ReadCardValues(SnmpResponse& response, DeviceCard& card);

// Where a card response holds sysDescr.0: the 1-based index of the first
// binding with that name, wherever the agent put it; 0 when it has none.
int32_t CardSysDescrIndex(const SnmpResponse& response);

// Reads what the library kept of the session's peer engine (its ID, boots
// and time) while the session is still open; false when no engine is known.
bool ReadEngineFacts(const SnmpSession& session, DeviceCard& card);

// An SNMP engine ID taken apart (RFC 3411, SnmpEngineID).
struct EngineIdParts {
    bool valid = false;            // long enough to carry an enterprise number
    uint32_t enterprise = 0;
    std::string format;            // "IPv4", "IPv6", "MAC", "text", "octets",
                                   // "enterprise-specific", "enterprise-only", "reserved"
    int formatCode = -1;           // the format octet, -1 when the form has none
    std::string data;              // the part after the format, as its format reads
};
EngineIdParts DecodeEngineId(const uint8_t* id, size_t length);

// Hexadecimal text of octets, lower case.
std::string HexText(const std::vector<uint8_t>& octets);
