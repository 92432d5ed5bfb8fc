// SPDX-License-Identifier: BSD-3-Clause
#include "Sweep.h"

#include "EchoProbe.h"
#include "FailureReason.h"
#include "PollConstants.h"
#include "ProxyRule.h"
#include "ReasonCode.h"
#include "RunPoll.h"
#include "SnmpEngine.h"
#include "SnmpRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>

namespace {

// Library sessions open at once at most: a device's session with its
// request in flight costs about 2 KB, so this bounds a run's memory
// whatever the number of devices, while a silent /16 still gets through
// its GETs in two rounds of 3 s.
constexpr size_t kMaxOpenSessions = 32768;
// Requests made before the engine is given a chance to send them.
constexpr size_t kSendBatch = 256;
// Echoes sent by one system call at most.
constexpr size_t kEchoBatch = 64;
// While packets wait for the pacer, the loop sleeps at least this long:
// the time-outs of a silent subnet, a fraction of a millisecond apart, are
// handled a few at a time rather than each with a wake of its own.
constexpr auto kTickFloor = std::chrono::milliseconds(5);

// ---- The run ---------------------------------------------------------------------

class Sweep {
public:
    Sweep(const TargetList& targets, const SnmpSessionSettings& settings, const SweepOptions& options,
          const SweepReport& report, const SweepProgress& progress)
        : targets(targets), addresses(targets.addresses), settings(settings), options(options), report(report), progress(progress),
          pacer(options.rate), inFlightLimit(std::max<size_t>(1, std::min<size_t>(options.concurrency, addresses.size()))),
          engine(&pacer, inFlightLimit) {}

    bool Run(std::string& error) {
        StartSnmpLibrary(kApplicationName, nullptr);
        const bool ok = Start(error) && Loop();
        active.clear();  // every session closes while the library still runs
        StopSnmpLibrary(kApplicationName);
        return ok;
    }

private:
    enum class Phase { Echo, Get };

    // What a reason needs of an echo's result (EchoResult less its sender).
    struct LastEcho {
        EchoResult::Kind kind = EchoResult::Kind::NoFacility;
        IcmpError icmp;
        int sendError = 0;
        LastEcho& operator=(const EchoResult& r) {
            kind = r.kind;
            icmp = r.icmp;
            sendError = r.sendError;
            return *this;
        }
        EchoResult Result() const {
            EchoResult r;
            r.kind = kind;
            r.icmp = icmp;
            r.sendError = sendError;
            return r;
        }
    };

    // One for every device in flight: a /16 holds 65,534 of them.
    struct Device {
        Phase phase = Phase::Echo;
        bool sequenceHeld = false;
        bool cardRefused = false;  // the card was refused or unreadable: sysDescr.0 alone was asked
        uint16_t sequence = 0;
        int attempts = 0;          // echoes sent
        SnmpClock::time_point echoDeadline{};
        LastEcho lastEcho;         // what became of the last echo, for the reason
        std::unique_ptr<SnmpSession> session;
        DeviceOutcome outcome;
    };

    // Where a device's echoes go: the proxy's ping target (the same for
    // every device), a host target's address, or the device's own.
    IpAddress PingTarget(const Device& d) const {
        if (d.outcome.proxyUsed) return proxyPingTarget;
        if (d.outcome.host) return d.outcome.host->address;
        return IpAddress::V4(htonl(d.outcome.address));
    }

    // What a session can be opened with for one device, it can for all:
    // checked once, before anything is sent.  The check also derives the
    // master keys, which every device's session then shares.
    bool Start(std::string& error) {
        std::string why;
        if (!engine.Ready(&why)) {
            error = "no UDP socket for SNMP: " + why;
            return false;
        }
        SnmpSessionSettings s = settings;
        s.peerAddress = "127.0.0.1";
        s.port = kSnmpPort;
        SnmpSession check;
        if (check.Open(s, &engine) == nullptr) {
            error = check.LastFailure().text;
            return false;
        }
        if (!options.noPing) echo.emplace(inFlightLimit);
        return true;
    }

    bool Loop() {
        while (reported < addresses.size()) {
            // A freed place admits the next device at once.
            while (active.size() < inFlightLimit && admitted < addresses.size()) Admit(admitted++);
            // Devices under way go first: their GETs take the packet
            // tokens before new devices' echoes, so few sessions wait open.
            engine.Process(SnmpClock::now(), engineReadable);
            engineReadable = true;
            for (SnmpExchangeEnd& end : engine.TakeFinished()) GetDone(end);
            ExpireEchoes(SnmpClock::now());
            SendEchoes(SnmpClock::now());
            ReportInOrder();
            if (reported == addresses.size() || (options.stop != nullptr && *options.stop)) break;
            if (active.size() < inFlightLimit && admitted < addresses.size()) continue;
            Wait();
        }
        return true;
    }

    void Admit(size_t index) {
        Device& d = active[index];
        d.outcome.address = addresses[index];
        if (options.card) d.outcome.card = std::make_shared<DeviceCard>();
        // Devices are admitted in order: a 0 is the next host target.
        if (d.outcome.address == 0 && nextHost < targets.hosts.size())
            d.outcome.host = std::make_shared<const HostTarget>(targets.hosts[nextHost++]);
        // The local proxy serves 127.0.0.1 as typed alone, not a host target.
        d.outcome.proxyUsed = !d.outcome.host && UsesProxy(in_addr{htonl(d.outcome.address)}, settings.version);
        if (!echo) {
            StartGet(index, d);
            return;
        }
        if (d.outcome.proxyUsed) {
            if (!proxyPingTargetParsed) {
                proxyPingTargetParsed = true;
                if (!ParsePingTarget(ProxyPingTarget(settings.community), proxyPingTarget)) proxyPingTarget = {};
            }
            if (!proxyPingTarget.Valid()) {
                // No address to ping: no echo goes out, and the echo step
                // ends unanswered, as in a single poll.
                d.outcome.echoSent = true;
                d.lastEcho.kind = EchoResult::Kind::NotSent;
                d.lastEcho.sendError = EINVAL;
                StartGet(index, d);
                return;
            }
        }
        echoQueue.push_back(index);
    }

    void SendEchoes(SnmpClock::time_point now) {
        while (!echoQueue.empty()) {
            // What the pacer allows now, a batch at most, goes out in one go.
            outgoing.clear();
            while (outgoing.size() < kEchoBatch && !echoQueue.empty() && pacer.TryTake(now)) {
                const size_t index = echoQueue.front();
                echoQueue.pop_front();
                auto it = active.find(index);
                if (it == active.end()) continue;
                Device& d = it->second;
                ++d.attempts;
                d.outcome.echoSent = true;
                EchoProber::Echo e;
                e.tag = index;
                e.destination = PingTarget(d);
                outgoing.push_back(e);
            }
            if (outgoing.empty()) return;
            echo->Send(outgoing.data(), outgoing.size(), std::string_view(kEchoRequestData, kEchoRequestSize));
            now = SnmpClock::now();
            // Every sequence number in use: these wait, in their order.
            for (auto e = outgoing.rbegin(); e != outgoing.rend(); ++e)
                if (e->error == EBUSY) {
                    --active.find(e->tag)->second.attempts;
                    echoQueue.push_front(e->tag);
                }
            bool busy = false;
            for (const EchoProber::Echo& e : outgoing) {
                Device& d = active.find(e.tag)->second;
                if (e.error == EBUSY) {
                    busy = true;
                    continue;
                }
                if (e.error != 0) {
                    // Not sent: the attempt ends at once, with the errno.
                    d.lastEcho = EchoResult();
                    d.lastEcho.kind = e.error == ENOTSOCK ? EchoResult::Kind::NoFacility : EchoResult::Kind::NotSent;
                    d.lastEcho.sendError = e.error;
                    if (e.error == ENOTSOCK) {
                        // No socket to send with: no echo went out.
                        d.outcome.echoSent = false;
                        d.lastEcho.sendError = echo->OpenError(e.destination.IsV6() ? AF_INET6 : AF_INET);
                    }
                    EchoUnanswered(e.tag, d);
                    continue;
                }
                d.sequence = e.sequence;
                d.sequenceHeld = true;
                d.echoDeadline = now + std::chrono::milliseconds(kEchoTimeoutsMs[d.attempts - 1]);
                echoDeadlines.emplace(d.echoDeadline, e.tag);
            }
            if (busy) return;
            // Replies are read while a burst goes out, before they can
            // crowd the socket's buffer.
            if (outgoing.size() == kEchoBatch) ReadEchoes();
        }
    }

    void ReleaseSequence(Device& d) {
        if (d.sequenceHeld) echo->Release(d.sequence);
        d.sequenceHeld = false;
    }

    // An attempt ended unanswered: the next one, or on to the GET.
    void EchoUnanswered(size_t index, Device& d) {
        ReleaseSequence(d);
        if (d.attempts < kEchoAttempts && d.lastEcho.kind != EchoResult::Kind::NoFacility)
            echoQueue.push_back(index);
        else
            StartGet(index, d);
    }

    void ExpireEchoes(SnmpClock::time_point now) {
        while (!echoDeadlines.empty() && echoDeadlines.top().first <= now) {
            const auto [due, index] = echoDeadlines.top();
            echoDeadlines.pop();
            auto it = active.find(index);
            if (it == active.end()) continue;
            Device& d = it->second;
            if (d.phase != Phase::Echo || !d.sequenceHeld || d.echoDeadline != due) continue;
            if (d.lastEcho.kind != EchoResult::Kind::IcmpError) d.lastEcho.kind = EchoResult::Kind::TimedOut;
            EchoUnanswered(index, d);
        }
    }

    void ReadEchoes() {
        if (!echo) return;
        for (const EchoProber::Seen& s : echo->Receive()) {
            auto it = active.find(static_cast<size_t>(s.tag));
            if (it == active.end()) continue;
            Device& d = it->second;
            if (d.phase != Phase::Echo || !d.sequenceHeld || d.sequence != s.sequence) continue;
            // Read after its attempt's time-out (at a later tick): too late.
            if (s.arrival > d.echoDeadline) continue;
            d.lastEcho = s.result;
            if (s.result.kind == EchoResult::Kind::Answered) {
                d.outcome.echoAnswered = true;
                ReleaseSequence(d);
                StartGet(it->first, d);
            } else {
                EchoUnanswered(it->first, d);  // like the single poll: the next attempt at once
            }
        }
    }

    // The echo step is over: the GET starts when a session may be opened.
    void StartGet(size_t index, Device& d) {
        ReleaseSequence(d);
        d.phase = Phase::Get;
        if (openSessions >= kMaxOpenSessions) {
            getQueue.push_back(index);
            return;
        }
        OpenGet(index, d);
    }

    void OpenGet(size_t index, Device& d) {
        ++openSessions;
        SnmpSessionSettings s = settings;
        s.peerAddress = PolledAddressText(d.outcome);
        s.port = Port(d);
        d.session = std::make_unique<SnmpSession>();
        std::unique_ptr<SnmpRequest> request;
        if (d.session->Open(s, &engine) != nullptr) {
            if (d.outcome.proxyUsed)
                if (const std::optional<std::string> inner = ProxyInnerCommunity(settings.community))
                    d.session->AcceptAnswerCommunity(*inner);
            request = MakeGet(d, options.card);
        }
        if (!request || !request->Start(index)) {
            PollObservation seen = Observe(d);
            seen.get = GetSeen::NotOpened;
            Done(index, d, seen);
            return;
        }
        // Requests go out in batches as they are made: a request waiting
        // to be sent keeps all of its memory.
        if (++startedSinceSend >= kSendBatch) {
            startedSinceSend = 0;
            engine.Process(SnmpClock::now());
        }
    }

    std::unique_ptr<SnmpRequest> MakeGet(Device& d, bool card) {
        return CreatePollGet(*d.session, card, PollTiming{options.getTimeoutSeconds, options.retries});
    }

    void GetDone(SnmpExchangeEnd& end) {
        auto it = active.find(static_cast<size_t>(end.tag));
        if (it == active.end()) return;
        Device& d = it->second;
        if (options.card && !d.cardRefused) {
            // The engine facts are the discovery's: read before the session
            // closes and the library forgets them.
            ReadEngineFacts(*d.session, *d.outcome.card);
            // An agent that refuses the whole card, or answers it
            // unreadably, is asked what a poll without the card asks, so
            // that the verdict is the same.
            if (CardAsksForPlainGet(end.response.get(), d.session->LastFailure(), *d.outcome.card)) {
                d.cardRefused = true;
                if (MakeGet(d, false)->Start(it->first)) return;
            }
        }
        const int32_t valueIndex = end.response ? PollValueIndex(*end.response, options.card && !d.cardRefused) : 1;
        PollObservation seen = Observe(d);
        ObserveGet(end.response.get(), d.session->LastFailure(), seen, valueIndex);
        if (seen.get == GetSeen::Answered) {
            d.outcome.getAnswered = true;
            d.outcome.responseMs = end.elapsedMs;
            d.outcome.value = end.response->VarBind(valueIndex).ValueText(false, false);
        }
        Done(it->first, d, seen);
    }

    // Why a failed device failed: the words and the code a single poll gives.
    void Done(size_t index, Device& d, const PollObservation& seen) {
        if (!d.outcome.getAnswered) {
            d.outcome.failure = FailureReason(seen);
            const char* code = ReasonCode(seen);
            d.outcome.reasonCode = code != nullptr ? code : "";
        }
        done.emplace(index, std::move(d.outcome));
        if (d.session) --openSessions;
        active.erase(index);  // closes its session: what the library kept for it goes
        // The freed session goes to the next device waiting for one.
        while (openSessions < kMaxOpenSessions && !getQueue.empty()) {
            const size_t next = getQueue.front();
            getQueue.pop_front();
            auto it = active.find(next);
            if (it != active.end()) OpenGet(next, it->second);
        }
        if (progress) progress(done.size() + reported, addresses.size());
    }

    // What the poll of this device saw before its GET, as a single poll
    // records it.
    PollObservation Observe(const Device& d) const {
        PollObservation seen;
        seen.version = settings.version;
        seen.deviceAddress = PolledAddressText(d.outcome);
        const IpAddress pingTarget = PingTarget(d);
        const bool pinged = pingTarget.IsV6() || (pingTarget.Valid() && pingTarget.v4.s_addr != 0);
        seen.pingTarget = pinged ? pingTarget.Text()
                          : d.outcome.proxyUsed ? ProxyPingTarget(settings.community)
                                                : seen.deviceAddress;
        seen.proxyUsed = d.outcome.proxyUsed;
        seen.port = Port(d);
        seen.userName = settings.userName;
        seen.authUsed = settings.version == SnmpV3 && settings.authProtocol != AuthNoAuth;
        seen.privacyUsed = settings.version == SnmpV3 && settings.authProtocol != AuthNoAuth &&
                           settings.privProtocol != PrivNoPriv;
        if (d.outcome.echoAnswered)
            seen.echo = EchoSeen::Answered;
        else if (options.noPing)
            seen.echo = EchoSeen::NotTried;
        else
            seen.echo = EchoSeenOf(d.lastEcho.Result());
        return seen;
    }

    uint32_t Port(const Device& d) const {
        if (d.outcome.host) return d.outcome.host->port != 0 ? d.outcome.host->port : kSnmpPort;
        return d.outcome.proxyUsed ? options.proxyPort : kSnmpPort;
    }

    void ReportInOrder() {
        for (auto it = done.find(reported); it != done.end(); it = done.find(reported)) {
            if (report) report(reported, it->second);
            done.erase(it);
            ++reported;
        }
    }

    void Wait() {
        const auto now = SnmpClock::now();
        SnmpClock::time_point until = now + std::chrono::seconds(1);
        SnmpClock::time_point due;
        if (engine.NextTimeout(due)) until = std::min(until, due);
        if (!echoDeadlines.empty()) until = std::min(until, echoDeadlines.top().first);
        // Packets wait for the pacer: the loop runs again when the tokens
        // for a batch of all that waits (the engine's and the echoes) are
        // due, and reads what has come meanwhile then, rather than waking
        // for every answer (what arrives carries its arrival time).
        // Time-outs falling close together (a silent subnet's) are handled
        // a few at a time, at most kTickFloor late; the replies are read
        // before any time-out is looked at, and one that came too late
        // does not count.
        const size_t waiting = echoQueue.size() + engine.SendsWaiting();
        if (waiting > 0) until = std::min(until, pacer.NextToken(now, waiting));
        const bool ticking = waiting > 0;
        auto wait = std::max(SnmpClock::duration::zero(), until - now);
        if (ticking) wait = std::max(wait, std::chrono::duration_cast<SnmpClock::duration>(kTickFloor));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        if (ticking) {
            ppoll(nullptr, 0, &timeout, nullptr);
            engineReadable = true;
            ReadEchoes();
            return;
        }
        // The engine's sockets, then the echo prober's.
        std::vector<pollfd> fds;
        for (const int fd : engine.Fds()) fds.push_back({fd, POLLIN, 0});
        const size_t firstEcho = fds.size();
        if (echo)
            for (const int fd : echo->Fds()) fds.push_back({fd, POLLIN, 0});
        const int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
        if (ready < 0) return;  // interrupted: the engine reads as it would unasked
        // The engine reads only when one of its sockets has something.
        engineReadable = false;
        for (size_t i = 0; i < firstEcho; ++i)
            if (fds[i].revents != 0) engineReadable = true;
        if (ready == 0) return;
        for (size_t i = firstEcho; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLERR)) {
                ReadEchoes();
                return;
            }
    }

    const TargetList& targets;
    const std::vector<uint32_t>& addresses;
    size_t nextHost = 0;  // the next host target to admit
    bool proxyPingTargetParsed = false;
    IpAddress proxyPingTarget;  // not Valid() when the proxy's target is no address
    const SnmpSessionSettings& settings;
    const SweepOptions& options;
    const SweepReport& report;
    const SweepProgress& progress;
    PacketPacer pacer;
    size_t inFlightLimit;
    SnmpEngine engine;
    std::optional<EchoProber> echo;
    size_t admitted = 0;
    size_t reported = 0;
    std::unordered_map<size_t, Device> active;
    std::unordered_map<size_t, DeviceOutcome> done;  // finished, waiting for those before them
    std::deque<size_t> echoQueue;
    std::vector<EchoProber::Echo> outgoing;  // the batch of echoes being sent
    std::deque<size_t> getQueue;  // echo done, waiting for a session
    size_t openSessions = 0;
    size_t startedSinceSend = 0;
    bool engineReadable = true;  // false when the last wait found the engine's sockets quiet
    using Deadline = std::pair<SnmpClock::time_point, size_t>;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> echoDeadlines;
};

}  // namespace

std::string PolledAddressText(const DeviceOutcome& outcome) {
    if (outcome.host) return outcome.host->address.Text();
    return IpAddress::V4(htonl(outcome.address)).Text();
}

bool RunSweep(const TargetList& targets, const SnmpSessionSettings& settings, const SweepOptions& options,
              const SweepReport& report, const SweepProgress& progress, std::string& error) {
    Sweep sweep(targets, settings, options, report, progress);
    return sweep.Run(error);
}

bool RunSweep(const std::vector<uint32_t>& addresses, const SnmpSessionSettings& settings,
              const SweepOptions& options, const SweepReport& report, const SweepProgress& progress,
              std::string& error) {
    TargetList targets;
    targets.addresses = addresses;
    return RunSweep(targets, settings, options, report, progress, error);
}
