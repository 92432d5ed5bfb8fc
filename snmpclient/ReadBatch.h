// SPDX-License-Identifier: BSD-3-Clause
// The datagrams one recvmmsg call takes: the SNMP engine's UDP sockets and
// the echo probe's ICMP sockets read their bursts the same way, each
// datagram with the kernel's stamp of its arrival (SO_TIMESTAMPNS, set on
// the socket by its owner).
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Room for `count` datagrams of `each` octets, with their senders and
// arrival stamps.  The room itself is the caller's, so that it can be left
// untouched until a datagram lands in it.
template <unsigned count>
struct ReadBatchHeaders {
    mmsghdr messages[count];
    iovec pieces[count];
    sockaddr_storage from[count];
    alignas(cmsghdr) uint8_t control[count][CMSG_SPACE(sizeof(timespec))];

    // Points message k < n at `room + k * each`, at its own sender address
    // and at room for its stamp, ready for the next
    // recvmmsg(fd, messages, n, ...).
    void Prepare(uint8_t* room, size_t each, unsigned n = count) {
        for (unsigned k = 0; k < n && k < count; ++k) {
            pieces[k] = iovec{room + k * each, each};
            msghdr& h = messages[k].msg_hdr;
            h = msghdr{};
            h.msg_name = &from[k];
            h.msg_namelen = sizeof from[k];
            h.msg_iov = &pieces[k];
            h.msg_iovlen = 1;
            h.msg_control = control[k];
            h.msg_controllen = sizeof control[k];
        }
    }
};

// The clock a read's "now" is on, for the arrival of what it read.
struct ReadClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    timespec wallNow = Wall();

    static timespec Wall() {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return t;
    }

    // When a message read just now arrived: the kernel stamps it with the
    // system clock, which says how long ago that was.  Without a stamp,
    // or with one that makes no sense (the system clock was set
    // meanwhile), now.
    std::chrono::steady_clock::time_point ArrivalOf(msghdr& h) const {
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS ||
                c->cmsg_len < CMSG_LEN(sizeof(timespec)))
                continue;
            timespec stamp;
            memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            const auto ago = std::chrono::seconds(wallNow.tv_sec - stamp.tv_sec) +
                             std::chrono::nanoseconds(wallNow.tv_nsec - stamp.tv_nsec);
            if (ago < std::chrono::nanoseconds::zero() || ago > std::chrono::seconds(60)) return now;
            return now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(ago);
        }
        return now;
    }
};
