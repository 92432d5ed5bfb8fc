// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpRequest.h"
#include "SnmpSession.h"
#include "SnmpExchange.h"
#include "IcmpErrorQueue.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxOidLength = 128;

// Converts an OID text; what the library produced before it stopped is kept.
size_t ParseOid(const char* text, oid* buffer) {
    if (text == nullptr) return 0;
    size_t length = kMaxOidLength;
    // A failure is not reported: the binding gets whatever was converted.
    (void) read_objid(text, buffer, &length);
    return length <= kMaxOidLength ? length : 0;
}

netsnmp_session* LibrarySession(SnmpSession* session) {
    if (session == nullptr || session->Handle() == nullptr)
        return nullptr;
    return snmp_sess_session(session->Handle());
}

}  // namespace

uint64_t MillisecondClock() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point zero = Clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - zero).count());
}

void EstimateAttempts(uint32_t elapsedMs, long timeoutMicroseconds, int32_t& attempts, uint32_t& responseTime) {
    const uint32_t timeoutMs = static_cast<uint32_t>(timeoutMicroseconds / 1000000) * 1000u;
    if (timeoutMs == 0) {
        attempts = 1;
        responseTime = elapsedMs;
        return;
    }
    attempts = static_cast<int32_t>(elapsedMs / timeoutMs + 1);
    responseTime = elapsedMs % timeoutMs;
}

// ---- SnmpRequest -----------------------------------------------------------

SnmpRequest::SnmpRequest(snmp_pdu* pdu, SnmpSession* session) : pdu(pdu), session(session) {}

SnmpRequest::~SnmpRequest() {
    if (!sent && pdu != nullptr)
        snmp_free_pdu(pdu);
}

void SnmpRequest::AddNullVariable(const char* oidText) {
    if (sent) return;
    oid name[kMaxOidLength];
    size_t length = ParseOid(oidText, name);
    snmp_add_null_var(pdu, name, length);
}

void SnmpRequest::AddIntegerVariable(const char* oidText, int32_t value) {
    if (sent) return;
    oid name[kMaxOidLength];
    size_t length = ParseOid(oidText, name);
    long v = value;  // the library reads INTEGER values as long
    snmp_pdu_add_variable(pdu, name, length, ASN_INTEGER, &v, sizeof v);
}

void SnmpRequest::SetCommunity(const char* community) {
    if (sent) return;
    free(pdu->community);
    pdu->community = reinterpret_cast<u_char*>(strdup(community ? community : ""));
    pdu->community_len = strlen(reinterpret_cast<char*>(pdu->community));
}

void SnmpRequest::SetContextName(const char* contextName) {
    if (sent) return;
    free(pdu->contextName);
    pdu->contextName = strdup(contextName ? contextName : "");
    pdu->contextNameLen = strlen(pdu->contextName);
}

void SnmpRequest::SetNonRepeaters(int32_t nonRepeaters) {
    if (!sent) pdu->errstat = nonRepeaters;
}

void SnmpRequest::SetMaxRepetitions(int32_t maxRepetitions) {
    if (!sent) pdu->errindex = maxRepetitions;
}

void SnmpRequest::SetRetries(int32_t transmissions) {
    if (netsnmp_session* s = LibrarySession(session))
        s->retries = transmissions > 1 ? transmissions - 1 : 0;
}

void SnmpRequest::SetTimeout(float seconds) {
    if (netsnmp_session* s = LibrarySession(session))
        s->timeout = static_cast<long>(seconds * 1000000.0f);
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Extra time past the time-outs before the poll's own deadline ends a wait
// that the library's timers did not end.
constexpr auto kDeadlineMargin = std::chrono::milliseconds(250);

enum class ExchangeEnd { Done, SendFailed, NoAnswer };

// Reads every ICMP error queued on the session's socket (IP_RECVERR, set by
// SnmpSession::Open) and notes a port unreachable whose quoted datagram went
// to the peer's address and port.  The kernel only queues errors whose quoted
// UDP header carries the socket's own source port.  Nothing here ends the
// wait: an error anyone can forge may change what a failure is said to be,
// never whether an answer is waited for.
void ReadQueuedErrors(netsnmp_transport* transport, SnmpFailure& failure) {
    sockaddr_in peer{};
    const bool havePeer = transport->remote != nullptr &&
                          transport->remote_length == static_cast<int>(sizeof peer);
    if (havePeer) memcpy(&peer, transport->remote, sizeof peer);
    for (int i = 0; i < 64; ++i) {  // the queue is bounded; so is this loop
        char data[64];
        const std::optional<QueuedError> queued = TakeQueuedError(transport->sock, data, sizeof data);
        if (!queued) return;
        const sockaddr_in& quoted = queued->destination;
        if (queued->icmp && queued->type == ICMP_DEST_UNREACH && queued->code == ICMP_PORT_UNREACH && havePeer &&
            quoted.sin_family == AF_INET && quoted.sin_addr.s_addr == peer.sin_addr.s_addr &&
            quoted.sin_port == peer.sin_port)
            failure.portUnreachable = true;
    }
}

// Sends `pdu` and reads the session's socket until the exchange is done, the
// library gives up on it or the deadline passes.  The PDU is the library's
// once sent, and freed here when it could not be.
ExchangeEnd Exchange(void* handle, netsnmp_pdu* pdu, std::unique_ptr<SnmpExchange>& x,
                     SteadyClock::time_point deadline, std::vector<std::unique_ptr<SnmpExchange>>& abandoned,
                     SnmpFailure& failure) {
    netsnmp_transport* transport = snmp_sess_transport(handle);
    if (snmp_sess_async_send(handle, pdu, &SnmpExchange::OnEvent, x.get()) == 0) {
        snmp_free_pdu(pdu);
        return ExchangeEnd::SendFailed;
    }
    while (!x->released) {
        const auto now = SteadyClock::now();
        if (now >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();

        netsnmp_large_fd_set readable;
        netsnmp_large_fd_set_init(&readable, FD_SETSIZE);
        int fds = 0;
        int block = 1;
        timeval wait{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        timeval library = wait;
        snmp_sess_select_info2(handle, &fds, &readable, &library, &block);
        if (block == 0 && timercmp(&library, &wait, <)) wait = library;
        int ready = netsnmp_large_fd_set_select(fds, &readable, nullptr, nullptr, &wait);
        const int selectError = errno;
        if (ready > 0 && transport != nullptr && transport->sock >= 0 &&
            NETSNMP_LARGE_FD_ISSET(transport->sock, &readable)) {
            // A queued ICMP error also makes the socket readable: take the
            // errors off, and leave the socket to the library only when a
            // datagram waits, so that its read never blocks.
            ReadQueuedErrors(transport, failure);
            pollfd p{transport->sock, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) {
                NETSNMP_LARGE_FD_CLR(transport->sock, &readable);
                --ready;
            }
        }
        if (ready > 0)
            snmp_sess_read2(handle, &readable);
        else if (ready == 0)
            snmp_sess_timeout(handle);
        netsnmp_large_fd_set_cleanup(&readable);
        if (ready < 0 && selectError != EINTR) break;
    }
    const bool done = x->done;
    // A request the library still holds keeps its exchange alive: the
    // library may call back into it until the session closes.
    if (!x->released) abandoned.push_back(std::move(x));
    return done ? ExchangeEnd::Done : ExchangeEnd::NoAnswer;
}

// The probe for the peer's engine ID: an unauthenticated GET without
// bindings from the empty user, answered with a Report that names the engine.
netsnmp_pdu* EngineProbe() {
    static const char kNoUser[] = "";
    if (usm_get_user(nullptr, 0, kNoUser) == nullptr) {
        struct usmUser* user = usm_create_user();
        if (user == nullptr) return nullptr;
        user->name = strdup(kNoUser);
        user->secName = strdup(kNoUser);
        user->authProtocolLen = OID_LENGTH(usmNoAuthProtocol);
        user->authProtocol = snmp_duplicate_objid(usmNoAuthProtocol, user->authProtocolLen);
        user->privProtocolLen = OID_LENGTH(usmNoPrivProtocol);
        user->privProtocol = snmp_duplicate_objid(usmNoPrivProtocol, user->privProtocolLen);
        usm_add_user(user);
    }
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    if (pdu == nullptr) return nullptr;
    pdu->version = SNMP_VERSION_3;
    pdu->securityName = strdup(kNoUser);
    pdu->securityNameLen = 0;
    pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    pdu->securityModel = SNMP_SEC_MODEL_USM;
    return pdu;
}

}  // namespace

void SnmpRequest::Fail(int code, int systemError) {
    SnmpFailure& f = session->failure;
    f.code = code;
    f.systemError = systemError;
    // Set on the library session too, so that its own error calls agree.
    netsnmp_session* s = LibrarySession(session);
    if (s != nullptr) {
        s->s_snmp_errno = code;
        s->s_errno = systemError;
        char* text = nullptr;
        snmp_error(s, nullptr, nullptr, &text);
        f.text = text != nullptr ? text : "";
        free(text);
    } else {
        f.text = snmp_api_errstring(code);
    }
}

std::unique_ptr<SnmpResponse> SnmpRequest::Send() {
    if (sent) return nullptr;  // a request is sent once
    sent = true;
    netsnmp_session* librarySession = LibrarySession(session);
    if (librarySession == nullptr) {
        // No library session to take the PDU: it stays ours to free.
        snmp_free_pdu(pdu);
        pdu = nullptr;
        if (session != nullptr && session->failure.code == 0) {
            session->failure.code = SNMPERR_BAD_SESSION;
            session->failure.text = snmp_api_errstring(SNMPERR_BAD_SESSION);
        }
        return nullptr;
    }
    void* handle = session->Handle();
    session->failure = SnmpFailure();

    // Everything below, engine discovery included, ends by one deadline:
    // the time-outs of all transmissions and a small margin, whatever the
    // network sends meanwhile.
    const long transmissions = librarySession->retries > 0 ? librarySession->retries + 1 : 1;
    const long timeout = librarySession->timeout > 0 ? librarySession->timeout : 1000000L;
    const auto deadline =
        SteadyClock::now() + std::chrono::microseconds(timeout) * transmissions + kDeadlineMargin;

    // No answer: say why, as the library would.  A report the wait saw
    // (say notInTimeWindow, or wrongDigests for a wrong passphrase) says more
    // than the time-out that followed it.
    const auto noAnswer = [&](ExchangeEnd end) -> std::unique_ptr<SnmpResponse> {
        if (pdu != nullptr) {
            snmp_free_pdu(pdu);
            pdu = nullptr;
        }
        session->failure.engineKnown =
            librarySession->version == SNMP_VERSION_3 && librarySession->securityEngineIDLen != 0;
        if (end == ExchangeEnd::SendFailed)
            Fail(librarySession->s_snmp_errno != 0 ? librarySession->s_snmp_errno : SNMPERR_GENERR,
                 librarySession->s_errno);
        else if (end == ExchangeEnd::Done)  // the engine was found but its user could not be made
            Fail(SNMPERR_GENERR, 0);
        else
            Fail(session->failure.reportCode != 0 ? session->failure.reportCode : SNMPERR_TIMEOUT, 0);
        return nullptr;
    };

    if (librarySession->version == SNMP_VERSION_3 && librarySession->securityEngineIDLen == 0) {
        netsnmp_pdu* probe = EngineProbe();
        if (probe == nullptr) {
            librarySession->s_snmp_errno = SNMPERR_MALLOC;
            return noAnswer(ExchangeEnd::SendFailed);
        }
        librarySession->s_snmp_errno = 0;
        auto discovery = std::make_unique<SnmpExchange>();
        discovery->expect = SnmpExchange::EngineExpected;
        const ExchangeEnd end = Exchange(handle, probe, discovery, deadline, session->abandoned, session->failure);
        if (end != ExchangeEnd::Done) return noAnswer(end);
        // The report that named the engine was the expected one.
        session->failure.reportCode = 0;
        session->failure.reportOid.clear();
        if (create_user_from_session(librarySession) != SNMPERR_SUCCESS) return noAnswer(ExchangeEnd::Done);
    }

    const uint32_t t0 = static_cast<uint32_t>(MillisecondClock());
    netsnmp_pdu* outgoing = pdu;
    pdu = nullptr;  // the library's from here on
    librarySession->s_snmp_errno = 0;
    auto get = std::make_unique<SnmpExchange>();
    const ExchangeEnd end = Exchange(handle, outgoing, get, deadline, session->abandoned, session->failure);
    if (end != ExchangeEnd::Done) return noAnswer(end);
    auto response = std::make_unique<SnmpResponse>(get->answer);
    get->answer = nullptr;
    session->failure = SnmpFailure();
    const uint32_t elapsed = static_cast<uint32_t>(MillisecondClock()) - t0;
    EstimateAttempts(elapsed, librarySession->timeout, response->attempts, response->responseTime);
    return response;
}

// ---- SnmpResponse ----------------------------------------------------------

SnmpResponse::SnmpResponse(snmp_pdu* pdu) : pdu(pdu) {
    for (netsnmp_variable_list* v = pdu ? pdu->variables : nullptr; v != nullptr; v = v->next_variable)
        varBinds.emplace_back(v);
    count = static_cast<int32_t>(varBinds.size());
}

SnmpResponse::~SnmpResponse() {
    if (pdu != nullptr)
        snmp_free_pdu(pdu);
}

int32_t SnmpResponse::ErrorStatus() const {
    long status = pdu ? pdu->errstat : 0;
    return status >= 1 && status <= 18 ? static_cast<int32_t>(status) : 0;
}

int32_t SnmpResponse::ErrorIndex() const {
    const long index = pdu ? pdu->errindex : 0;
    return index >= 0 && index <= INT32_MAX ? static_cast<int32_t>(index) : 0;
}

SnmpVarBind& SnmpResponse::VarBind(int32_t index) {
    if (index >= 1 && index <= count)
        return varBinds[static_cast<size_t>(index - 1)];
    static SnmpVarBind placeholder;
    if (!placeholder.oidText) placeholder.oidText = "INVALID";
    if (!placeholder.valueText) placeholder.valueText = "INVALID";
    return placeholder;
}
