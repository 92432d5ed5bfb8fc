// SPDX-License-Identifier: BSD-3-Clause
// Sits between SNMP clients and agents on loopback addresses: what a client
// sends to the relay goes to the agent its route picks, the agent's answer
// goes back to the client that last wrote to that agent, and every datagram
// both ways is recorded.  One route plays a fixed wire between a session and
// one agent; the other stands in for the local SNMP proxy.
#pragma once

#include "UdpPeer.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class UdpRelay {
public:
    // Where a client's datagram goes; false drops it (it is still recorded).
    using Route = std::function<bool(const std::string& datagram, sockaddr_in& agent)>;
    // Every datagram to address:port.
    static Route ToAgent(const std::string& address, uint16_t port);
    // The local proxy's rule: SNMPv1/v2c messages go unchanged to port 161
    // of the address at the head of their community ("127.0.0.11/public";
    // the whole string when it has no '/').  Only 127.0.0.0/8 is ever
    // contacted; other targets are only recorded.
    static Route ByCommunity();

    UdpRelay() = default;
    ~UdpRelay() { Stop(); }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // Before Start: each answer goes back `delay` after the agent sent it.
    void SetAnswerDelay(std::chrono::milliseconds delay) { answerDelay = delay; }
    // Before Start: answers go back from this other address (and the
    // relay's port), as a multi-homed agent may answer.
    void SetAnswerAddress(const std::string& address) { answerAddress = address; }

    // Listens on address:port (port 0 picks a free one) and starts relaying;
    // the agents see the relay's datagrams come from `address`.
    bool Start(const std::string& address, uint16_t port, Route route);
    void Stop();
    uint16_t Port() const { return front.Port(); }

    // Datagrams so far, in order; toAgent tells the direction.
    struct Datagram {
        bool toAgent;
        std::string data;
    };
    std::vector<Datagram> Recorded() const;
    // The community strings of the clients' SNMPv1/v2c messages, in order.
    std::vector<std::string> Communities() const;
    void Clear();

private:
    void Run();

    UdpPeer front, back, side;
    std::chrono::milliseconds answerDelay{0};
    std::string answerAddress;
    Route route;
    std::map<std::pair<uint32_t, uint16_t>, sockaddr_in> clientOf;  // by agent address and port
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<Datagram> recorded;
};
