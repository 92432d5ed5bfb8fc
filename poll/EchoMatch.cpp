// SPDX-License-Identifier: BSD-3-Clause
#include "EchoMatch.h"

#include <cstring>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>

namespace {

// Copies of the headers, as received bytes need not be aligned for them.
icmphdr IcmpHeaderAt(const uint8_t* p) {
    icmphdr h;
    memcpy(&h, p, sizeof h);
    return h;
}

// The IPv4 header at `packet` when `packet` starts with a whole IPv4 header
// of an ICMP packet.
std::optional<iphdr> IcmpIpHeaderAt(const uint8_t* packet, size_t length) {
    iphdr h;
    if (length < sizeof h) return std::nullopt;
    memcpy(&h, packet, sizeof h);
    const size_t headerLength = static_cast<size_t>(h.ihl) * 4;
    if (h.version != 4 || headerLength < sizeof h || headerLength > length || h.protocol != IPPROTO_ICMP)
        return std::nullopt;
    return h;
}

bool IsEchoOf(const EchoExpectation& expected, const icmphdr& h) {
    return ntohs(h.un.echo.id) == expected.identifier && ntohs(h.un.echo.sequence) == expected.sequence;
}

}  // namespace

EchoMatch MatchEchoMessage(const EchoExpectation& expected, uint32_t source, const uint8_t* icmp, size_t length,
                           IcmpError* error) {
    if (icmp == nullptr || length < sizeof(icmphdr)) return EchoMatch::Unrelated;
    const icmphdr header = IcmpHeaderAt(icmp);
    switch (header.type) {
    case ICMP_ECHOREPLY:
        return source == expected.destination && IsEchoOf(expected, header) ? EchoMatch::Answered
                                                                           : EchoMatch::Unrelated;
    case ICMP_DEST_UNREACH:
    case ICMP_TIME_EXCEEDED:
    case ICMP_PARAMETERPROB: {
        // The error quotes the IP header and the first 8 bytes of the packet
        // that caused it: for our echo, its ICMP header.
        const uint8_t* quoted = icmp + sizeof(icmphdr);
        const size_t quotedLength = length - sizeof(icmphdr);
        const std::optional<iphdr> ip = IcmpIpHeaderAt(quoted, quotedLength);
        if (!ip || ip->daddr != expected.destination) return EchoMatch::Unrelated;
        const size_t ipLength = static_cast<size_t>(ip->ihl) * 4;
        if (quotedLength - ipLength < sizeof(icmphdr)) return EchoMatch::Unrelated;
        const icmphdr echo = IcmpHeaderAt(quoted + ipLength);
        if (echo.type != ICMP_ECHO || !IsEchoOf(expected, echo)) return EchoMatch::Unrelated;
        if (error != nullptr) *error = IcmpError{header.type, header.code};
        return EchoMatch::Refused;
    }
    default:
        return EchoMatch::Unrelated;
    }
}

uint16_t InternetChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2 != 0) sum += static_cast<uint32_t>(data[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::optional<RawIcmpPacket> ParseRawIcmpPacket(const uint8_t* packet, size_t length) {
    if (packet == nullptr) return std::nullopt;
    const std::optional<iphdr> ip = IcmpIpHeaderAt(packet, length);
    if (!ip) return std::nullopt;
    const size_t ipLength = static_cast<size_t>(ip->ihl) * 4;
    const RawIcmpPacket message{ip->saddr, packet + ipLength, length - ipLength};
    if (message.length < sizeof(icmphdr) || InternetChecksum(message.icmp, message.length) != 0) return std::nullopt;
    return message;
}
