// SPDX-License-Identifier: BSD-3-Clause
// An echo facility of the test's own: it records what it is asked to send
// and answers as the test says, without sending anything.
#pragma once

#include "EchoProbe.h"

#include <ostream>
#include <string>
#include <vector>

// Addresses in test messages as their text.
inline void PrintTo(const IpAddress& a, std::ostream* os) { *os << (a.Valid() ? a.Text() : "(none)"); }

class FakeEcho : public EchoFacility {
public:
    // Per attempt, what becomes of the echo; attempts beyond the list time
    // out.
    explicit FakeEcho(std::vector<EchoResult::Kind> results = {}) : results(std::move(results)) {}

    // Every echo is answered at once.
    static FakeEcho AnswerAll() { return FakeEcho(std::vector<EchoResult::Kind>(3, EchoResult::Kind::Answered)); }
    // A system that has no echo facility at all.
    static FakeEcho Nothing() { return FakeEcho({EchoResult::Kind::NoFacility}); }

    EchoResult Echo(const IpAddress& destination, std::string_view payload,
                    std::chrono::milliseconds timeout) override {
        EchoResult r;
        r.kind = echoes.size() < results.size() ? results[echoes.size()] : EchoResult::Kind::TimedOut;
        if (r.kind != EchoResult::Kind::NoFacility)
            echoes.push_back({destination, timeout.count(), std::string(payload)});
        if (r.kind == EchoResult::Kind::IcmpError) r.icmp = IcmpError{3, 1};  // host unreachable
        return r;
    }

    struct Sent {
        IpAddress destination;
        long timeoutMs;
        std::string payload;
    };
    std::vector<Sent> echoes;

    // The destinations as text ("127.0.0.1", "::1", "fe80::1%lo").
    std::vector<std::string> Destinations() const {
        std::vector<std::string> d;
        for (const Sent& s : echoes) d.push_back(s.destination.Text());
        return d;
    }
    std::vector<long> Timeouts() const {
        std::vector<long> t;
        for (const Sent& s : echoes) t.push_back(s.timeoutMs);
        return t;
    }

private:
    std::vector<EchoResult::Kind> results;
};
