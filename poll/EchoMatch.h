// SPDX-License-Identifier: BSD-3-Clause
// Telling the answers to one ICMP echo request from the rest of the ICMP
// traffic that a socket sees.  Free functions over received bytes, so that
// any prober that keeps its own expectations (one echo at a time, or one per
// device of a sweep) can use them.  No sockets here.  ICMP for IPv4
// destinations, ICMPv6 for IPv6 ones.
#pragma once

#include "IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// The echo request that an answer must belong to.
struct EchoExpectation {
    IpAddress destination;  // where the echo went
    uint16_t identifier;    // echo identifier, host byte order
    uint16_t sequence;      // echo sequence number, host byte order
};

enum class EchoMatch {
    Unrelated,  // not about our echo: keep waiting
    Answered,   // the echo reply we wait for
    Refused,    // an ICMP error that quotes our echo (unreachable, time exceeded, parameter problem)
};

// Type and code of an ICMP error message, as they came: ICMPv6 types and
// codes when `v6`.
struct IcmpError {
    uint8_t type = 0;
    uint8_t code = 0;
    bool v6 = false;
};

// The predicate that says whether an ICMP message is ours.  `icmp` points
// at the ICMP header of a message of `length` bytes that came from
// `source`; it is an ICMPv6 message when the destination is IPv6.  An echo
// reply is ours when it comes from the destination and carries our
// identifier and sequence number; an error is ours when the packet it
// quotes is our echo request to the destination.  For Refused, `error`
// (when given) receives the error's type and code.  The checksum is not
// looked at here: see ParseRawIcmpPacket, and EchoProbe.cpp for ICMPv6.
EchoMatch MatchEchoMessage(const EchoExpectation& expected, const IpAddress& source, const uint8_t* icmp,
                           size_t length, IcmpError* error = nullptr);

// Whether `source` is the host `destination` names: the same address and,
// where both carry a zone, the same zone (the system gives the zone of a
// link-local source only).
bool SameHost(const IpAddress& destination, const IpAddress& source);

// The Internet checksum (RFC 1071) of `length` bytes, in host byte order.
// Over a whole ICMP message whose checksum field is right it gives 0.
uint16_t InternetChecksum(const uint8_t* data, size_t length);

// The ICMP message inside one packet as a raw ICMP socket delivers it.
struct RawIcmpPacket {
    uint32_t source;      // sender, network byte order
    const uint8_t* icmp;  // ICMP header, inside the packet
    size_t length;        // ICMP header and data
};

// Gives the ICMP message of `packet` when the packet is a whole IPv4 packet
// of ICMP and the ICMP checksum holds; nullopt otherwise.  A raw socket gets
// its copy of a message before the kernel has checked that checksum, so the
// raw path must check it itself; a ping socket only gets messages that
// passed the kernel's check.  (IPv4 only: a raw ICMPv6 socket reads the
// ICMPv6 message alone, its checksum checked by the kernel.)
std::optional<RawIcmpPacket> ParseRawIcmpPacket(const uint8_t* packet, size_t length);
