// SPDX-License-Identifier: BSD-3-Clause
#include "EchoMatch.h"

#include <cstring>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip6.h>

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
    // The whole header is required by its IHL: ihl 5 means 20 bytes, ihl 15 means 60 and is
    // rejected when fewer bytes came; an IHL below 5 is rejected because options cannot shorten
    // the fixed header.
    iphdr h;
    if (length < sizeof h) return std::nullopt;
    memcpy(&h, packet, sizeof h);
    const size_t headerLength = static_cast<size_t>(h.ihl) * 4;
    if (h.version != 4 || headerLength < sizeof h || headerLength > length || h.protocol != IPPROTO_ICMP)
        return std::nullopt;
    return h;
}

bool IsEchoOf(const EchoExpectation& expected, const icmphdr& h) {
    // Identifier and sequence arrive in network byte order while the expectation holds host order,
    // so both are swapped before they are compared.
    return ntohs(h.un.echo.id) == expected.identifier && ntohs(h.un.echo.sequence) == expected.sequence;
}

icmp6_hdr Icmp6HeaderAt(const uint8_t* p) {
    icmp6_hdr h;
    memcpy(&h, p, sizeof h);
    return h;
}

bool IsEcho6Of(const EchoExpectation& expected, const icmp6_hdr& h) {
    return ntohs(h.icmp6_id) == expected.identifier && ntohs(h.icmp6_seq) == expected.sequence;
}

// ICMPv6 (RFC 4443): an echo reply from the destination, or an error that
// quotes as much of our echo request as fits, from its IPv6 header on.
EchoMatch MatchEcho6Message(const EchoExpectation& expected, const IpAddress& source, const uint8_t* icmp,
                            size_t length, IcmpError* error) {
    // A message shorter than the 8-byte ICMPv6 header cannot be read and counts as unrelated.
    if (length < sizeof(icmp6_hdr)) return EchoMatch::Unrelated;
    const icmp6_hdr header = Icmp6HeaderAt(icmp);
    switch (header.icmp6_type) {
    case ICMP6_ECHO_REPLY:
        // A reply must come from the echo's destination as well as carry our identifier and
        // sequence; matching numbers from any other sender are ignored.
        return SameHost(expected.destination, source) && IsEcho6Of(expected, header) ? EchoMatch::Answered
                                                                                     : EchoMatch::Unrelated;
    case ICMP6_DST_UNREACH:
    case ICMP6_PACKET_TOO_BIG:
    case ICMP6_TIME_EXCEEDED:
    case ICMP6_PARAM_PROB: {
        // Our echo goes without extension headers: the quoted IPv6 header
        // is followed by the echo's ICMPv6 header at once.
        const uint8_t* quoted = icmp + sizeof(icmp6_hdr);
        const size_t quotedLength = length - sizeof(icmp6_hdr);
        // The subtraction cannot wrap, as length is at least 8 here; the quote needs 40 bytes of
        // IPv6 header plus 8 of echo header, so 48 bytes at least.
        if (quotedLength < sizeof(ip6_hdr) + sizeof(icmp6_hdr)) return EchoMatch::Unrelated;
        ip6_hdr ip;
        memcpy(&ip, quoted, sizeof ip);
        // The version is taken from the top nibble of the first quoted byte; the quoted
        // destination must equal ours byte for byte, with no zone compared, as an IPv6 header
        // carries none.
        if ((quoted[0] >> 4) != 6 || ip.ip6_nxt != IPPROTO_ICMPV6 ||
            memcmp(&ip.ip6_dst, &expected.destination.v6, sizeof ip.ip6_dst) != 0)
            return EchoMatch::Unrelated;
        const icmp6_hdr echo = Icmp6HeaderAt(quoted + sizeof ip);
        if (echo.icmp6_type != ICMP6_ECHO_REQUEST || !IsEcho6Of(expected, echo)) return EchoMatch::Unrelated;
        // The true flag marks type and code as ICMPv6 numbers, which ReasonOf reads differently
        // from ICMP ones.
        if (error != nullptr) *error = IcmpError{header.icmp6_type, header.icmp6_code, true};
        return EchoMatch::Refused;
    }
    default:
        return EchoMatch::Unrelated;
    }
}

}  // namespace

bool SameHost(const IpAddress& destination, const IpAddress& source) {
    if (destination.family != source.family) return false;
    if (destination.family == AF_INET) return destination.v4.s_addr == source.v4.s_addr;
    if (destination.family != AF_INET6 || memcmp(&destination.v6, &source.v6, sizeof source.v6) != 0) return false;
    // Zones count only when both sides carry one: fe80::1 with zone 0 matches fe80::1 from zone 2,
    // but zone 3 against zone 2 does not.
    return destination.scope == 0 || source.scope == 0 || destination.scope == source.scope;
}

EchoMatch MatchEchoMessage(const EchoExpectation& expected, const IpAddress& source, const uint8_t* icmp,
                           size_t length, IcmpError* error) {
    if (icmp == nullptr) return EchoMatch::Unrelated;
    // The destination's family, not anything in the message, chooses ICMPv6 or ICMP parsing.
    if (expected.destination.family == AF_INET6) return MatchEcho6Message(expected, source, icmp, length, error);
    if (expected.destination.family != AF_INET || length < sizeof(icmphdr)) return EchoMatch::Unrelated;
    const icmphdr header = IcmpHeaderAt(icmp);
    switch (header.type) {
    case ICMP_ECHOREPLY:
        return SameHost(expected.destination, source) && IsEchoOf(expected, header) ? EchoMatch::Answered
                                                                                    : EchoMatch::Unrelated;
    case ICMP_DEST_UNREACH:
    case ICMP_TIME_EXCEEDED:
    case ICMP_PARAMETERPROB: {
        // The error quotes the IP header and the first 8 bytes of the packet
        // that caused it: for our echo, its ICMP header.
        const uint8_t* quoted = icmp + sizeof(icmphdr);
        const size_t quotedLength = length - sizeof(icmphdr);
        // The quote must open with a whole IPv4 header of an ICMP packet whose destination, both
        // sides in network byte order, is ours.
        const std::optional<iphdr> ip = IcmpIpHeaderAt(quoted, quotedLength);
        if (!ip || ip->daddr != expected.destination.v4.s_addr) return EchoMatch::Unrelated;
        const size_t ipLength = static_cast<size_t>(ip->ihl) * 4;
        // IcmpIpHeaderAt ensured ipLength does not exceed quotedLength, so this cannot wrap; with
        // a 20-byte quoted header, 28 quoted bytes are needed.
        if (quotedLength - ipLength < sizeof(icmphdr)) return EchoMatch::Unrelated;
        const icmphdr echo = IcmpHeaderAt(quoted + ipLength);
        if (echo.type != ICMP_ECHO || !IsEchoOf(expected, echo)) return EchoMatch::Unrelated;
        // v6 stays false, so type and code read as ICMP numbers.
        if (error != nullptr) *error = IcmpError{header.type, header.code};
        return EchoMatch::Refused;
    }
    default:
        return EchoMatch::Unrelated;
    }
}

uint16_t InternetChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    // Bytes are summed as big-endian 16-bit words in 32 bits; an odd last byte counts as the high
    // half of a word padded with zero.
    for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2 != 0) sum += static_cast<uint32_t>(data[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    // The loop above folds carries back in: a sum of 0x1fffe becomes 0xffff, whose complement is
    // 0, the value a correct message gives.
    return static_cast<uint16_t>(~sum);
}

std::optional<RawIcmpPacket> ParseRawIcmpPacket(const uint8_t* packet, size_t length) {
    if (packet == nullptr) return std::nullopt;
    const std::optional<iphdr> ip = IcmpIpHeaderAt(packet, length);
    if (!ip) return std::nullopt;
    const size_t ipLength = static_cast<size_t>(ip->ihl) * 4;
    // The message points into `packet` and is no copy, so it is valid only while the packet buffer
    // is.
    const RawIcmpPacket message{ip->saddr, packet + ipLength, length - ipLength};
    // The checksum is taken over the whole message, its own field included, and must come out 0.
    if (message.length < sizeof(icmphdr) || InternetChecksum(message.icmp, message.length) != 0) return std::nullopt;
    return message;
}
