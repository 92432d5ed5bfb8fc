// Just enough BER for tests that play an SNMP peer: build messages element
// by element, and read the first elements of one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace ber {

// Tags used by the tests.
constexpr uint8_t kInteger = 0x02, kOctets = 0x04, kNull = 0x05, kOid = 0x06, kSequence = 0x30, kCounter = 0x41;
constexpr uint8_t kGetRequest = 0xa0, kResponse = 0xa2, kReport = 0xa8;

// One element with a definite length.
std::string Tlv(uint8_t tag, const std::string& value);
std::string Integer(long value);
std::string Unsigned(uint8_t tag, unsigned long value);  // Counter32, Gauge32, TimeTicks
std::string Octets(const std::string& value);
std::string Oid(const char* dotted);
std::string Sequence(std::initializer_list<std::string> parts);

// One binding (name, value) and a PDU with a list of them.
std::string VarBind(const char* oid, const std::string& value);
std::string Pdu(uint8_t type, long requestId, std::initializer_list<std::string> varBinds, long errorStatus = 0);

// An SNMPv1 (version 0) or SNMPv2c (version 1) message.
std::string CommunityMessage(long version, const std::string& community, const std::string& pdu);

// Reads the element at `pos` (definite lengths only): its tag and the offset
// and length of its value.  Moves `pos` past it.
bool Read(const std::string& data, size_t& pos, uint8_t& tag, size_t& offset, size_t& length);
long IntegerAt(const std::string& data, size_t offset, size_t length);

// The request ID of an SNMPv1/v2c message, or the msgID of an SNMPv3 one;
// the version too.  False when the message is not one.
bool MessageIds(const std::string& message, long& version, long& id);

}  // namespace ber

namespace ber {

// An SNMPv3 message with the user-based security model and a plaintext
// scoped PDU.
struct V3Fields {
    long msgId = 0;
    uint8_t flags = 0;  // 1 auth, 2 priv, 4 reportable
    std::string engineId;
    long boots = 0;
    long time = 0;
    std::string user;
    std::string authParams;
    std::string privParams;
};
std::string V3Message(const V3Fields& f, const std::string& pdu);

}  // namespace ber
