// SPDX-License-Identifier: BSD-3-Clause
// Session settings as the tests write them, for programs that link the
// SNMP client layer.
#pragma once

#include "SnmpProtocols.h"
#include "SnmpSession.h"

#include <cstdint>
#include <string>

// SNMPv3 settings with the given user, protocols (named in
// SnmpProtocols.h) and passphrases; the peer
// is left empty (port 0) unless given.
inline SnmpSessionSettings V3Settings(const char* user, AuthProtocolChoice auth, const char* authPass,
                                      PrivProtocolChoice priv, const char* privPass, const std::string& address = "", uint32_t port = 0) {
    SnmpSessionSettings s;
    s.version = SnmpV3;
    s.peerAddress = address;
    s.port = port;
    s.userName = user;
    s.authProtocol = auth;
    s.authPassphrase = authPass;
    s.privProtocol = priv;
    s.privPassphrase = privPass;
    return s;
}
