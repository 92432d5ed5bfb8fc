// SPDX-License-Identifier: BSD-3-Clause
#include "IcmpErrorQueue.h"

#include <linux/errqueue.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

std::optional<QueuedError> TakeQueuedError(int fd, void* data, size_t capacity) {
    sockaddr_storage destination{};
    // This is room for the kernel's extended error record and the sender address that follows it.
    alignas(cmsghdr) uint8_t control[512];
    iovec iov{data, capacity};
    msghdr msg{};
    msg.msg_name = &destination;
    msg.msg_namelen = sizeof destination;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT returns at once when the queue is empty. n counts the quoted datagram's octets
    // copied, at most `capacity`.
    const ssize_t n = recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) return std::nullopt;

    QueuedError queued;
    queued.length = static_cast<size_t>(n);
    // msg_name holds where the quoted datagram was sent. If it cannot be read, destination stays
    // not Valid().
    IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&destination), msg.msg_namelen, queued.destination,
                            &queued.destinationPort);
    // The kernel's record of the error, with the sender of an ICMP error
    // right after it.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        sock_extended_err err;
        const bool v4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
        const bool v6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
        // Other control messages, and ones too short for the record, are skipped.
        if ((!v4 && !v6) || c->cmsg_len < CMSG_LEN(sizeof err)) continue;
        memcpy(&err, CMSG_DATA(c), sizeof err);
        // A local error leaves icmp false, but the message is still returned with its length and
        // destination.
        if (err.ee_origin != SO_EE_ORIGIN_ICMP && err.ee_origin != SO_EE_ORIGIN_ICMP6) continue;
        queued.icmp = true;
        queued.icmp6 = err.ee_origin == SO_EE_ORIGIN_ICMP6;
        queued.type = err.ee_type;
        queued.code = err.ee_code;
        // The offender's sockaddr follows the record. If `room` is too short for it, FromSockaddr
        // refuses and offender stays not Valid().
        const size_t room = c->cmsg_len - CMSG_LEN(sizeof err);
        IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(CMSG_DATA(c) + sizeof err),
                                static_cast<socklen_t>(room), queued.offender);
        break;
    }
    return queued;
}

ssize_t SendDespiteQueuedErrors(int fd, const void* data, size_t length, const sockaddr* to, socklen_t toLength,
                                bool* errorsQueued) {
    for (int tries = 0;; ++tries) {
        const ssize_t sent = sendto(fd, data, length, 0, to, toLength);
        // At most four sendto calls are made (tries 0 to 3), and EINTR counts as a try too. The
        // last result is returned as it is.
        if (sent >= 0 || tries == 3) return sent;
        const int error = errno;
        if (error == EINTR) continue;
        // Whether an error waits in the queue (POLLERR without asking).
        pollfd p{fd, 0, 0};
        // With no events asked for and a zero timeout, poll still reports POLLERR. When no error
        // waits, the sendto errno is put back, because poll may have changed it.
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLERR) == 0) {
            errno = error;
            return sent;
        }
        if (errorsQueued != nullptr) *errorsQueued = true;
    }
}

void SendBatchDespiteQueuedErrors(int fd, mmsghdr* messages, size_t count, int* errors, bool* errorsQueued) {
    for (size_t done = 0; done < count;) {
        // Each call starts at the first message not yet handled. EINTR retries the same range.
        const int sent = sendmmsg(fd, messages + done, static_cast<unsigned>(count - done), 0);
        if (sent < 0 && errno == EINTR) continue;
        const size_t end = done + (sent > 0 ? static_cast<size_t>(sent) : 0);
        for (; done < end; ++done)
            errors[done] = messages[done].msg_len == messages[done].msg_hdr.msg_iov[0].iov_len ? 0 : EMSGSIZE;
        if (done == count) break;
        if (errorsQueued != nullptr) {
            pollfd p{fd, 0, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0) *errorsQueued = true;
        }
        const msghdr& h = messages[done].msg_hdr;
        // The message where the batch stopped, or the first one when sendmmsg itself failed, goes
        // alone. errno is read right after, before any other call can change it. The loop then
        // goes on with the next message.
        const ssize_t one = SendDespiteQueuedErrors(fd, h.msg_iov[0].iov_base, h.msg_iov[0].iov_len,
                                                    static_cast<const sockaddr*>(h.msg_name), h.msg_namelen,
                                                    errorsQueued);
        errors[done] = one < 0 ? errno : static_cast<size_t>(one) == h.msg_iov[0].iov_len ? 0 : EMSGSIZE;
        ++done;
    }
}
