// SPDX-License-Identifier: BSD-3-Clause
#include "UdpPeer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The socket is closed only when Bind got one from the system; a peer never bound still holds -1.
UdpPeer::~UdpPeer() {
    if (fd >= 0) close(fd);
}

bool UdpPeer::Bind(const std::string& address, uint16_t port) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    // SO_REUSEADDR lets a later test bind the same address and port soon after an earlier peer
    // closed.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return false;
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// The port is read back from the socket itself, so after Bind with port 0 it is the one the system
// chose.
uint16_t UdpPeer::Port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// poll comes first so recvfrom never blocks; with a timeout of 0 only a datagram already queued is
// taken, and the 64 KiB buffer holds any UDP payload.
bool UdpPeer::Receive(std::string& data, sockaddr_in& from, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char buffer[65536];
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return false;
    data.assign(buffer, static_cast<size_t>(n));
    return true;
}

// True only when the whole datagram went out in one call.
bool UdpPeer::SendTo(const std::string& data, const sockaddr_in& to) {
    return sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(data.size());
}
