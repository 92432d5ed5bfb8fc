// SPDX-License-Identifier: BSD-3-Clause
#include "HostileResponder.h"

// Binding first means a failed bind starts no thread; resetting stopping lets a stopped responder
// start again.
bool HostileResponder::Start(const std::string& address, uint16_t port, Script s) {
    if (!peer.Bind(address, port)) return false;
    script = std::move(s);
    stopping = false;
    thread = std::thread([this] { Run(); });
    return true;
}

void HostileResponder::Stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
}

void HostileResponder::Run() {
    while (!stopping) {
        std::string request;
        sockaddr_in from{};
        // The 50 ms receive limit bounds how long Stop waits for the loop to notice.
        if (!peer.Receive(request, from, 50)) continue;
        const int n = requests++;
        for (const Datagram& d : script(n, request)) {
            if (d.address.empty()) {
                peer.SendTo(d.data, from);
                continue;
            }
            // One new socket per such datagram; when address:port cannot be bound, that datagram
            // is not sent.
            UdpPeer elsewhere;
            if (elsewhere.Bind(d.address, d.port)) elsewhere.SendTo(d.data, from);
        }
    }
}
