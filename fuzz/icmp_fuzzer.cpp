// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the classification of received ICMP and ICMPv6
// messages (MatchEchoMessage): echo replies, and errors that quote an IP
// header and the start of the packet that caused them.
//
// Every input is read twice.  As ICMP: 4 octets of source address, then
// the message; the echo we wait for went to 127.0.0.45.  As ICMPv6: 16
// octets of source address, then the message; the echo went to
// 2001:db8::45.  Both carried identifier 0x1234 and sequence 1; an answer
// must come from the destination and carry both.
#include "EchoMatch.h"

#include <cstdlib>
#include <cstring>

namespace {

void CheckIcmp(const uint8_t* data, size_t size) {
    if (size < 4) return;
    const uint8_t destination[4] = {127, 0, 0, 45};
    uint32_t address;
    memcpy(&address, destination, 4);
    const EchoExpectation expected{IpAddress::V4(address), 0x1234, 1};
    uint32_t from;
    memcpy(&from, data, 4);
    const IpAddress source = IpAddress::V4(from);
    IcmpError error;
    const EchoMatch match = MatchEchoMessage(expected, source, data + 4, size - 4, &error);
    // An answer from anyone else, or one whose header has another type, is
    // never ours; a refusal carries its type and code.
    if (match == EchoMatch::Answered && (source != expected.destination || data[4] != 0)) abort();
    if (match == EchoMatch::Refused && (error.type != data[4] || error.code != data[5] || error.v6)) abort();
    // The raw path's parser: whatever it accepts lies inside the packet and
    // carries a checksum that holds.
    if (auto packet = ParseRawIcmpPacket(data, size)) {
        if (packet->icmp < data || packet->icmp + packet->length > data + size) abort();
        if (InternetChecksum(packet->icmp, packet->length) != 0) abort();
    }
}

void CheckIcmp6(const uint8_t* data, size_t size) {
    if (size < 16) return;
    in6_addr address{};
    address.s6_addr[0] = 0x20;
    address.s6_addr[1] = 0x01;
    address.s6_addr[2] = 0x0d;
    address.s6_addr[3] = 0xb8;
    address.s6_addr[15] = 0x45;
    const EchoExpectation expected{IpAddress::V6(address), 0x1234, 1};
    in6_addr from;
    memcpy(&from, data, 16);
    const IpAddress source = IpAddress::V6(from);
    IcmpError error;
    const EchoMatch match = MatchEchoMessage(expected, source, data + 16, size - 16, &error);
    if (match == EchoMatch::Answered && (source != expected.destination || data[16] != 129)) abort();
    if (match == EchoMatch::Refused &&
        (error.type != data[16] || error.code != data[17] || !error.v6 || error.type < 1 || error.type > 4))
        abort();
    // The same message from an IPv4 source is never an answer to an echo
    // that went over IPv6.
    if (MatchEchoMessage(expected, IpAddress::V4(from.s6_addr32[3]), data + 16, size - 16) == EchoMatch::Answered)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckIcmp(data, size);
    CheckIcmp6(data, size);
    return 0;
}
