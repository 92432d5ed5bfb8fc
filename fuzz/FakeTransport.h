// SPDX-License-Identifier: BSD-3-Clause
// A library transport that touches no network: what the library sends is
// kept, and what it receives is taken from a queue of messages the fuzz
// target fills.  A pipe stands for the socket so that the library's own
// select loop sees one readable descriptor per queued message; once the
// queue is empty nothing is readable and the request times out.
#pragma once

#include "FuzzSupport.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace fuzz {

class FakeTransport {
public:
    // Rewrites a message just before the library receives it, given the
    // last message the library sent.
    using Rewrite = std::function<void(std::string& message, const std::string& lastSent)>;

    static FakeTransport& Instance() {
        static FakeTransport instance;
        return instance;
    }

    // Empties the queue and the pipe, then queues the messages.
    void Load(const std::vector<std::string>& messages, Rewrite rewrite = nullptr) {
        char drain[256];
        while (read(fds[0], drain, sizeof drain) > 0) {
        }
        queue.assign(messages.begin(), messages.end());
        this->rewrite = std::move(rewrite);
        sent.clear();
        for (size_t i = 0; i < queue.size(); ++i)
            if (write(fds[1], "m", 1) != 1) abort();  // the pipe holds far more than an input's messages
    }

    // A new library transport over the queue; the library frees it.
    netsnmp_transport* Make() {
        netsnmp_transport* t = SNMP_MALLOC_TYPEDEF(netsnmp_transport);
        t->domain = netsnmpUDPDomain;
        t->domain_length = netsnmpUDPDomain_len;
        t->sock = fds[0];
        t->flags = NETSNMP_TRANSPORT_FLAG_OPENED;
        t->msgMaxSize = 65535;
        t->f_recv = Recv;
        t->f_send = Send;
        t->f_close = Close;
        t->f_fmtaddr = FormatAddress;
        return t;
    }

    const std::vector<std::string>& Sent() const { return sent; }

private:
    FakeTransport() {
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) abort();
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    }

    static int Recv(netsnmp_transport*, void* buffer, int size, void** opaque, int* olength) {
        FakeTransport& self = Instance();
        *opaque = nullptr;
        *olength = 0;
        char token;
        if (read(self.fds[0], &token, 1) != 1 || self.queue.empty()) {
            errno = EAGAIN;
            return -1;
        }
        std::string message = std::move(self.queue.front());
        self.queue.pop_front();
        if (self.rewrite) self.rewrite(message, self.sent.empty() ? std::string() : self.sent.back());
        const int n = message.size() < static_cast<size_t>(size) ? static_cast<int>(message.size()) : size;
        memcpy(buffer, message.data(), static_cast<size_t>(n));
        return n;
    }

    static int Send(netsnmp_transport*, const void* buffer, int size, void**, int*) {
        Instance().sent.emplace_back(static_cast<const char*>(buffer), static_cast<size_t>(size));
        return size;
    }

    // The pipe outlives every session.
    static int Close(netsnmp_transport* t) {
        t->sock = -1;
        return 0;
    }

    static char* FormatAddress(netsnmp_transport*, const void*, int) { return strdup("fuzz"); }

    int fds[2] = {-1, -1};
    std::deque<std::string> queue;
    std::vector<std::string> sent;
    Rewrite rewrite;
};

}  // namespace fuzz
