// SPDX-License-Identifier: BSD-3-Clause
// SNMPv3 messages in tests, on the shared BER helper (tests/support/Ber.h):
// the header fields, the USM security parameters and the (encrypted)
// scoped PDU, read, built and signed.  Shared by the snmpext tests and the
// receive-path fuzz targets.
#pragma once

#include "../support/Ber.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace v3 {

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
    using namespace ber;
    size_t pos = 0;
    ber::Element msg, version, global, item, secParams, usm, scoped;
    if (!Expect(data, pos, data.size(), kSequence, msg)) return false;
    pos = msg.offset;
    if (!Expect(data, pos, msg.End(), kInteger, version) || IntegerAt(data, version) != 3) return false;
    if (!Expect(data, pos, msg.End(), kSequence, global)) return false;
    size_t g = global.offset;
    if (!Expect(data, g, global.End(), kInteger, item)) return false;
    m.msgId = IntegerAt(data, item);
    if (!Expect(data, g, global.End(), kInteger, item)) return false;  // msgMaxSize
    if (!Expect(data, g, global.End(), kOctets, item) || item.length != 1) return false;
    m.flags = static_cast<uint8_t>(data[item.offset]);
    if (!Expect(data, pos, msg.End(), kOctets, secParams)) return false;
    size_t s = secParams.offset;
    if (!Expect(data, s, secParams.End(), kSequence, usm)) return false;
    s = usm.offset;
    ber::Element f[6];
    const uint8_t tags[6] = {kOctets, kInteger, kInteger, kOctets, kOctets, kOctets};
    for (int i = 0; i < 6; ++i)
        if (!Expect(data, s, usm.End(), tags[i], f[i])) return false;
    m.engineId = ValueAt(data, f[0]);
    m.boots = IntegerAt(data, f[1]);
    m.time = IntegerAt(data, f[2]);
    m.userName = ValueAt(data, f[3]);
    m.authParams = ValueAt(data, f[4]);
    m.authParamsOffset = f[4].offset;
    m.privParams = ValueAt(data, f[5]);
    if (!Read(data, pos, msg.End(), scoped)) return false;
    m.encrypted = scoped.tag == kOctets;
    if (m.encrypted) {
        m.encryptedPdu = ValueAt(data, scoped);
    } else if (scoped.tag == kSequence) {
        size_t c = scoped.offset;
        ber::Element ctx;
        if (!Expect(data, c, scoped.End(), kOctets, ctx)) return false;
        m.contextEngineId = ValueAt(data, ctx);
    } else {
        return false;
    }
    return true;
}

// ---- writing ---------------------------------------------------------------

// A plaintext scoped PDU: contextEngineID, empty contextName and a
// GetResponse for sysDescr.0 with the given text.
inline std::string ScopedPdu(const std::string& contextEngineId, long requestId, const std::string& text) {
    return ber::ScopedPdu(contextEngineId,
                          ber::Pdu(ber::kResponse, requestId, {ber::VarBind("1.3.6.1.2.1.1.1.0", ber::Octets(text))}));
}

// A whole message; msgData is the scoped PDU as it goes on the wire (a
// plaintext SEQUENCE or the OCTET STRING of the ciphertext).  The
// authentication parameters are 12 zero octets when flags ask for them.
inline std::string Build(long msgId, uint8_t flags, const std::string& engineId, long boots, long time,
                         const std::string& user, const std::string& privParams, const std::string& msgData) {
    ber::V3Fields f;
    f.msgId = msgId;
    f.flags = flags;
    f.engineId = engineId;
    f.boots = boots;
    f.time = time;
    f.user = user;
    f.authParams = (flags & 1) ? std::string(12, '\0') : std::string();
    f.privParams = privParams;
    return ber::V3Message(f, msgData);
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
