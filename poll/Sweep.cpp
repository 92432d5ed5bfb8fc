// SPDX-License-Identifier: BSD-3-Clause
#include "Sweep.h"

#include "EchoProbe.h"
#include "IcmpErrorQueue.h"
#include "FailureReason.h"
#include "ProxyRule.h"
#include "RunPoll.h"
#include "SnmpSweep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <queue>
#include <unordered_map>

namespace {

constexpr uint32_t kSnmpPort = 161;
constexpr int kEchoAttempts = 3;
// Descriptors kept free besides one per device in flight: standard streams,
// the ICMP socket, the event queue, the library's own.
constexpr rlim_t kReservedFiles = 32;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
constexpr size_t kIcmpHeaderSize = 8;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// ---- One ICMP socket for every echo of the run -------------------------------

class EchoChannel {
public:
    ~EchoChannel() {
        if (fd >= 0) close(fd);
    }

    // A ping socket where the system permits one, else a raw socket.  False
    // when neither can be had: every echo then counts as unanswered.
    bool Open() {
        const EchoSocket opened = OpenEchoSocket(SOCK_NONBLOCK);
        fd = opened.fd;
        raw = opened.kind == EchoSocketKind::RawSocket;
        identifier = opened.identifier;
        return fd >= 0;
    }

    int Fd() const { return fd; }
    uint16_t Identifier() const { return identifier; }

    bool Send(uint32_t destination, uint16_t sequence) {
        return SendEchoRequest(fd, destination, identifier, sequence,
                               std::string_view(kEchoRequestData, kEchoRequestSize)) == 0;
    }

    // One message read from the socket, or from a ping socket's error
    // queue: its ICMP part, who sent it, and the sequence number of the
    // echo it is about (when it names one).
    struct Message {
        const uint8_t* icmp = nullptr;
        size_t length = 0;
        uint32_t source = 0;
        uint16_t sequence = 0;
        bool fromErrorQueue = false;
        IcmpError error;  // for the error queue: its type and code
    };

    // False when nothing more is there.
    bool Receive(Message& m) {
        // Bounded, so that a socket that keeps failing cannot hold the loop.
        for (int reads = 0; reads < 4096; ++reads) {
            if (!raw) {
                const ErrorRead queued = ReceiveError(m);
                if (queued == ErrorRead::Ours) return true;
                if (queued == ErrorRead::Other) continue;
            }
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (!raw && errno != EAGAIN && errno != EWOULDBLOCK) continue;  // an error is queued: read it
                return false;
            }
            m = Message();
            m.icmp = packet;
            m.length = static_cast<size_t>(n);
            m.source = from.sin_addr.s_addr;
            if (raw) {  // a raw socket gives the IP header too, and no checksum check
                const auto parsed = ParseRawIcmpPacket(packet, m.length);
                if (!parsed) continue;
                m.source = parsed->source;
                m.icmp = parsed->icmp;
                m.length = parsed->length;
            }
            if (m.length < kIcmpHeaderSize) continue;
            if (m.icmp[0] == kEchoReply) {
                m.sequence = Read16(m.icmp + 6);
                return true;
            }
            // An error quotes the IP header and the first bytes of our echo.
            const uint8_t* quoted = m.icmp + kIcmpHeaderSize;
            const size_t quotedLength = m.length - kIcmpHeaderSize;
            if (quotedLength < 20) continue;
            const size_t header = static_cast<size_t>(quoted[0] & 0x0f) * 4;
            if (header < 20 || header + kIcmpHeaderSize > quotedLength) continue;
            m.sequence = Read16(quoted + header + 6);
            return true;
        }
        return false;
    }

private:
    enum class ErrorRead { None, Ours, Other };

    ErrorRead ReceiveError(Message& m) {
        const std::optional<QueuedError> queued = TakeQueuedError(fd, packet, sizeof packet);
        if (!queued) return ErrorRead::None;
        if (queued->length < kIcmpHeaderSize || !queued->icmp) return ErrorRead::Other;
        // The queued data is our own echo request; the destination is where it went.
        m = Message();
        m.icmp = packet;
        m.length = queued->length;
        m.source = queued->destination.sin_addr.s_addr;
        m.sequence = Read16(packet + 6);
        m.fromErrorQueue = packet[0] == kEchoRequest && Read16(packet + 4) == identifier;
        m.error = IcmpError{queued->type, queued->code};
        return m.fromErrorQueue ? ErrorRead::Ours : ErrorRead::Other;
    }

    int fd = -1;
    bool raw = false;
    uint16_t identifier = 0;
    uint8_t packet[2048];
};

// ---- The run ---------------------------------------------------------------------

class Sweep {
public:
    Sweep(const std::vector<uint32_t>& addresses, const SnmpSessionSettings& settings, const SweepOptions& options,
          const SweepReport& report, const SweepProgress& progress)
        : addresses(addresses), settings(settings), options(options), report(report), progress(progress),
          pacer(options.rate), sequenceOwner(65536, kNoOwner) {}

    bool Run(std::string& error) {
        if (!snmp.Begin(settings, &pacer, error)) return false;
        echoUsable = !options.noPing && echo.Open();
        const size_t concurrency = std::max<uint32_t>(1, options.concurrency);

        while (reported < addresses.size()) {
            auto now = SweepClock::now();
            while (active.size() < concurrency && admitted < addresses.size()) Admit(admitted++);
            SendEchoes(now);
            ExpireEchoes(now);
            snmp.Process(now);
            for (SweepGetResult& r : snmp.TakeFinished()) GetDone(r);
            ReportInOrder();
            if (reported == addresses.size()) break;
            Wait();
        }
        snmp.End();
        return true;
    }

private:
    static constexpr size_t kNoOwner = SIZE_MAX;
    enum class Phase { Echo, Get };

    struct Device {
        Phase phase = Phase::Echo;
        uint32_t pingTarget = 0;  // network byte order
        int attempts = 0;         // echoes sent
        uint16_t sequence = 0;
        bool sequenceHeld = false;
        SweepClock::time_point echoDeadline{};
        EchoResult lastEcho;      // what became of the last echo, for the reason
        DeviceOutcome outcome;
    };

    void Admit(size_t index) {
        Device& d = active[index];
        d.outcome.address = addresses[index];
        d.outcome.proxyUsed = UsesProxy(in_addr{htonl(d.outcome.address)}, settings.version);
        if (!echoUsable) {
            StartGet(index, d);
            return;
        }
        if (d.outcome.proxyUsed) {
            in_addr target{};
            if (inet_pton(AF_INET, ProxyPingTarget(settings.community).c_str(), &target) != 1) {
                StartGet(index, d);  // no dotted address to ping: counted as unanswered
                return;
            }
            d.pingTarget = target.s_addr;
        } else {
            d.pingTarget = htonl(d.outcome.address);
        }
        echoQueue.push_back(index);
    }

    void SendEchoes(SweepClock::time_point now) {
        while (!echoQueue.empty() && pacer.TryTake(now)) {
            const size_t index = echoQueue.front();
            echoQueue.pop_front();
            Device& d = active[index];
            ReleaseSequence(d);
            if (!HoldSequence(index, d)) {  // every sequence number in use: try again later
                echoQueue.push_back(index);
                break;
            }
            ++d.attempts;
            d.outcome.echoSent = true;
            echo.Send(d.pingTarget, d.sequence);
            d.echoDeadline = now + std::chrono::seconds(d.attempts);  // 1, 2, 3 s
            echoDeadlines.emplace(d.echoDeadline, index);
        }
    }

    bool HoldSequence(size_t index, Device& d) {
        for (int tries = 0; tries < 65536; ++tries) {
            const uint16_t s = nextSequence++;
            if (sequenceOwner[s] == kNoOwner) {
                sequenceOwner[s] = index;
                d.sequence = s;
                d.sequenceHeld = true;
                return true;
            }
        }
        return false;
    }

    void ReleaseSequence(Device& d) {
        if (d.sequenceHeld) sequenceOwner[d.sequence] = kNoOwner;
        d.sequenceHeld = false;
    }

    // An attempt ended unanswered: the next one, or on to the GET.
    void EchoUnanswered(size_t index, Device& d) {
        if (d.lastEcho.kind != EchoResult::Kind::IcmpError) d.lastEcho.kind = EchoResult::Kind::TimedOut;
        ReleaseSequence(d);
        if (d.attempts < kEchoAttempts)
            echoQueue.push_back(index);
        else
            StartGet(index, d);
    }

    void ExpireEchoes(SweepClock::time_point now) {
        while (!echoDeadlines.empty() && echoDeadlines.top().first <= now) {
            const auto [due, index] = echoDeadlines.top();
            echoDeadlines.pop();
            auto it = active.find(index);
            if (it == active.end()) continue;
            Device& d = it->second;
            if (d.phase != Phase::Echo || !d.sequenceHeld || d.echoDeadline != due) continue;
            EchoUnanswered(index, d);
        }
    }

    void ReadEchoes() {
        EchoChannel::Message m;
        while (echo.Receive(m)) {
            const size_t index = sequenceOwner[m.sequence];
            if (index == kNoOwner) continue;
            auto it = active.find(index);
            if (it == active.end()) continue;
            Device& d = it->second;
            if (d.phase != Phase::Echo || !d.sequenceHeld) continue;
            const EchoExpectation expected{d.pingTarget, echo.Identifier(), d.sequence};
            EchoMatch match;
            if (m.fromErrorQueue)
                match = m.source == d.pingTarget ? EchoMatch::Refused : EchoMatch::Unrelated;
            else
                match = MatchEchoMessage(expected, m.source, m.icmp, m.length, &m.error);
            if (match == EchoMatch::Answered) {
                d.outcome.echoAnswered = true;
                ReleaseSequence(d);
                StartGet(index, d);
            } else if (match == EchoMatch::Refused) {
                d.lastEcho.kind = EchoResult::Kind::IcmpError;
                d.lastEcho.icmp = m.error;
                EchoUnanswered(index, d);  // like the single poll: the next attempt at once
            }
        }
    }

    void StartGet(size_t index, Device& d) {
        d.phase = Phase::Get;
        const uint32_t port = d.outcome.proxyUsed ? options.proxyPort : kSnmpPort;
        snmp.StartGet(index, d.outcome.address, port, settings.community);
    }

    void GetDone(SweepGetResult& r) {
        auto it = active.find(r.tag);
        if (it == active.end()) return;
        Device& d = it->second;
        DeviceOutcome& o = d.outcome;
        o.getAnswered = r.answered;
        o.responseMs = r.responseMs;
        o.value = std::move(r.value);
        o.failure = o.getAnswered ? std::string() : Reason(d, r);
        done.emplace(r.tag, std::move(o));
        active.erase(it);
        if (progress) progress(done.size() + reported, addresses.size());
    }

    // Why a device failed, in the words a single poll would use.
    std::string Reason(const Device& d, const SweepGetResult& r) const {
        PollObservation seen;
        seen.version = settings.version;
        seen.deviceAddress = DottedAddress(htonl(d.outcome.address));
        seen.pingTarget = d.pingTarget != 0 ? DottedAddress(d.pingTarget) : seen.deviceAddress;
        seen.proxyUsed = d.outcome.proxyUsed;
        seen.port = d.outcome.proxyUsed ? options.proxyPort : kSnmpPort;
        seen.userName = settings.userName;
        seen.authUsed = settings.version == SnmpV3 && settings.authProtocol != 0;
        seen.privacyUsed = settings.version == SnmpV3 && settings.authProtocol != 0 && settings.privProtocol != 0;
        if (d.outcome.echoAnswered)
            seen.echo = EchoSeen::Answered;
        else if (options.noPing)
            seen.echo = EchoSeen::NotTried;
        else if (!d.outcome.echoSent)
            seen.echo = EchoSeen::NotSent;
        else
            seen.echo = EchoSeenOf(d.lastEcho);
        SnmpFailure failure;
        failure.reportOid = r.reportOid;
        failure.portUnreachable = r.portUnreachable;
        failure.engineKnown = r.engineKnown;
        if (!r.opened) {
            seen.get = GetSeen::NotOpened;
        } else {
            ObserveGet(nullptr, failure, seen);
            if (r.errorStatus != 0) {
                seen.get = GetSeen::ErrorStatus;
                seen.errorStatus = r.errorStatus;
                seen.errorIndex = r.errorIndex;
            }
        }
        return FailureReason(seen);
    }

    static std::string DottedAddress(uint32_t networkOrder) {
        char text[INET_ADDRSTRLEN] = "";
        in_addr a{networkOrder};
        inet_ntop(AF_INET, &a, text, sizeof text);
        return text;
    }

    void ReportInOrder() {
        for (auto it = done.find(reported); it != done.end(); it = done.find(reported)) {
            if (report) report(reported, it->second);
            done.erase(it);
            ++reported;
        }
    }

    void Wait() {
        const auto now = SweepClock::now();
        SweepClock::time_point until = now + std::chrono::seconds(1);
        SweepClock::time_point due;
        if (snmp.NextDeadline(due)) until = std::min(until, due);
        if (!echoDeadlines.empty()) until = std::min(until, echoDeadlines.top().first);
        if (!echoQueue.empty()) until = std::min(until, pacer.NextToken(now));
        pollfd fds[2] = {{snmp.Fd(), POLLIN, 0}, {echo.Fd(), POLLIN, 0}};
        const nfds_t count = echoUsable ? 2 : 1;
        const auto wait = std::max(SweepClock::duration::zero(), until - now);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        if (ppoll(fds, count, &timeout, nullptr) > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLERR)))
            ReadEchoes();
    }

    const std::vector<uint32_t>& addresses;
    const SnmpSessionSettings& settings;
    const SweepOptions& options;
    const SweepReport& report;
    const SweepProgress& progress;
    PacketPacer pacer;
    SnmpSweep snmp;
    EchoChannel echo;
    bool echoUsable = false;
    size_t admitted = 0;
    size_t reported = 0;
    std::unordered_map<size_t, Device> active;
    std::unordered_map<size_t, DeviceOutcome> done;  // finished, waiting for those before them
    std::deque<size_t> echoQueue;
    using Deadline = std::pair<SweepClock::time_point, size_t>;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> echoDeadlines;
    std::vector<size_t> sequenceOwner;
    uint16_t nextSequence = 1;
};

}  // namespace

uint32_t FitConcurrencyToFileLimit(uint32_t concurrency, std::string& note) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return concurrency;
    const rlim_t need = static_cast<rlim_t>(concurrency) + kReservedFiles;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
        const rlim_t fits = limit.rlim_cur > kReservedFiles + 1 ? limit.rlim_cur - kReservedFiles : 1;
        note = "concurrency lowered from " + std::to_string(concurrency) + " to " + std::to_string(fits) +
               ": the system allows " + std::to_string(limit.rlim_cur) + " open files";
        return static_cast<uint32_t>(fits);
    }
    return concurrency;
}

bool RunSweep(const std::vector<uint32_t>& addresses, const SnmpSessionSettings& settings,
              const SweepOptions& options, const SweepReport& report, const SweepProgress& progress,
              std::string& error) {
    Sweep sweep(addresses, settings, options, report, progress);
    return sweep.Run(error);
}
