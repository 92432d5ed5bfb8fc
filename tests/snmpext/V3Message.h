// SPDX-License-Identifier: BSD-3-Clause
// Just enough BER to read and write SNMPv3 messages in tests: the header
// fields, the USM security parameters and the (encrypted) scoped PDU.
// Shared by the snmpext tests and the receive-path fuzz target.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace v3 {

// One BER element: its tag, the offset of its value in the whole buffer and
// the value's length.
struct Tlv {
    uint8_t tag = 0;
    size_t offset = 0;
    size_t length = 0;
};

// Reads the element at pos (definite lengths only) and moves pos past it.
inline bool ReadTlv(const std::string& data, size_t& pos, size_t end, Tlv& out) {
    if (pos + 2 > end) return false;
    out.tag = static_cast<uint8_t>(data[pos]);
    size_t p = pos + 1;
    uint8_t first = static_cast<uint8_t>(data[p++]);
    size_t length = first;
    if (first & 0x80) {
        size_t n = first & 0x7f;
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

inline long IntValue(const std::string& data, const Tlv& t) {
    long v = 0;
    for (size_t i = 0; i < t.length; ++i) v = (v << 8) | static_cast<uint8_t>(data[t.offset + i]);
    if (t.length > 0 && t.length < sizeof v && (static_cast<uint8_t>(data[t.offset]) & 0x80))
        v -= 1L << (8 * t.length);
    return v;
}

// The parts of an SNMPv3 message with the user-based security model.
struct Message {
    long msgId = 0;
    uint8_t flags = 0;
    std::string engineId;
    long boots = 0;
    long time = 0;
    std::string userName;
    std::string authParams;
    size_t authParamsOffset = 0;  // where the MAC sits in the whole message
    std::string privParams;
    bool encrypted = false;       // scoped PDU is an OCTET STRING
    std::string encryptedPdu;     // its octets when encrypted
    std::string contextEngineId;  // from a plaintext scoped PDU
};

inline bool Parse(const std::string& data, Message& m) {
    size_t pos = 0;
    Tlv msg, version, global, item, secParams, usm, scoped;
    if (!ReadTlv(data, pos, data.size(), msg) || msg.tag != 0x30) return false;
    size_t end = msg.offset + msg.length;
    pos = msg.offset;
    if (!ReadTlv(data, pos, end, version) || version.tag != 0x02 || IntValue(data, version) != 3) return false;
    if (!ReadTlv(data, pos, end, global) || global.tag != 0x30) return false;
    size_t g = global.offset, gend = global.offset + global.length;
    if (!ReadTlv(data, g, gend, item) || item.tag != 0x02) return false;
    m.msgId = IntValue(data, item);
    if (!ReadTlv(data, g, gend, item) || item.tag != 0x02) return false;  // msgMaxSize
    if (!ReadTlv(data, g, gend, item) || item.tag != 0x04 || item.length != 1) return false;
    m.flags = static_cast<uint8_t>(data[item.offset]);
    if (!ReadTlv(data, pos, end, secParams) || secParams.tag != 0x04) return false;
    size_t s = secParams.offset, send = secParams.offset + secParams.length;
    if (!ReadTlv(data, s, send, usm) || usm.tag != 0x30) return false;
    s = usm.offset;
    send = usm.offset + usm.length;
    Tlv f[6];
    const uint8_t tags[6] = {0x04, 0x02, 0x02, 0x04, 0x04, 0x04};
    for (int i = 0; i < 6; ++i)
        if (!ReadTlv(data, s, send, f[i]) || f[i].tag != tags[i]) return false;
    m.engineId = data.substr(f[0].offset, f[0].length);
    m.boots = IntValue(data, f[1]);
    m.time = IntValue(data, f[2]);
    m.userName = data.substr(f[3].offset, f[3].length);
    m.authParams = data.substr(f[4].offset, f[4].length);
    m.authParamsOffset = f[4].offset;
    m.privParams = data.substr(f[5].offset, f[5].length);
    if (!ReadTlv(data, pos, end, scoped)) return false;
    m.encrypted = scoped.tag == 0x04;
    if (m.encrypted) {
        m.encryptedPdu = data.substr(scoped.offset, scoped.length);
    } else if (scoped.tag == 0x30) {
        size_t c = scoped.offset;
        Tlv ctx;
        if (!ReadTlv(data, c, scoped.offset + scoped.length, ctx) || ctx.tag != 0x04) return false;
        m.contextEngineId = data.substr(ctx.offset, ctx.length);
    } else {
        return false;
    }
    return true;
}

// ---- writing ---------------------------------------------------------------

inline std::string Element(uint8_t tag, const std::string& value) {
    std::string out(1, static_cast<char>(tag));
    size_t n = value.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
    }
    return out + value;
}

inline std::string Int(long v) {
    std::string bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
        v >>= 8;
    } while (v != 0 && v != -1);
    if ((static_cast<uint8_t>(bytes[0]) & 0x80) && v == 0) bytes.insert(bytes.begin(), '\0');
    return Element(0x02, bytes);
}

inline std::string Octets(const std::string& s) { return Element(0x04, s); }
inline std::string Seq(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& p : parts) all += p;
    return Element(0x30, all);
}

// A plaintext scoped PDU: contextEngineID, empty contextName and a
// GetResponse for sysDescr.0 with the given text.
inline std::string ScopedPdu(const std::string& contextEngineId, long requestId, const std::string& text) {
    const std::string sysDescr("\x2b\x06\x01\x02\x01\x01\x01\x00", 8);
    std::string varbind = Seq({Element(0x06, sysDescr), Octets(text)});
    std::string pdu = Element(0xa2, Int(requestId) + Int(0) + Int(0) + Seq({varbind}));
    return Seq({Octets(contextEngineId), Octets(""), pdu});
}

// A whole message; msgData is the scoped PDU as it goes on the wire (a
// plaintext SEQUENCE or the OCTET STRING of the ciphertext).  The
// authentication parameters are 12 zero octets when flags ask for them.
inline std::string Build(long msgId, uint8_t flags, const std::string& engineId, long boots, long time,
                         const std::string& user, const std::string& privParams, const std::string& msgData) {
    std::string global = Seq({Int(msgId), Int(65507), Octets(std::string(1, static_cast<char>(flags))), Int(3)});
    std::string auth = (flags & 1) ? std::string(12, '\0') : std::string();
    std::string usm = Seq({Octets(engineId), Int(boots), Int(time), Octets(user), Octets(auth), Octets(privParams)});
    return Seq({Int(3), global, Octets(usm), msgData});
}

// HMAC-MD5-96 or HMAC-SHA-96 (sha = true) of the message with its MAC
// field zeroed, written into that field.
inline bool Sign(std::string& message, bool sha, const unsigned char* key, size_t keyLen) {
    Message m;
    if (!Parse(message, m) || m.authParams.size() != 12) return false;
    message.replace(m.authParamsOffset, 12, std::string(12, '\0'));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    if (HMAC(sha ? EVP_sha1() : EVP_md5(), key, static_cast<int>(keyLen),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &macLen) == nullptr)
        return false;
    message.replace(m.authParamsOffset, 12, reinterpret_cast<const char*>(mac), 12);
    return true;
}

}  // namespace v3
