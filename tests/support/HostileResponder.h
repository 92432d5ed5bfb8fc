// SPDX-License-Identifier: BSD-3-Clause
// A peer that answers SNMP requests the way an attacker on the network
// could: a test gives, per request received, what to send back and from
// where (the peer's own socket, another port, another address).
#pragma once

#include "UdpPeer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class HostileResponder {
public:
    // One datagram to send back: from the peer's own socket when `address`
    // is empty, else from a socket bound to address:port (port 0: any).
    struct Datagram {
        Datagram(std::string data, std::string address = "", uint16_t port = 0)
            : data(std::move(data)), address(std::move(address)), port(port) {}
        std::string data;
        std::string address;
        uint16_t port;
    };
    // Given the n-th request (0-based), what to send back, in order.
    using Script = std::function<std::vector<Datagram>(int n, const std::string& request)>;

    HostileResponder() = default;
    ~HostileResponder() { Stop(); }
    HostileResponder(const HostileResponder&) = delete;
    HostileResponder& operator=(const HostileResponder&) = delete;

    bool Start(const std::string& address, uint16_t port, Script script);
    void Stop();
    uint16_t Port() const { return peer.Port(); }
    int Requests() const { return requests.load(); }

private:
    void Run();

    UdpPeer peer;
    Script script;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> requests{0};
};
