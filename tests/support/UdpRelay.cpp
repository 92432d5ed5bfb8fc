// SPDX-License-Identifier: BSD-3-Clause
#include "UdpRelay.h"

#include "Ber.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <deque>

namespace {

// Key for clientOf: the address and port as they sit in the structure, in network byte order, so
// the same agent always maps to the same key.
std::pair<uint32_t, uint16_t> KeyOf(const sockaddr_in& a) { return {a.sin_addr.s_addr, a.sin_port}; }

// Fills a whole IPv4 socket address; false when the text is not dotted IPv4.
bool Address(const std::string& text, uint16_t port, sockaddr_in& out) {
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

}  // namespace

UdpRelay::Route UdpRelay::ToAgent(const std::string& address, uint16_t port) {
    // The datagram is not looked at: every call gives the same fixed agent.
    return [address, port](const std::string&, sockaddr_in& agent) { return Address(address, port, agent); };
}

UdpRelay::Route UdpRelay::ByCommunity() {
    return [](const std::string& datagram, sockaddr_in& agent) {
        std::string community;
        if (!ber::Community(datagram, community)) return false;
        return Address(community.substr(0, community.find('/')), 161, agent) &&
               (ntohl(agent.sin_addr.s_addr) >> 24) == 127;
    };
}

bool UdpRelay::Start(const std::string& address, uint16_t port, Route r) {
    // back takes a free port on the same address, so agents see the relay's datagrams come from
    // it; side must be bound after front, because it reuses front's port.
    if (!front.Bind(address, port) || !back.Bind(address, 0)) return false;
    if (!answerAddress.empty() && !side.Bind(answerAddress, front.Port())) return false;
    route = std::move(r);
    // Reset so that a Stop made earlier does not end the new loop at once.
    stopping = false;
    thread = std::thread([this] { Run(); });
    return true;
}

void UdpRelay::Stop() {
    // The loop looks at stopping at least every 50 ms, so join returns within about that time.
    stopping = true;
    if (thread.joinable()) thread.join();
}

std::vector<UdpRelay::Datagram> UdpRelay::Recorded() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

std::vector<std::string> UdpRelay::Communities() const {
    std::vector<std::string> out;
    // Parses Recorded's copy, so the mutex is not held while decoding.
    for (const Datagram& d : Recorded()) {
        std::string community;
        if (d.toAgent && ber::Community(d.data, community)) out.push_back(community);
    }
    return out;
}

void UdpRelay::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
}

void UdpRelay::Run() {
    using Clock = std::chrono::steady_clock;
    struct Answer {
        Clock::time_point due;
        std::string data;
        sockaddr_in client;
    };
    std::deque<Answer> answers;  // the delay is the same for all: in order of due time
    // With an answer address set, answers leave from side; otherwise from front, the socket the
    // client wrote to.
    UdpPeer& answering = answerAddress.empty() ? front : side;
    while (!stopping) {
        // The wait is at most 50 ms so stopping is seen, and shorter when an answer falls due: due
        // in 12.3 ms gives 13, already overdue gives 0.
        int wait = 50;
        if (!answers.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(answers.front().due - Clock::now());
            wait = static_cast<int>(std::clamp<long long>(left.count(), 0, 50));
        }
        pollfd fds[2] = {{front.Fd(), POLLIN, 0}, {back.Fd(), POLLIN, 0}};
        poll(fds, 2, wait);
        // Due answers go out after each poll, whether or not a datagram arrived.
        while (!answers.empty() && answers.front().due <= Clock::now()) {
            answering.SendTo(answers.front().data, answers.front().client);
            answers.pop_front();
        }
        std::string data;
        sockaddr_in from{};
        // A timeout of 0 only takes the datagram poll reported.
        if ((fds[0].revents & POLLIN) && front.Receive(data, from, 0)) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Recorded before routing, so a datagram the route drops still shows up in
                // Recorded.
                recorded.push_back({true, data});
            }
            sockaddr_in agent{};
            if (route(data, agent)) {
                // Only the last client per agent is kept: a later client writing to the same agent
                // takes over its answers.
                clientOf[KeyOf(agent)] = from;
                back.SendTo(data, agent);
            }
        }
        if ((fds[1].revents & POLLIN) && back.Receive(data, from, 0)) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                recorded.push_back({false, data});
            }
            const auto client = clientOf.find(KeyOf(from));
            // A datagram from an agent no client wrote to is recorded but goes nowhere; with no
            // delay set an answer is due at once and leaves on the next pass.
            if (client != clientOf.end()) answers.push_back({Clock::now() + answerDelay, data, client->second});
        }
    }
}
