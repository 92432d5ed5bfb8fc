/*
 * BER encoding and decoding for test messages. Tlv wraps any content with a tag and a definite
 * length, and the Integer, Unsigned, Octets, Oid, Sequence and Pdu builders all end in it, so
 * larger messages are built by nesting returned strings. Read steps over one element at a time
 * with bounds checks, and IntegerAt decodes its signed content. MessageIds chains the two to pull
 * out a message's version and first identifier.
 */
#include "Ber.h"

#include <cstdlib>
#include <vector>

namespace ber {

// Lengths under 128 take one octet; longer ones take 0x80 plus the count of big-endian length
// octets, so 300 is written 82 01 2c.
std::string Tlv(uint8_t tag, const std::string& value) {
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

// Starts from all eight two's complement octets and drops each leading octet the next one's top
// bit makes redundant: 128 stays 00 80, -129 becomes ff 7f, and 0 keeps one 00.
std::string Integer(long value) {
    std::string bytes;
    for (int i = 7; i >= 0; --i) bytes += static_cast<char>((static_cast<unsigned long>(value) >> (8 * i)) & 0xff);
    // Shortest two's complement form.
    while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                                (bytes[0] == '\xff' && (bytes[1] & 0x80))))
        bytes.erase(0, 1);
    return Tlv(kInteger, bytes);
}

// The minimal big-endian form, with one octet even for zero. A 00 is prepended when the top bit is
// set so the value is not read as negative: 200 becomes 00 c8.
std::string Unsigned(uint8_t tag, unsigned long value) {
    std::string bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xff));
        value >>= 8;
    } while (value > 0);
    if (bytes[0] & 0x80) bytes.insert(bytes.begin(), '\0');
    return Tlv(tag, bytes);
}

std::string Octets(const std::string& value) { return Tlv(kOctets, value); }

// strtoul reads each component and a dot is stepped over. The first two components merge into
// 40*a+b, and later ones are base 128 with the high bit on every octet but the last, so 311
// becomes 82 37. With one component, the content is empty.
std::string Oid(const char* dotted) {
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

std::string Sequence(std::initializer_list<std::string> parts) {
    std::string value;
    for (const std::string& p : parts) value += p;
    return Tlv(kSequence, value);
}

std::string VarBind(const char* oid, const std::string& value) { return Sequence({Oid(oid), value}); }

// The content is the request ID, the error status, an error index of 0 and the var-binds in a
// SEQUENCE, all under the given type's tag.
std::string Pdu(uint8_t type, long requestId, std::initializer_list<std::string> varBinds, long errorStatus) {
    std::string list;
    for (const std::string& v : varBinds) list += v;
    return Tlv(type, Integer(requestId) + Integer(errorStatus) + Integer(0) + Tlv(kSequence, list));
}

std::string CommunityMessage(long version, const std::string& community, const std::string& pdu) {
    return Sequence({Integer(version), Octets(community), pdu});
}

// A long-form length must have one to four octets, so 0x80 (indefinite) is rejected. The content
// must lie within data. Only on success is pos moved past the whole element.
bool Read(const std::string& data, size_t& pos, uint8_t& tag, size_t& offset, size_t& length) {
    if (pos + 2 > data.size()) return false;
    tag = static_cast<uint8_t>(data[pos]);
    size_t p = pos + 1;
    const uint8_t first = static_cast<uint8_t>(data[p++]);
    length = first;
    if (first & 0x80) {
        const size_t n = first & 0x7f;
        if (n == 0 || n > 4 || p + n > data.size()) return false;
        length = 0;
        for (size_t i = 0; i < n; ++i) length = (length << 8) | static_cast<uint8_t>(data[p++]);
    }
    // Compared by subtraction so that p + length cannot overflow.
    if (length > data.size() - p) return false;
    offset = p;
    pos = p + length;
    return true;
}

// Sign-extends from the first octet's top bit, so ff 7f gives -129; a length of zero gives 0.
long IntegerAt(const std::string& data, size_t offset, size_t length) {
    long v = (length > 0 && (static_cast<uint8_t>(data[offset]) & 0x80)) ? -1 : 0;
    for (size_t i = 0; i < length; ++i) v = static_cast<long>((static_cast<unsigned long>(v) << 8) |
                                                              static_cast<uint8_t>(data[offset + i]));
    return v;
}

// For version 3 the first integer in the header SEQUENCE is the msgID. Otherwise the community is
// skipped and the request ID is the first integer inside the PDU.
bool MessageIds(const std::string& message, long& version, long& id) {
    size_t pos = 0, offset = 0, length = 0;
    uint8_t tag = 0;
    if (!Read(message, pos, tag, offset, length) || tag != kSequence) return false;
    pos = offset;
    if (!Read(message, pos, tag, offset, length) || tag != kInteger) return false;
    version = IntegerAt(message, offset, length);
    if (version == 3) {  // SEQUENCE { msgID, ... }
        if (!Read(message, pos, tag, offset, length) || tag != kSequence) return false;
        pos = offset;
    } else {  // community, then the PDU
        if (!Read(message, pos, tag, offset, length) || tag != kOctets) return false;
        // The PDU is entered whatever its tag.
        if (!Read(message, pos, tag, offset, length)) return false;
        pos = offset;
    }
    if (!Read(message, pos, tag, offset, length) || tag != kInteger) return false;
    id = IntegerAt(message, offset, length);
    return true;
}

}  // namespace ber

namespace ber {

// msgMaxSize is 65507 and the security model is 3. The USM SEQUENCE is wrapped in an OCTET STRING,
// and the scoped PDU uses engineId as contextEngineID with an empty context name.
std::string V3Message(const V3Fields& f, const std::string& pdu) {
    const std::string usm = Sequence({Octets(f.engineId), Integer(f.boots), Integer(f.time), Octets(f.user),
                                      Octets(f.authParams), Octets(f.privParams)});
    return Sequence({Integer(3),
                     Sequence({Integer(f.msgId), Integer(65507), Octets(std::string(1, static_cast<char>(f.flags))),
                               Integer(3)}),
                     Octets(usm), Sequence({Octets(f.engineId), Octets(""), pdu})});
}

}  // namespace ber
