// SPDX-License-Identifier: BSD-3-Clause
// A UDP socket on a loopback address for tests that play a peer: read what
// the program sends, answer or stay silent.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <string>

class UdpPeer {
public:
    UdpPeer() = default;
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    // Binds to address:port (port 0 picks a free one).
    bool Bind(const std::string& address, uint16_t port);
    uint16_t Port() const;
    // One datagram within the time, or false; `from` is where it came from.
    bool Receive(std::string& data, sockaddr_in& from, int timeoutMs);
    bool SendTo(const std::string& data, const sockaddr_in& to);
    int Fd() const { return fd; }

private:
    int fd = -1;
};
