// A stand-in for the local SNMP proxy: takes SNMPv1/v2c messages on a UDP
// port, forwards each unchanged to port 161 of the address named at the head
// of its community string ("127.0.0.11/public"; the whole string when it has
// no '/') and relays the answer back.  Targets outside 127.0.0.0/8 are never
// contacted: such messages are only recorded.
#pragma once

#include "UdpPeer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SnmpProxyRelay {
public:
    SnmpProxyRelay() = default;
    ~SnmpProxyRelay() { Stop(); }
    SnmpProxyRelay(const SnmpProxyRelay&) = delete;
    SnmpProxyRelay& operator=(const SnmpProxyRelay&) = delete;

    // Listens on address:port (port 0 picks a free one) and starts relaying.
    bool Start(const std::string& address = "127.0.0.1", uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return port; }

    // The community strings of the messages received so far, in order.
    std::vector<std::string> Communities() const;
    void Clear();

private:
    void Run();

    UdpPeer listener;
    uint16_t port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> communities;
};

// The community string of an SNMPv1/v2c message; false when the message is
// not one.
bool ReadSnmpCommunity(const std::string& message, std::string& community);
