// SPDX-License-Identifier: BSD-3-Clause
// A credential-free SNMPv3 engine discovery (RFC 3414, 4): an unauthenticated
// request from no user, which any SNMPv3 agent answers with a report that
// names its engine.  It tells whether anything answers SNMP at an address.
#pragma once

#include <cstdint>
#include <string>

struct EngineDiscovery {
    bool answered = false;   // a report named the agent's engine
    std::string engineId;    // its engine ID in hexadecimal, as the agent sent it
};

// Sends the discovery to `address`:`port` (dotted IPv4) and waits at most
// `timeoutSeconds` (plus the client layer's small margin).  Starts and stops
// the SNMP library around it: no poll may run meanwhile.
EngineDiscovery DiscoverEngine(const std::string& address, uint32_t port, double timeoutSeconds);
