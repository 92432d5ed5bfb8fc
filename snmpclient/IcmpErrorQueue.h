// SPDX-License-Identifier: BSD-3-Clause
// The ICMP errors the kernel queues on a socket with IP_RECVERR (IPv4) or
// IPV6_RECVERR (IPv6) set: the SNMP engine's UDP sockets and the echo
// probe's ping sockets read them the same way.
#pragma once

#include "IpAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// One message taken off a socket's error queue.
struct QueuedError {
    bool icmp = false;           // an ICMP or ICMPv6 error (not a local one); the fields below are its
    bool icmp6 = false;          // ICMPv6: type and code are ICMPv6's
    uint8_t type = 0;            // ICMP type
    uint8_t code = 0;            // ICMP code
    IpAddress offender;          // who sent the error; not Valid() when not said
    IpAddress destination;       // where the datagram it quotes was sent; not Valid() when not said
    uint16_t destinationPort = 0;
    size_t length = 0;           // octets of that datagram copied into the caller's buffer
};

// Takes one message off `fd`'s error queue without waiting; the start of
// the datagram it quotes goes into `data` (up to `capacity` octets).
// Nothing when no message is queued.
std::optional<QueuedError> TakeQueuedError(int fd, void* data, size_t capacity);

// Sends one datagram with sendto().  With IP_RECVERR (IPV6_RECVERR) set, an ICMP error
// about an earlier datagram (a port unreachable from another device, say)
// makes the next send fail with that error, and nothing is sent.  When the
// send fails while an error waits in the queue, the send is tried again (a
// few times at most): the queue keeps the errors for the reader.  Gives
// sendto()'s result; errno as it left it.  `errorsQueued`, when given, is
// set when an error was found waiting: the send took the socket's pending
// error, so no read will report it, and the queue must be read.
ssize_t SendDespiteQueuedErrors(int fd, const void* data, size_t length, const sockaddr* to, socklen_t toLength,
                                bool* errorsQueued = nullptr);

// Sends `count` messages (one piece each, msg_name set) with sendmmsg(), in
// as few calls as it can.  A message the batch stops at goes alone, through
// SendDespiteQueuedErrors, which gives its errno (or sends it when what
// stopped the batch was an error queued earlier); the batch goes on after
// it.  `errors[k]` gets 0 or message k's errno (EMSGSIZE when less was
// sent).  `errorsQueued` as for SendDespiteQueuedErrors: a batch may take
// the socket's pending error without telling, so an error waiting in the
// queue when the batch stops sets it as well.
void SendBatchDespiteQueuedErrors(int fd, mmsghdr* messages, size_t count, int* errors,
                                  bool* errorsQueued = nullptr);
