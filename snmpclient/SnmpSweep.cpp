// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpSweep.h"

#include "SnmpProtocols.h"
#include "SnmpRequest.h"
#include "SnmpValues.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>
#include <net-snmp/library/snmpusm.h>

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <deque>
#include <queue>
#include <unordered_map>

namespace {

// Begin passes this name to StartSnmpLibrary and End passes it to StopSnmpLibrary; the two calls
// must use the same name.
const char* const kApplicationName = "Brenvik";
// Every GET of every device carries this same request ID. Answers are told apart by each device's
// own session and connected socket, not by the ID.
constexpr int32_t kRequestId = 123;
// The one object each GET asks for. The text of its value becomes the result's value.
const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
// The default for exchangeTimeout, and also the library session's own timeout set in OpenSession.
// SetTiming changes only exchangeTimeout.
constexpr auto kExchangeTimeout = std::chrono::seconds(3);

// The library's identifiers for the protocol indexes the settings use.
const oid* AuthProtocolOid(int32_t index) {
    // An index with no protocol gives null. Begin turns that into a refusal; OpenSession leaves
    // the session's protocol unset.
    const SnmpProtocol* p = AuthProtocols().ByIndex(index);
    return p != nullptr ? p->oid : nullptr;
}

const oid* PrivProtocolOid(int32_t index) {
    const SnmpProtocol* p = PrivProtocols().ByIndex(index);
    return p != nullptr ? p->oid : nullptr;
}

// The master key (Ku) that hash `auth` makes of `passphrase`; false when
// the library refuses the passphrase.
template <size_t N>
bool MasterKey(const oid* auth, const std::string& passphrase, u_char (&key)[N], size_t& length) {
    // The length goes in as the buffer's capacity N and comes back as the length of the key the
    // library wrote.
    length = N;
    return generate_Ku(auth, kProtocolOidLength, reinterpret_cast<const u_char*>(passphrase.data()), passphrase.size(),
                       key, &length) == SNMPERR_SUCCESS;
}

// Frees a PDU the library did not take. SendNext releases it only after a successful send.
struct PduDeleter {
    void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduDeleter>;

// Truncates to whole milliseconds: 1.2348 s gives 1234.
uint32_t MillisecondsBetween(SweepClock::time_point from, SweepClock::time_point to) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

// ---- PacketPacer -------------------------------------------------------------

PacketPacer::PacketPacer(uint32_t packetsPerSecond)
    : rate(packetsPerSecond), tokens(packetsPerSecond > 0 ? 1.0 : 0.0), last(SweepClock::now()) {}

// A token bucket: tokens are refilled for the time since `last`, then one is taken per packet. For
// example, at rate 50 a gap of 0.04 s adds 2 tokens, capped at a burst of 5.
bool PacketPacer::TryTake(SweepClock::time_point now) {
    if (rate == 0) return true;
    // A `now` that is not later than `last` refills nothing and leaves `last` as it is.
    if (now > last) {
        const double seconds = std::chrono::duration<double>(now - last).count();
        // A burst of at most a tenth of a second's packets (and at least one).
        const double burst = rate / 10.0 > 1.0 ? rate / 10.0 : 1.0;
        tokens = std::min(burst, tokens + seconds * rate);
        last = now;
    }
    // Below one whole token the packet waits. The fraction is kept, so the next refill completes
    // it.
    if (tokens < 1.0) return false;
    tokens -= 1.0;
    return true;
}

// The time at which one whole token will be there. At rate 10 with 0.25 tokens, that is 0.075 s
// after `last`, or `now` if that time has already passed.
SweepClock::time_point PacketPacer::NextToken(SweepClock::time_point now) const {
    if (rate == 0 || tokens >= 1.0) return now;
    const double wait = (1.0 - tokens) / rate;
    const auto due = last + std::chrono::duration_cast<SweepClock::duration>(std::chrono::duration<double>(wait));
    return due > now ? due : now;
}

// ---- SnmpSweep -----------------------------------------------------------------

struct SnmpSweep::Impl {
    // SNMPv3 devices go through all five phases in order. SNMPv1/v2c devices start at WaitingToGet
    // and never discover.
    enum class Phase { WaitingToDiscover, Discovering, WaitingToGet, Getting, Done };

    // One per StartGet, owned by `devices` through a unique_ptr. The library keeps its address as
    // callback_magic, so it must not move while its session is open.
    struct Device {
        // Callback is static and reaches Received through this pointer.
        Impl* owner = nullptr;
        // The key in `devices`, epoll's event data, `sendQueue` and `deadlines`. IDs come from
        // nextId and are never reused, so leftover entries for a finished device find nothing.
        uint64_t id = 0;
        void* handle = nullptr;
        int fd = -1;
        std::string community;
        Phase phase = Phase::WaitingToDiscover;
        bool exchangeOver = false;  // the current exchange got its answer (or report)
        // Set first thing in Finish, so a callback the library makes while the session closes
        // returns before touching the result.
        bool closing = false;
        // Set when the connected socket reports ECONNREFUSED. It only changes the failure text if
        // the device then times out.
        bool portRefused = false;
        // Compared with `retries` when a deadline passes. It is reset to 0 when discovery
        // succeeds, so the GET gets its own count.
        int transmissions = 0;  // of the current exchange
        // Set on the very first packet and kept across resends and discovery. responseMs therefore
        // counts from the first probe for SNMPv3.
        SweepClock::time_point firstPacket{};
        // The deadline of the latest send. A heap entry with a different time is an old one and is
        // skipped.
        SweepClock::time_point deadline{};
        SweepGetResult result;
    };

    SnmpSessionSettings settings;
    // Never null after Begin. It points either at the caller's pacer, which is not owned, or at
    // `unlimited`.
    PacketPacer* pacer = nullptr;
    PacketPacer unlimited;
    SweepClock::duration exchangeTimeout = kExchangeTimeout;
    // With retries 2 an exchange is sent at most three times. At the third deadline transmissions
    // is 3, which is more than 2, so the device fails.
    int retries = 0;
    bool begun = false;
    int epollFd = -1;
    // Master keys derived once in Begin and shared by every device's session. End wipes them.
    u_char authKu[USM_AUTH_KU_LEN] = {};
    size_t authKuLength = 0;
    u_char privKu[USM_PRIV_KU_LEN] = {};
    size_t privKuLength = 0;
    uint64_t nextId = 1;
    std::unordered_map<uint64_t, std::unique_ptr<Device>> devices;
    // Device IDs waiting for a pacer token, oldest first. It may hold IDs of devices that have
    // already finished.
    std::deque<uint64_t> sendQueue;
    using Deadline = std::pair<SweepClock::time_point, uint64_t>;
    // A min-heap of (time, id). Entries are never removed early; stale ones are skipped when
    // popped.
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> deadlines;
    // Results that Finish moved out of their devices, waiting for TakeFinished.
    std::vector<SweepGetResult> finished;
    // Shared by all reads. Read sets only the fd it reads and clears it again afterwards.
    netsnmp_large_fd_set readSet;

    Impl() { netsnmp_large_fd_set_init(&readSet, FD_SETSIZE); }
    ~Impl() {
        // Closing the sessions comes before freeing the fd set.
        CloseAll();
        netsnmp_large_fd_set_cleanup(&readSet);
    }

    bool IsV3() const { return settings.version == SnmpV3; }

    // Nothing is done for a device that is closing. A report (SEC_ERROR) only records its failure
    // text and report OID without ending the exchange. If the device then times out, this text is
    // kept instead of "Timeout".
    static int Callback(int operation, netsnmp_session* session, int, netsnmp_pdu* pdu, void* magic) {
        auto* d = static_cast<Device*>(magic);
        if (d == nullptr || d->closing) return 1;
        switch (operation) {
        case NETSNMP_CALLBACK_OP_SEC_ERROR:
            // A report: which one says what went wrong.
            d->result.failure = snmp_api_errstring(snmpv3_get_report_type(pdu));
            // The name of a report's first varbind is the counter it carries. It is kept as text.
            NoteReport(*d, pdu);
            return 1;
        case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
            return d->owner->Received(*d, *session, *pdu);
        default:
            return 1;
        }
    }

    static void NoteReport(Device& d, const netsnmp_pdu* pdu) {
        if (pdu != nullptr && pdu->variables != nullptr)
            d.result.reportOid = OidToText(pdu->variables->name, pdu->variables->name_length);
    }

    // Gives 1 when the answer ends the request, 0 to keep waiting for it.
    int Received(Device& d, netsnmp_session& session, netsnmp_pdu& pdu) {
        // During discovery any message ends the probe. If the session still has no engine ID, the
        // failure is set, unless a report has already set one. Advance then finishes the device.
        if (d.phase == Phase::Discovering) {
            if (session.securityEngineIDLen == 0 && d.result.failure.empty())
                d.result.failure = snmp_api_errstring(SNMPERR_UNKNOWN_ENG_ID);
            d.exchangeOver = true;
            return 1;
        }
        // Messages outside an exchange are consumed and change nothing.
        if (d.phase != Phase::Getting) return 1;
        // A report to the GET, such as a wrong digest or time window, ends it at once. Advance
        // finishes the device with this failure and does not resend.
        if (pdu.command == SNMP_MSG_REPORT) {
            if (d.result.failure.empty()) d.result.failure = snmp_api_errstring(snmpv3_get_report_type(&pdu));
            NoteReport(d, &pdu);
            d.exchangeOver = true;
            return 1;
        }
        // Returning 0 keeps the request outstanding, so the wait goes on.
        if (pdu.command != SNMP_MSG_RESPONSE) return 0;
        // The length and every byte must match the community sent. A response that differs only in
        // case does not count.
        if (!IsV3() && (pdu.community == nullptr || pdu.community_len != d.community.size() ||
                        memcmp(pdu.community, d.community.data(), pdu.community_len) != 0))
            return 0;  // not the community that was sent: not the device's answer

        d.exchangeOver = true;
        d.result.responseMs = MillisecondsBetween(d.firstPacket, SweepClock::now());
        // Works on a copy; the library keeps the PDU it passed in.
        SnmpResponse response(snmp_clone_pdu(&pdu));
        d.result.errorStatus = response.ErrorStatus();
        // The error index is kept only when there is an error status; otherwise it is 0.
        d.result.errorIndex = response.ErrorStatus() != 0 ? response.ErrorIndex() : 0;
        if (response.ErrorStatus() != 0) {
            char name[64];
            snprintf(name, sizeof name, "error status %d", static_cast<int>(response.ErrorStatus()));
            d.result.failure = name;
            return 1;
        }
        // Only here does a device count as answered. A failure text left over from an earlier
        // report is cleared.
        d.result.answered = true;
        d.result.failure.clear();
        d.result.value = response.VarBind(1).ValueText(false, false);
        return 1;
    }

    void* OpenSession(Device& d, uint32_t address, uint32_t port) {
        char peerName[64];
        snprintf(peerName, sizeof peerName, "%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 0xff,
                 (address >> 8) & 0xff, address & 0xff, port);

        netsnmp_session s;
        snmp_sess_init(&s);
        s.peername = peerName;
        // The library never resends. Resends go through the sweep's deadlines and pacer instead.
        s.retries = 0;
        s.timeout = std::chrono::duration_cast<std::chrono::microseconds>(kExchangeTimeout).count();
        s.callback = Callback;
        // The library hands this Device back to Callback with every message for the session.
        s.callback_magic = &d;
        oid authProto[kProtocolOidLength];
        oid privProto[kProtocolOidLength];
        switch (settings.version) {
        case SnmpV1: s.version = SNMP_VERSION_1; break;
        case SnmpV2c: s.version = SNMP_VERSION_2c; break;
        case SnmpV3: s.version = SNMP_VERSION_3; break;
        default: break;
        }
        if (s.version != SNMP_VERSION_3) {
            s.community = reinterpret_cast<u_char*>(d.community.data());
            s.community_len = d.community.size();
        } else {
            s.securityName = settings.userName.data();
            s.securityNameLen = settings.userName.size();
            if (const oid* a = AuthProtocolOid(settings.authProtocol)) {
                memcpy(authProto, a, sizeof authProto);
                s.securityAuthProto = authProto;
                s.securityAuthProtoLen = kProtocolOidLength;
                // No authentication protocol (index 0) gives noAuth. Otherwise a privacy protocol
                // gives authPriv, and none gives authNoPriv.
                s.securityLevel = settings.authProtocol == 0 ? SNMP_SEC_LEVEL_NOAUTH
                                  : settings.privProtocol != 0 ? SNMP_SEC_LEVEL_AUTHPRIV
                                                               : SNMP_SEC_LEVEL_AUTHNOPRIV;
            }
            if (settings.authProtocol != 0) {
                // These are the master keys from Begin. The lengths tell the library how many
                // bytes of each buffer are key.
                memcpy(s.securityAuthKey, authKu, authKuLength);
                s.securityAuthKeyLen = authKuLength;
                if (const oid* p = PrivProtocolOid(settings.privProtocol)) {
                    memcpy(privProto, p, sizeof privProto);
                    s.securityPrivProto = privProto;
                    s.securityPrivProtoLen = kProtocolOidLength;
                }
                if (settings.privProtocol != 0) {
                    memcpy(s.securityPrivKey, privKu, privKuLength);
                    s.securityPrivKeyLen = privKuLength;
                }
            }
        }
        // The library copies what it keeps; the description lives on the stack.
        void* handle = snmp_sess_open(&s);
        // Wipes the key copies in the stack description; the library kept its own.
        OPENSSL_cleanse(s.securityAuthKey, sizeof s.securityAuthKey);
        OPENSSL_cleanse(s.securityPrivKey, sizeof s.securityPrivKey);
        if (handle == nullptr) return nullptr;

        // Engine discovery is ours to run, asynchronously: the library must
        // not probe inside a send.
        snmp_sess_session(handle)->flags |= SNMP_FLAGS_DONT_PROBE;

        netsnmp_transport* transport = snmp_sess_transport(handle);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(address);
        to.sin_port = htons(static_cast<uint16_t>(port));
        // A connected socket hears only the device's address and port.
        if (transport == nullptr || transport->sock < 0 ||
            connect(transport->sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            snmp_sess_close(handle);
            return nullptr;
        }
        d.fd = transport->sock;
        // Read only when something is there: a datagram that vanishes
        // between the wake-up and the read must not block the loop.
        const int flags = fcntl(d.fd, F_GETFL);
        if (flags >= 0) fcntl(d.fd, F_SETFL, flags | O_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        // Process maps each event back to its device through this ID.
        event.data.u64 = d.id;
        if (epoll_ctl(epollFd, EPOLL_CTL_ADD, d.fd, &event) != 0) {
            snmp_sess_close(handle);
            d.fd = -1;
            return nullptr;
        }
        return handle;
    }

    // Marks the device as closing, stops its events, closes its session, moves its result to
    // `finished` and erases it. The Device is destroyed at the end, so callers must return without
    // touching it.
    void Finish(Device& d) {
        d.closing = true;
        if (d.handle != nullptr) {
            if (d.fd >= 0) epoll_ctl(epollFd, EPOLL_CTL_DEL, d.fd, nullptr);
            snmp_sess_close(d.handle);
            d.handle = nullptr;
        }
        d.phase = Phase::Done;
        finished.push_back(std::move(d.result));
        devices.erase(d.id);  // d is gone from here on
    }

    // Takes the first device each time, because Finish erases it. The text "stopped" is set only
    // if no failure was recorded before.
    void CloseAll() {
        while (!devices.empty()) {
            Device& d = *devices.begin()->second;
            if (d.result.failure.empty()) d.result.failure = "stopped";
            Finish(d);
        }
        sendQueue.clear();
        // Every queued ID and deadline now names a finished device.
        deadlines = {};
    }

    // Sends the packet a device waits to send: the discovery probe or the GET.
    void SendNext(Device& d, SweepClock::time_point now) {
        // A resend keeps the phase, so that a late answer to the packet
        // before still counts.
        const bool probe = d.phase == Phase::WaitingToDiscover || d.phase == Phase::Discovering;
        // A new PDU is built for each send, including resends, because the library takes each one
        // it sends.
        PduPtr pdu(snmp_pdu_create(SNMP_MSG_GET));
        if (probe) {
            // What the library's own discovery sends: an unauthenticated GET
            // of nothing from the empty user; the report brings the engine.
            pdu->version = SNMP_VERSION_3;
            // The empty user, with length 0.
            pdu->securityName = strdup("");
            pdu->securityNameLen = 0;
            pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
            pdu->securityModel = SNMP_SEC_MODEL_USM;
        } else {
            // Set explicitly, so every device's GET carries the same ID.
            pdu->reqid = kRequestId;
            snmp_add_null_var(pdu.get(), kSysDescr, std::size(kSysDescr));
            if (!IsV3()) {
                pdu->community = reinterpret_cast<u_char*>(strdup(d.community.c_str()));
                pdu->community_len = d.community.size();
            }
        }
        if (d.firstPacket == SweepClock::time_point{}) d.firstPacket = now;
        // A device waiting to send moves into its exchange here. A device resending keeps the
        // phase it has.
        d.phase = probe ? Phase::Discovering : Phase::Getting;
        d.exchangeOver = false;
        // A return of 0 means nothing went out.
        if (snmp_sess_async_send(d.handle, pdu.get(), Callback, &d) == 0) {
            // Not sent: the PDU is still ours and the unique_ptr frees it.
            int systemError = 0, snmpError = 0;
            char* text = nullptr;
            // The library's error text is copied into the failure and then freed.
            snmp_sess_error(d.handle, &systemError, &snmpError, &text);
            d.result.failure = text != nullptr ? text : "the request could not be sent";
            free(text);
            Finish(d);
            return;
        }
        pdu.release();  // the library's now
        ++d.transmissions;
        // Each send pushes a new heap entry. The entries from earlier sends become stale because
        // `deadline` changes.
        d.deadline = now + exchangeTimeout;
        deadlines.emplace(d.deadline, d.id);
    }

    // What happens after a read: discovery done leads to the GET, an
    // answered GET to the result.
    void Advance(Device& d) {
        // Nothing to do until the callback has ended the current exchange.
        if (!d.exchangeOver) return;
        netsnmp_session* session = snmp_sess_session(d.handle);
        if (d.phase == Phase::Discovering) {
            // The failure was already set by Received or by a report.
            if (session == nullptr || session->securityEngineIDLen == 0) {
                Finish(d);
                return;
            }
            // The user for this device's (peer-qualified) engine, with keys
            // localised from the master keys derived once in Begin.
            if (usm_create_user_from_session(session) != SNMPERR_SUCCESS) {
                d.result.failure = "the SNMPv3 user could not be set up for this engine";
                Finish(d);
                return;
            }
            d.result.failure.clear();
            d.result.engineKnown = true;
            // Back into the queue for the GET, with the retry count started again.
            d.phase = Phase::WaitingToGet;
            d.exchangeOver = false;
            d.transmissions = 0;
            sendQueue.push_back(d.id);
            return;
        }
        // An answer, an error status or a report: each one finishes the device with its result.
        if (d.phase == Phase::Getting) Finish(d);
    }

    void Read(Device& d, uint32_t events) {
        // EPOLLERR can come together with EPOLLIN, so after this the read still goes ahead.
        if (events & EPOLLERR) {
            // An ICMP error about our datagram (port unreachable).  It is not
            // an answer and anyone could send it: noted, and the wait goes on.
            int pending = 0;
            socklen_t length = sizeof pending;
            // Reading SO_ERROR also clears the pending error, so the same ICMP error does not wake
            // the loop again.
            getsockopt(d.fd, SOL_SOCKET, SO_ERROR, &pending, &length);
            if (pending == ECONNREFUSED) d.portRefused = true;
        }
        if (!(events & EPOLLIN)) return;
        // An fd beyond the set's size grows the set first.
        if (static_cast<unsigned>(d.fd) >= readSet.lfs_setsize) netsnmp_large_fd_set_resize(&readSet, d.fd + 1);
        NETSNMP_LARGE_FD_SET(d.fd, &readSet);
        // Reads this one socket and calls Callback for what the library accepts from it.
        snmp_sess_read2(d.handle, &readSet);
        NETSNMP_LARGE_FD_CLR(d.fd, &readSet);
        Advance(d);
    }
};

SnmpSweep::SnmpSweep() : impl(std::make_unique<Impl>()) {}

// End closes every session before Impl's destructor runs.
SnmpSweep::~SnmpSweep() {
    End();
}

// Starts over from nothing: any earlier sweep is ended first. A refused key ends the sweep again,
// which stops the library and closes the event queue.
bool SnmpSweep::Begin(const SnmpSessionSettings& settings, PacketPacer* pacer, std::string& error) {
    End();
    impl->settings = settings;
    impl->pacer = pacer != nullptr ? pacer : &impl->unlimited;
    impl->epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (impl->epollFd < 0) {
        error = std::string("no event queue: ") + strerror(errno);
        return false;
    }
    // The library's start result is not checked. `begun` is set anyway, and End stops the library
    // on that basis.
    StartSnmpLibrary(kApplicationName, nullptr);
    impl->begun = true;

    // Only authenticated SNMPv3 needs keys. noAuth and SNMPv1/v2c need none.
    if (settings.version == SnmpV3 && settings.authProtocol != 0) {
        const auto refuse = [&](const char* why) {
            error = why;
            End();
            return false;
        };
        const oid* auth = AuthProtocolOid(settings.authProtocol);
        if (auth == nullptr) return refuse("unknown authentication protocol");
        // The master keys, once for every device; each device's keys are
        // localised from them when its engine is known.
        if (!MasterKey(auth, settings.authPassphrase, impl->authKu, impl->authKuLength))
            return refuse("the authentication passphrase cannot be used (at least 8 characters)");
        // The privacy key is derived with the authentication protocol's hash, as USM does.
        if (settings.privProtocol != 0 && !MasterKey(auth, settings.privPassphrase, impl->privKu, impl->privKuLength))
            return refuse("the privacy passphrase cannot be used (at least 8 characters)");
    }
    return true;
}

// The device is stored before its session opens, so Finish can erase it on failure. A failed open
// goes straight to `finished` with opened false.
void SnmpSweep::StartGet(uint64_t tag, uint32_t address, uint32_t port, const std::string& community) {
    auto owned = std::make_unique<Impl::Device>();
    Impl::Device& d = *owned;
    d.owner = impl.get();
    d.id = impl->nextId++;
    d.result.tag = tag;
    d.community = community;
    d.phase = impl->IsV3() ? Impl::Phase::WaitingToDiscover : Impl::Phase::WaitingToGet;
    impl->devices.emplace(d.id, std::move(owned));
    // A StartGet before Begin, or after End, fails in the same way.
    if (!impl->begun || (d.handle = impl->OpenSession(d, address, port)) == nullptr) {
        d.result.failure = "the SNMP session could not be opened";
        d.result.opened = false;
        impl->Finish(d);
        return;
    }
    impl->sendQueue.push_back(d.id);
}

// Applies to sends from now on. Deadlines already in the heap keep their times.
void SnmpSweep::SetTiming(SweepClock::duration timeout, int retries) {
    impl->exchangeTimeout = timeout;
    impl->retries = retries;
}

// The caller waits for this epoll fd to become readable, then calls Process.
int SnmpSweep::Fd() const {
    return impl->epollFd;
}

// Gives the earlier of the first heap deadline and the next pacer token, the token only when
// something waits to send. The heap's top may be a stale entry, which just means a wake-up that
// does nothing. False means there is nothing to wait for.
bool SnmpSweep::NextDeadline(SweepClock::time_point& when) const {
    bool any = false;
    if (!impl->deadlines.empty()) {
        when = impl->deadlines.top().first;
        any = true;
    }
    if (!impl->sendQueue.empty()) {
        const auto token = impl->pacer->NextToken(SweepClock::now());
        if (!any || token < when) when = token;
        any = true;
    }
    return any;
}

// Reads come first, so an answer already there counts before its deadline is checked. Then come
// sends, then deadlines.
void SnmpSweep::Process(SweepClock::time_point now) {
    if (!impl->begun) return;
    epoll_event events[256];
    for (;;) {
        // Timeout 0: it only collects events already pending and never blocks.
        const int n = epoll_wait(impl->epollFd, events, static_cast<int>(std::size(events)), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            auto it = impl->devices.find(events[i].data.u64);
            if (it != impl->devices.end()) impl->Read(*it->second, events[i].events);
        }
        // A batch shorter than the array means the queue is drained; a full batch is followed by
        // another wait.
        if (n < static_cast<int>(std::size(events))) break;
    }

    // Sends and deadlines use the time after the reads.
    now = SweepClock::now();
    while (!impl->sendQueue.empty()) {
        auto it = impl->devices.find(impl->sendQueue.front());
        if (it == impl->devices.end()) {
            impl->sendQueue.pop_front();
            continue;
        }
        // Out of tokens: the rest wait in order for a later Process.
        if (!impl->pacer->TryTake(now)) break;
        impl->sendQueue.pop_front();
        impl->SendNext(*it->second, now);
    }

    while (!impl->deadlines.empty() && impl->deadlines.top().first <= now) {
        const auto [due, id] = impl->deadlines.top();
        impl->deadlines.pop();
        auto it = impl->devices.find(id);
        if (it == impl->devices.end()) continue;
        Impl::Device& d = *it->second;
        // Skips stale entries: a later send moved the deadline, or the device is no longer in an
        // exchange.
        if (d.deadline != due || (d.phase != Impl::Phase::Discovering && d.phase != Impl::Phase::Getting)) continue;
        // Not out of retries: the device is queued to be sent again when the pacer allows.
        if (d.transmissions <= impl->retries) {
            impl->sendQueue.push_back(id);  // sent again when the pacer allows
            continue;
        }
        // A failure recorded earlier, such as a report's text, is kept instead of "Timeout".
        if (d.result.failure.empty())
            d.result.failure = d.portRefused ? "Timeout (the device's SNMP port was reported unreachable)" : "Timeout";
        d.result.portUnreachable = d.portRefused;
        impl->Finish(d);
    }
}

// Hands over all finished results and leaves the list empty.
std::vector<SweepGetResult> SnmpSweep::TakeFinished() {
    std::vector<SweepGetResult> out;
    out.swap(impl->finished);
    return out;
}

// Counts the devices not finished yet, including those still waiting to send.
size_t SnmpSweep::InFlight() const {
    return impl->devices.size();
}

// Can be called more than once. The keys are wiped and the event queue closed every time, whether
// or not Begin succeeded.
void SnmpSweep::End() {
    if (!impl) return;
    impl->CloseAll();
    if (impl->begun) {
        StopSnmpLibrary(kApplicationName);
        impl->begun = false;
    }
    OPENSSL_cleanse(impl->authKu, sizeof impl->authKu);
    OPENSSL_cleanse(impl->privKu, sizeof impl->privKu);
    if (impl->epollFd >= 0) {
        close(impl->epollFd);
        impl->epollFd = -1;
    }
}
