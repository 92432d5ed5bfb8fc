// SPDX-License-Identifier: BSD-3-Clause
// The datagrams one recvmmsg call takes: the SNMP engine's UDP sockets and
// the echo probe's ICMP sockets read their bursts the same way.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

// Room for `count` datagrams of `each` octets, with their senders.  The
// room itself is the caller's (`Room(k)`), so that it can be left
// untouched until a datagram lands in it.
template <unsigned count>
struct ReadBatchHeaders {
    mmsghdr messages[count];
    iovec pieces[count];
    sockaddr_storage from[count];

    // Points message k < n at `room + k * each` and at its own sender
    // address, ready for the next recvmmsg(fd, messages, n, ...).
    void Prepare(uint8_t* room, size_t each, unsigned n = count) {
        for (unsigned k = 0; k < n && k < count; ++k) {
            pieces[k] = iovec{room + k * each, each};
            msghdr& h = messages[k].msg_hdr;
            h = msghdr{};
            h.msg_name = &from[k];
            h.msg_namelen = sizeof from[k];
            h.msg_iov = &pieces[k];
            h.msg_iovlen = 1;
        }
    }
};
