/*
 * Relays SNMPv1/v2c datagrams for the tests. Start binds the listener and runs Run on a background
 * thread, which records each message's community under the mutex, forwards the unchanged message
 * to port 161 of the IPv4 address before the first '/' of that community, and passes the first
 * answer back to the sender. ReadHeader parses one BER tag and definite length, and
 * ReadSnmpCommunity uses it to step through the outer SEQUENCE, the version INTEGER and the OCTET
 * STRING. Communities and Clear may be called from the test thread while Run is adding entries.
 */
#include "SnmpProxyRelay.h"

#include <arpa/inet.h>

namespace {

// Reads one BER tag and length at `pos`; leaves `pos` at the contents.
bool ReadHeader(const std::string& m, size_t& pos, unsigned char& tag, size_t& length) {
    // Needs at least the tag and first length byte. The long form allows 1 to 4 length bytes, e.g.
    // 0x82 0x01 0x2c gives 300. The last check keeps the value inside the message, so callers can
    // skip or substr it without more checks.
    if (pos + 2 > m.size()) return false;
    tag = static_cast<unsigned char>(m[pos++]);
    size_t first = static_cast<unsigned char>(m[pos++]);
    if (first < 0x80) {
        length = first;
    } else {
        const size_t bytes = first & 0x7f;
        if (bytes == 0 || bytes > 4 || pos + bytes > m.size()) return false;
        length = 0;
        for (size_t i = 0; i < bytes; ++i) length = length << 8 | static_cast<unsigned char>(m[pos++]);
    }
    return length <= m.size() - pos;
}

}  // namespace

bool ReadSnmpCommunity(const std::string& message, std::string& community) {
    size_t pos = 0;
    unsigned char tag;
    size_t length;
    if (!ReadHeader(message, pos, tag, length) || tag != 0x30) return false;
    if (!ReadHeader(message, pos, tag, length) || tag != 0x02) return false;  // version
    // Skips the version's value; ReadHeader has already bounded length to the message.
    pos += length;
    if (!ReadHeader(message, pos, tag, length) || tag != 0x04) return false;
    community = message.substr(pos, length);
    return true;
}

bool SnmpProxyRelay::Start(const std::string& address, uint16_t wanted) {
    if (!listener.Bind(address, wanted)) return false;
    port = listener.Port();
    stopping = false;
    thread = std::thread([this] { Run(); });
    return true;
}

void SnmpProxyRelay::Stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
}

std::vector<std::string> SnmpProxyRelay::Communities() const {
    std::lock_guard<std::mutex> lock(mutex);
    return communities;
}

void SnmpProxyRelay::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    communities.clear();
}

void SnmpProxyRelay::Run() {
    while (!stopping) {
        std::string request;
        sockaddr_in client{};
        if (!listener.Receive(request, client, 100)) continue;
        std::string community;
        if (!ReadSnmpCommunity(request, community)) continue;
        {
            std::lock_guard<std::mutex> lock(mutex);
            communities.push_back(community);
        }
        const std::string target = community.substr(0, community.find('/'));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(161);
        // Only addresses whose first octet is 127 are contacted; others stay recorded but get no
        // answer.
        if (inet_pton(AF_INET, target.c_str(), &to.sin_addr) != 1 || (ntohl(to.sin_addr.s_addr) >> 24) != 127)
            continue;
        UdpPeer upstream;
        std::string answer;
        sockaddr_in from{};
        // A fresh ephemeral socket per request, waiting up to 2.5 s; requests are handled one at a
        // time, and with no answer the client gets nothing.
        if (upstream.Bind("127.0.0.1", 0) && upstream.SendTo(request, to) && upstream.Receive(answer, from, 2500))
            listener.SendTo(answer, client);
    }
}
