// SPDX-License-Identifier: BSD-3-Clause
#include "ProxyRule.h"

#include "SnmpSession.h"

#include <arpa/inet.h>

bool UsesProxy(in_addr device, int32_t version) {
    return version != SnmpV3 && device.s_addr == htonl(INADDR_LOOPBACK);
}

std::string ProxyPingTarget(const std::string& community) {
    const size_t slash = community.find('/');
    if (slash == std::string::npos || slash == 0) return community;
    return community.substr(0, slash);
}

std::optional<std::string> ProxyInnerCommunity(const std::string& community) {
    const size_t slash = community.find('/');
    // Everything after the first slash: "a/b/c" gives "b/c", and "a/" gives an empty community
    // rather than none.
    if (slash == std::string::npos) return std::nullopt;
    return community.substr(slash + 1);
}
