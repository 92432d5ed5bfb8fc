// An echo facility of the test's own: it records what the probe asks of it
// and answers as the test says, without sending anything.
#pragma once

#include "IcmpFunctions.h"

#include <cstring>
#include <string>
#include <vector>

struct FakeEcho {
    // Per attempt: the status of the reply record the fake gives; attempts
    // beyond the list give no reply at all (a time-out).
    static inline std::vector<uint32_t> replies;
    static inline bool failCreate = false;

    static inline std::vector<uint32_t> destinations;
    static inline std::vector<uint32_t> timeouts;
    static inline std::vector<std::string> payloads;
    static inline int opened = 0;
    static inline int closed = 0;

    static void Reset(std::vector<uint32_t> answers = {}) {
        replies = std::move(answers);
        failCreate = false;
        destinations.clear();
        timeouts.clear();
        payloads.clear();
        opened = closed = 0;
    }

    // Every echo is answered at once.
    static void AnswerAll() { Reset(std::vector<uint32_t>(3, kIcmpSuccess)); }

    static void Load(IcmpFunctions& f) {
        f.create = Create;
        f.close = Close;
        f.send = Send;
    }
    // A system that has no echo facility at all.
    static void LoadNothing(IcmpFunctions&) {}

    static IcmpHandle Create() {
        if (failCreate) return nullptr;
        ++opened;
        return &opened;
    }
    static bool Close(IcmpHandle) {
        ++closed;
        return true;
    }
    static uint32_t Send(IcmpHandle, uint32_t destination, const void* data, uint16_t size, void* reply,
                         uint32_t replySize, uint32_t timeoutMs) {
        destinations.push_back(destination);
        timeouts.push_back(timeoutMs);
        payloads.emplace_back(static_cast<const char*>(data), size);
        const size_t attempt = timeouts.size() - 1;
        if (attempt >= replies.size() || replySize < sizeof(IcmpEchoReply)) return 0;
        IcmpEchoReply record{};
        record.address = destination;
        record.status = replies[attempt];
        memcpy(reply, &record, sizeof record);
        return 1;
    }
};
