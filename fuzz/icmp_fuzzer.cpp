// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the classification of received ICMP messages
// (MatchEchoMessage): echo replies, and errors that quote an IPv4 header and
// the start of the packet that caused them.
//
// Input: 4 octets of source address, then the ICMP message.  The echo we
// wait for went to 127.0.0.45 with identifier 0x1234 and sequence 1; an
// answer must come from there and carry both.
#include "EchoMatch.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t destination[4] = {127, 0, 0, 45};
    EchoExpectation expected{};
    memcpy(&expected.destination, destination, 4);
    expected.identifier = 0x1234;
    expected.sequence = 1;
    uint32_t source;
    memcpy(&source, data, 4);
    IcmpError error;
    const EchoMatch match = MatchEchoMessage(expected, source, data + 4, size - 4, &error);
    // An answer from anyone else, or one whose header has another type, is
    // never ours; a refusal carries its type and code.
    if (match == EchoMatch::Answered && (source != expected.destination || data[4] != 0)) abort();
    if (match == EchoMatch::Refused && (error.type != data[4] || error.code != data[5])) abort();
    // The raw path's parser: whatever it accepts lies inside the packet and
    // carries a checksum that holds.
    if (auto packet = ParseRawIcmpPacket(data, size)) {
        if (packet->icmp < data || packet->icmp + packet->length > data + size) abort();
        if (InternetChecksum(packet->icmp, packet->length) != 0) abort();
    }
    return 0;
}
