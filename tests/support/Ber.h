// SPDX-License-Identifier: BSD-3-Clause
// Just enough BER for tests that play an SNMP peer or look at what went
// over the wire: build messages element by element, and read the elements
// of one.  Header-only, so that the fuzz targets can share it without the
// test support library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace ber {

// Tags used by the tests.
constexpr uint8_t kInteger = 0x02, kOctets = 0x04, kNull = 0x05, kOid = 0x06, kSequence = 0x30, kCounter = 0x41;
constexpr uint8_t kGetRequest = 0xa0, kResponse = 0xa2, kReport = 0xa8;

// ---- writing ---------------------------------------------------------------

// One element with a definite length.
inline std::string Tlv(uint8_t tag, const std::string& value) {
    std::string out(1, static_cast<char>(tag));
    const size_t n = value.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string bytes;
        for (size_t v = n; v > 0; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
        out += static_cast<char>(0x80 | bytes.size());
        out += bytes;
    }
    return out + value;
}

// An INTEGER in its shortest two's complement form.
inline std::string Integer(long value) {
    std::string bytes;
    for (int i = 7; i >= 0; --i) bytes += static_cast<char>((static_cast<unsigned long>(value) >> (8 * i)) & 0xff);
    while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                                (bytes[0] == '\xff' && (bytes[1] & 0x80))))
        bytes.erase(0, 1);
    return Tlv(kInteger, bytes);
}

// Counter32, Gauge32, TimeTicks.
inline std::string Unsigned(uint8_t tag, unsigned long value) {
    std::string bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xff));
        value >>= 8;
    } while (value > 0);
    if (bytes[0] & 0x80) bytes.insert(bytes.begin(), '\0');
    return Tlv(tag, bytes);
}

inline std::string Octets(const std::string& value) { return Tlv(kOctets, value); }

inline std::string Oid(const char* dotted) {
    std::vector<unsigned long> ids;
    for (const char* p = dotted; *p != '\0';) {
        char* end = nullptr;
        ids.push_back(strtoul(p, &end, 10));
        p = *end == '.' ? end + 1 : end;
    }
    std::string bytes;
    if (ids.size() >= 2) bytes += static_cast<char>(ids[0] * 40 + ids[1]);
    for (size_t i = 2; i < ids.size(); ++i) {
        std::string piece(1, static_cast<char>(ids[i] & 0x7f));
        for (unsigned long v = ids[i] >> 7; v > 0; v >>= 7) piece.insert(piece.begin(), static_cast<char>(0x80 | (v & 0x7f)));
        bytes += piece;
    }
    return Tlv(kOid, bytes);
}

inline std::string Sequence(std::initializer_list<std::string> parts) {
    std::string value;
    for (const std::string& p : parts) value += p;
    return Tlv(kSequence, value);
}

// One binding (name, value) and a PDU with a list of them.
inline std::string VarBind(const char* oid, const std::string& value) { return Sequence({Oid(oid), value}); }

inline std::string Pdu(uint8_t type, long requestId, std::initializer_list<std::string> varBinds,
                       long errorStatus = 0) {
    std::string list;
    for (const std::string& v : varBinds) list += v;
    return Tlv(type, Integer(requestId) + Integer(errorStatus) + Integer(0) + Tlv(kSequence, list));
}

// An SNMPv1 (version 0) or SNMPv2c (version 1) message.
inline std::string CommunityMessage(long version, const std::string& community, const std::string& pdu) {
    return Sequence({Integer(version), Octets(community), pdu});
}

// An SNMPv3 message with the user-based security model.  `msgData` is the
// scoped PDU as it goes on the wire: a plaintext SEQUENCE, or the OCTET
// STRING of the ciphertext.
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

inline std::string V3Message(const V3Fields& f, const std::string& msgData) {
    const std::string usm = Sequence({Octets(f.engineId), Integer(f.boots), Integer(f.time), Octets(f.user),
                                      Octets(f.authParams), Octets(f.privParams)});
    return Sequence({Integer(3),
                     Sequence({Integer(f.msgId), Integer(65507), Octets(std::string(1, static_cast<char>(f.flags))),
                               Integer(3)}),
                     Octets(usm), msgData});
}

// A plaintext scoped PDU: contextEngineID, an empty contextName, the PDU.
inline std::string ScopedPdu(const std::string& contextEngineId, const std::string& pdu) {
    return Sequence({Octets(contextEngineId), Octets(""), pdu});
}

// ---- reading ---------------------------------------------------------------

// One element read: its tag, and the offset of its value in the whole
// buffer and the value's length.
struct Element {
    uint8_t tag = 0;
    size_t offset = 0;
    size_t length = 0;
    size_t End() const { return offset + length; }
};

// Reads the element at `pos` (definite lengths only) that must end by
// `end`, and moves `pos` past it.
inline bool Read(const std::string& data, size_t& pos, size_t end, Element& out) {
    if (end > data.size() || pos + 2 > end) return false;
    out.tag = static_cast<uint8_t>(data[pos]);
    size_t p = pos + 1;
    const uint8_t first = static_cast<uint8_t>(data[p++]);
    size_t length = first;
    if (first & 0x80) {
        const size_t n = first & 0x7f;
        if (n == 0 || n > 4 || p + n > end) return false;
        length = 0;
        for (size_t i = 0; i < n; ++i) length = (length << 8) | static_cast<uint8_t>(data[p++]);
    }
    if (length > end - p) return false;
    out.offset = p;
    out.length = length;
    pos = p + length;
    return true;
}

inline bool Read(const std::string& data, size_t& pos, Element& out) { return Read(data, pos, data.size(), out); }

// Reads the element at `pos` and checks its tag.
inline bool Expect(const std::string& data, size_t& pos, size_t end, uint8_t tag, Element& out) {
    return Read(data, pos, end, out) && out.tag == tag;
}

inline long IntegerAt(const std::string& data, const Element& e) {
    long v = (e.length > 0 && (static_cast<uint8_t>(data[e.offset]) & 0x80)) ? -1 : 0;
    for (size_t i = 0; i < e.length; ++i)
        v = static_cast<long>((static_cast<unsigned long>(v) << 8) | static_cast<uint8_t>(data[e.offset + i]));
    return v;
}

inline std::string ValueAt(const std::string& data, const Element& e) { return data.substr(e.offset, e.length); }

// Reads the outer SEQUENCE of an SNMP message and its version; `pos` is
// left after the version, inside `outer`.
inline bool ReadVersion(const std::string& message, size_t& pos, Element& outer, long& version) {
    pos = 0;
    Element item;
    if (!Expect(message, pos, message.size(), kSequence, outer)) return false;
    pos = outer.offset;
    if (!Expect(message, pos, outer.End(), kInteger, item)) return false;
    version = IntegerAt(message, item);
    return true;
}

// The version of an SNMP message and its PDU: after the community of an
// SNMPv1/v2c message, or in the plaintext scoped PDU of an SNMPv3 one.
// False when the message is not one of these.
inline bool FindPdu(const std::string& message, long& version, Element& pdu) {
    size_t pos = 0;
    Element outer, item;
    if (!ReadVersion(message, pos, outer, version)) return false;
    if (version == 3) {
        Element global, security, scoped, context, name;
        if (!Expect(message, pos, outer.End(), kSequence, global) ||
            !Expect(message, pos, outer.End(), kOctets, security) ||
            !Expect(message, pos, outer.End(), kSequence, scoped))
            return false;
        pos = scoped.offset;
        return Expect(message, pos, scoped.End(), kOctets, context) &&
               Expect(message, pos, scoped.End(), kOctets, name) && Read(message, pos, scoped.End(), pdu);
    }
    return Expect(message, pos, outer.End(), kOctets, item) && Read(message, pos, outer.End(), pdu);
}

// The request ID of a PDU found by FindPdu.
inline bool RequestIdOf(const std::string& message, const Element& pdu, long& requestId) {
    size_t pos = pdu.offset;
    Element id;
    if (!Expect(message, pos, pdu.End(), kInteger, id)) return false;
    requestId = IntegerAt(message, id);
    return true;
}

// The community string of an SNMPv1/v2c message.
inline bool Community(const std::string& message, std::string& community) {
    size_t pos = 0;
    Element outer, item;
    long version = 0;
    if (!ReadVersion(message, pos, outer, version) || version == 3) return false;
    if (!Expect(message, pos, outer.End(), kOctets, item)) return false;
    community = ValueAt(message, item);
    return true;
}

// The request ID of an SNMPv1/v2c message, or the msgID of an SNMPv3 one
// (encrypted or not); the version too.  False when the message is not one.
inline bool MessageIds(const std::string& message, long& version, long& id) {
    size_t pos = 0;
    Element outer, item;
    if (!ReadVersion(message, pos, outer, version)) return false;
    if (version == 3) {  // SEQUENCE { msgID, ... }
        Element global;
        if (!Expect(message, pos, outer.End(), kSequence, global)) return false;
        pos = global.offset;
        if (!Expect(message, pos, global.End(), kInteger, item)) return false;
        id = IntegerAt(message, item);
        return true;
    }
    Element pdu;
    return FindPdu(message, version, pdu) && RequestIdOf(message, pdu, id);
}

}  // namespace ber
