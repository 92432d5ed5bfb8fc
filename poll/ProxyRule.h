// SPDX-License-Identifier: BSD-3-Clause
// The local SNMP proxy rule, shared by the single poll and the sweep.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

// The local SNMP proxy serves SNMPv1 and SNMPv2c requests sent to
// 127.0.0.1; SNMPv3 always goes to the device itself.
bool UsesProxy(in_addr device, int32_t version);

// Through the proxy the community string is "target/community": the target
// is pinged.  Without a target before the first '/', the whole string is.
std::string ProxyPingTarget(const std::string& community);

// The community the proxy may answer with besides the whole string: the
// part after the first '/', when there is one.
std::optional<std::string> ProxyInnerCommunity(const std::string& community);
