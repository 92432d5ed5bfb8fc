// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpEngine.h"

#include "EngineInternals.h"
#include "IcmpErrorQueue.h"
#include "ReadBatch.h"
#include "SnmpExchange.h"
#include "SnmpResponse.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include "sc_fetched.h"
#include "snmp_randomid.h"

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/icmp6.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

// Extra time past a step's time-outs before the engine ends a wait that
// the library's timers did not end.
constexpr auto kDeadlineMargin = std::chrono::milliseconds(250);
// Datagrams read in one go before the engine turns to its other work.
constexpr int kReadBudget = 4096;
// Datagrams taken by one system call, and the room for each: the largest
// UDP payload.
constexpr unsigned kReadBatch = 32;
constexpr size_t kDatagramRoom = 65536;
// Packets sent in one go before what has arrived meanwhile is read.
constexpr int kSendsBetweenReads = 64;
// Receive buffer per exchange in flight, and the bounds of the whole.
constexpr size_t kBufferPerExchange = 2048;
constexpr size_t kMinReceiveBuffer = 256 * 1024;
constexpr size_t kMaxReceiveBuffer = 256 * 1024 * 1024;

// ---- BER, as far as routing needs it ---------------------------------------------

// Reads one tag and length; false when they do not fit the data.
bool ReadHeader(const uint8_t*& p, const uint8_t* end, uint8_t& tag, size_t& length) {
    if (end - p < 2) return false;
    tag = *p++;
    uint8_t first = *p++;
    if (first < 0x80) {
        length = first;
    } else {
        const int octets = first & 0x7f;
        if (octets == 0 || octets > 4 || end - p < octets) return false;
        length = 0;
        for (int i = 0; i < octets; ++i) length = length << 8 | *p++;
    }
    return length <= static_cast<size_t>(end - p);
}

bool ReadInteger(const uint8_t*& p, const uint8_t* end, long& value) {
    uint8_t tag;
    size_t length;
    if (!ReadHeader(p, end, tag, length) || tag != 0x02 || length == 0 || length > 5) return false;
    int64_t v = (p[0] & 0x80) ? -1 : 0;
    for (size_t i = 0; i < length; ++i) v = static_cast<int64_t>(static_cast<uint64_t>(v) << 8 | p[i]);
    p += length;
    value = static_cast<long>(v);
    return true;
}

// The message version and, for SNMPv3, the message ID of a message.
bool ReadMessageIds(const uint8_t* data, size_t size, long& version, long& msgId) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    uint8_t tag;
    size_t length;
    if (!ReadHeader(p, end, tag, length) || tag != 0x30) return false;
    end = p + length;
    if (!ReadInteger(p, end, version)) return false;
    msgId = 0;
    if (version != SNMP_VERSION_3) return true;
    if (!ReadHeader(p, end, tag, length) || tag != 0x30) return false;
    return ReadInteger(p, p + length, msgId);
}

// How long until the library's next time-out of a session's requests; a
// millisecond at least, so that a clock the library reads a little behind
// ours does not spin the loop.
std::chrono::microseconds LibraryWait(void* handle) {
    netsnmp_large_fd_set unused;
    netsnmp_large_fd_set_init(&unused, FD_SETSIZE);
    int fds = 0;
    int block = 1;
    timeval wait{3600, 0};
    snmp_sess_select_info2(handle, &fds, &unused, &wait, &block);
    netsnmp_large_fd_set_cleanup(&unused);
    const auto left = std::chrono::seconds(wait.tv_sec) + std::chrono::microseconds(wait.tv_usec);
    return std::max<std::chrono::microseconds>(left, std::chrono::milliseconds(1));
}

// SNMPv3 peers by peer name, with the number of open sessions that talk to
// each, for every engine of the process: what the library keeps for a
// peer's engine goes with the last of them.
std::unordered_map<std::string, int>& PeersInUse() {
    static std::unordered_map<std::string, int> peers;
    return peers;
}

// The key of a peer's address and port in the table of peers: exact for
// IPv4, a hash for IPv6 (the table's users compare the whole address).
uint64_t PeerKey(const IpAddress& address, uint16_t port) {
    if (address.family == AF_INET) return static_cast<uint64_t>(address.v4.s_addr) << 16 | port;
    return (static_cast<uint64_t>(IpAddressHash()(address)) << 16 | port) | (uint64_t{1} << 63);
}

bool IsPeer(const SnmpEngine::Impl::Channel& c, const IpAddress& address, uint16_t port) {
    return c.port == port && c.address == address;
}

// The engines of the process.  A message ID that one of them routes is in
// flight: the library draws another for a new message, so that no two
// messages in flight share one.  The library is used from one thread at a
// time, and so are the engines.
std::vector<const SnmpEngine::Impl*>& LiveEngines() {
    static std::vector<const SnmpEngine::Impl*> engines;
    return engines;
}

int MessageIdTaken(long id) {
    for (const SnmpEngine::Impl* e : LiveEngines())
        if (e->byMsgId.count(id) != 0) return 1;
    return 0;
}

// One INTEGER, as short as it can be, by the library's encoder; its length
// (at most 2 + sizeof(long) octets).
size_t PutInteger(uint8_t* out, long value) {
    size_t room = 2 + sizeof(long);
    const u_char* end = asn_build_int(out, &room, ASN_INTEGER, &value, sizeof value);
    return end != nullptr ? static_cast<size_t>(end - out) : 0;
}

// How long one transmission of a session's step waits for its answer.
std::chrono::microseconds TransmissionTimeout(const netsnmp_session* ls) {
    return std::chrono::microseconds(ls != nullptr && ls->timeout > 0 ? ls->timeout : 1000000L);
}

}  // namespace

// Nothing in the probe comes from outside, so it is put together here
// rather than by the library's full build, which a sweep would otherwise
// run once more for every device.
size_t BuildEngineProbe(uint8_t* out, long msgId, long requestId, long maxSize) {
    // msgSecurityParameters: engine ID, boots, time, user, digest, salt.
    static const uint8_t kSecurity[] = {0x04, 0x10, 0x30, 0x0e, 0x04, 0x00, 0x02, 0x01, 0x00,
                                        0x02, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00};
    uint8_t pdu[32];
    size_t n = PutInteger(pdu, requestId);
    static const uint8_t kPduRest[] = {0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x00};
    memcpy(pdu + n, kPduRest, sizeof kPduRest);
    n += sizeof kPduRest;
    uint8_t header[32];
    size_t h = PutInteger(header, msgId);
    h += PutInteger(header + h, maxSize);
    static const uint8_t kFlagsAndModel[] = {0x04, 0x01, 0x04, 0x02, 0x01, 0x03};  // reportable; USM
    memcpy(header + h, kFlagsAndModel, sizeof kFlagsAndModel);
    h += sizeof kFlagsAndModel;

    const size_t scoped = 4 + 2 + n;  // context engine ID and name, both empty; the PDU
    const size_t body = 3 + 2 + h + sizeof kSecurity + 2 + scoped;
    size_t o = 0;
    out[o++] = 0x30;
    out[o++] = static_cast<uint8_t>(body);
    out[o++] = 0x02;
    out[o++] = 0x01;
    out[o++] = SNMP_VERSION_3;
    out[o++] = 0x30;
    out[o++] = static_cast<uint8_t>(h);
    memcpy(out + o, header, h);
    o += h;
    memcpy(out + o, kSecurity, sizeof kSecurity);
    o += sizeof kSecurity;
    out[o++] = 0x30;
    out[o++] = static_cast<uint8_t>(scoped);
    static const uint8_t kEmptyContext[] = {0x04, 0x00, 0x04, 0x00};
    memcpy(out + o, kEmptyContext, sizeof kEmptyContext);
    o += sizeof kEmptyContext;
    out[o++] = SNMP_MSG_GET;
    out[o++] = static_cast<uint8_t>(n);
    memcpy(out + o, pdu, n);
    return o + n;
}

// ---- PacketPacer -------------------------------------------------------------

PacketPacer::PacketPacer(uint32_t packetsPerSecond)
    : rate(packetsPerSecond), tokens(packetsPerSecond > 0 ? 1.0 : 0.0), last(SnmpClock::now()) {}

bool PacketPacer::TryTake(SnmpClock::time_point now) {
    if (rate == 0) return true;
    if (now > last) {
        const double seconds = std::chrono::duration<double>(now - last).count();
        // A burst of at most a tenth of a second's packets (and at least one).
        const double burst = rate / 10.0 > 1.0 ? rate / 10.0 : 1.0;
        tokens = std::min(burst, tokens + seconds * rate);
        last = now;
    }
    if (tokens < 1.0) return false;
    tokens -= 1.0;
    return true;
}

SnmpClock::time_point PacketPacer::NextToken(SnmpClock::time_point now, size_t waiting) const {
    if (rate == 0) return now;
    const double batch = std::clamp<double>(static_cast<double>(waiting), 1.0, std::max(1.0, rate / 100.0));
    if (tokens >= batch) return now;
    const double wait = (batch - tokens) / rate;
    const auto due = last + std::chrono::duration_cast<SnmpClock::duration>(std::chrono::duration<double>(wait));
    return due > now ? due : now;
}

// ---- The engine ------------------------------------------------------------------

struct SnmpEngine::Impl::ReadBatch : ReadBatchHeaders<kReadBatch> {
    // No more datagrams per call than devices in flight: a single poll
    // keeps room for one.
    explicit ReadBatch(size_t expectedInFlight) : count(static_cast<unsigned>(std::min<size_t>(kReadBatch, expectedInFlight))) {}
    const unsigned count;
    // Not initialised: a page is touched only when a datagram lands in it.
    std::unique_ptr<uint8_t[]> room{new uint8_t[count * kDatagramRoom]};
};

SnmpEngine::Impl::Impl(PacketPacer* pacer, size_t expectedInFlight)
    : pacer(pacer != nullptr ? pacer : &unlimited), expectedInFlight(std::max<size_t>(1, expectedInFlight)) {
    netsnmp_large_fd_set_init(&readSet, FD_SETSIZE);
    LiveEngines().push_back(this);
    netsnmp_set_msgid_taken_fn(MessageIdTaken);
}

SnmpEngine::Impl::~Impl() {
    auto& live = LiveEngines();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    for (auto& [id, c] : channels)
        if (c->pending != nullptr) snmp_free_pdu(c->pending);
    for (MasterKey& k : keys) OPENSSL_cleanse(k.key, sizeof k.key);
    // The contexts the library keeps for its digests and ciphers hold the
    // last key they were set up with: given back (and wiped) with the keys.
    if (!keys.empty()) sc_fetched_forget();
    netsnmp_large_fd_set_cleanup(&readSet);
    if (fd >= 0) close(fd);
    if (fd6 >= 0) close(fd6);
}

bool SnmpEngine::Impl::Open(sa_family_t family) {
    const bool v6 = family == AF_INET6;
    int& sock = v6 ? fd6 : fd;
    int& error = v6 ? openError6 : openError;
    if (sock >= 0) return true;
    if (error != 0) return false;
    sock = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    const int fd = sock;
    // ICMP errors about what is sent (port unreachable) are queued on the
    // socket, where the reads take them off.
    const int one = 1;
    if (v6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &one, sizeof one);
    } else {
        setsockopt(fd, IPPROTO_IP, IP_RECVERR, &one, sizeof one);
    }
    // Each datagram stamped with its arrival: a sweep may read it a while
    // later, and the response time ends when it came.
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    // Room for every answer in flight: the system's limit binds an
    // unprivileged process; a privileged one may go past it.
    const size_t wanted = std::clamp(expectedInFlight * kBufferPerExchange, kMinReceiveBuffer, kMaxReceiveBuffer);
    const int size = static_cast<int>(wanted);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (static_cast<unsigned>(fd) >= readSet.lfs_setsize) netsnmp_large_fd_set_resize(&readSet, fd + 1);
    return true;
}

// The library's transport for one session: it sends through the engine's
// socket and receives what the engine routed to the session.
namespace {

struct TransportLink {  // the transport's data; the library frees it with the transport
    SnmpEngine::Impl* engine;
    uint64_t channel;
};

SnmpEngine::Impl::Channel* ChannelOf(netsnmp_transport* t) {
    auto* link = t != nullptr ? static_cast<TransportLink*>(t->data) : nullptr;
    return link != nullptr ? link->engine->Find(link->channel) : nullptr;
}

int TransportSend(netsnmp_transport* t, const void* data, int size, void**, int*) {
    auto* link = t != nullptr ? static_cast<TransportLink*>(t->data) : nullptr;
    SnmpEngine::Impl::Channel* c = ChannelOf(t);
    if (c == nullptr || size < 0) {
        errno = EBADF;
        return -1;
    }
    return link->engine->SendFor(*c, static_cast<const uint8_t*>(data), static_cast<size_t>(size));
}

int TransportReceive(netsnmp_transport* t, void* buffer, int size, void** opaque, int* olength) {
    *opaque = nullptr;
    *olength = 0;
    SnmpEngine::Impl::Channel* c = ChannelOf(t);
    if (c == nullptr || c->inbound == nullptr || size < 0) {
        errno = EAGAIN;
        return -1;
    }
    const size_t n = std::min(c->inboundLength, static_cast<size_t>(size));
    memcpy(buffer, c->inbound, n);
    c->inbound = nullptr;
    // Who sent it, for the session's check of the source.
    auto* from = static_cast<netsnmp_indexed_addr_pair*>(calloc(1, sizeof(netsnmp_indexed_addr_pair)));
    if (from != nullptr) {
        if (c->inboundFrom != nullptr)
            memcpy(&from->remote_addr, c->inboundFrom,
                   std::min<size_t>(c->inboundFromLength, sizeof from->remote_addr));
        *opaque = from;
        *olength = sizeof(netsnmp_indexed_addr_pair);
    }
    return static_cast<int>(n);
}

int TransportClose(netsnmp_transport* t) {
    t->sock = -1;  // the socket is the engine's
    return 0;
}

char* TransportFormat(netsnmp_transport* t, const void* data, int length) {
    IpAddress a;
    uint16_t port = 0;
    if (data != nullptr && length == static_cast<int>(sizeof(netsnmp_indexed_addr_pair))) {
        const auto& from = static_cast<const netsnmp_indexed_addr_pair*>(data)->remote_addr;
        IpAddress::FromSockaddr(&from.sa, sizeof from, a, &port);
    } else if (t != nullptr && t->remote != nullptr) {
        IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(t->remote), t->remote_length, a, &port);
    }
    const std::string text =
        std::string(a.IsV6() ? "UDP/IPv6: [" : "UDP: [") + a.Text() + "]:" + std::to_string(port);
    return strdup(text.c_str());
}

}  // namespace

netsnmp_transport* SnmpEngine::Impl::AddChannel(SnmpSession& session, const IpAddress& address, uint16_t port,
                                                bool v3, const std::string& peerName) {
    auto* link = static_cast<TransportLink*>(malloc(sizeof(TransportLink)));
    sockaddr_storage peer;
    const socklen_t peerLength = address.ToSockaddr(port, peer);
    // As long as the family's socket address: one is kept for every device.
    auto* remote = static_cast<u_char*>(malloc(peerLength));
    netsnmp_transport* t = SNMP_MALLOC_TYPEDEF(netsnmp_transport);
    if (link == nullptr || remote == nullptr || t == nullptr) {
        free(link);
        free(remote);
        free(t);
        return nullptr;
    }
    auto owned = std::make_unique<Channel>();
    Channel& c = *owned;
    c.id = nextChannel++;
    c.session = &session;
    c.address = address;
    c.port = port;
    c.v3 = v3;
    c.peerName = peerName;
    channels.emplace(c.id, std::move(owned));
    byPeer.emplace(PeerKey(address, port), c.id);
    if (v3) ++PeersInUse()[peerName];

    *link = TransportLink{this, c.id};
    memcpy(remote, &peer, peerLength);
    const bool v6 = address.IsV6();
    static const oid kUdpIpv6Domain[] = {TRANSPORT_DOMAIN_UDP_IPV6};
    t->domain = v6 ? kUdpIpv6Domain : netsnmpUDPDomain;
    t->domain_length = v6 ? OID_LENGTH(kUdpIpv6Domain) : netsnmpUDPDomain_len;
    t->sock = v6 ? fd6 : fd;
    t->flags = NETSNMP_TRANSPORT_FLAG_OPENED;
    t->msgMaxSize = v6 ? 0xffff - 8 : 0xffff - 8 - 20;  // the largest UDP payload
    t->remote = remote;
    t->remote_length = static_cast<int>(peerLength);
    t->data = link;
    t->data_length = sizeof(TransportLink);
    t->f_send = TransportSend;
    t->f_recv = TransportReceive;
    t->f_close = TransportClose;
    t->f_fmtaddr = TransportFormat;
    session.channel = c.id;
    return t;
}

std::unique_ptr<SnmpExchange> SnmpEngine::Impl::RemoveChannel(uint64_t id, bool& lastForPeer) {
    lastForPeer = false;
    auto it = channels.find(id);
    if (it == channels.end()) return nullptr;
    Channel& c = *it->second;
    if (c.phase != Phase::Idle) --inFlight;
    Unroute(c);
    for (auto [b, e] = byPeer.equal_range(PeerKey(c.address, c.port)); b != e; ++b)
        if (b->second == id) {
            byPeer.erase(b);
            break;
        }
    if (c.v3) {
        auto p = PeersInUse().find(c.peerName);
        if (p != PeersInUse().end() && --p->second == 0) {
            PeersInUse().erase(p);
            lastForPeer = true;
        }
    }
    if (c.pending != nullptr) snmp_free_pdu(c.pending);
    std::unique_ptr<SnmpExchange> x = std::move(c.x);
    channels.erase(it);
    return x;
}

SnmpEngine::Impl::Channel* SnmpEngine::Impl::Find(uint64_t id) {
    auto it = channels.find(id);
    return it != channels.end() ? it->second.get() : nullptr;
}

int SnmpEngine::Impl::SendFor(Channel& c, const uint8_t* data, size_t size) {
    const auto now = SnmpClock::now();
    if (!c.anyPacket) {
        c.anyPacket = true;
        c.firstPacket = now;
    }
    if (c.phase == Phase::Sending) ++c.transmissions;
    // Every transmission of a step has its own time-out (a resend after a
    // notInTimeWindow report as well); the library bounds how many there
    // are, so the step stays bounded.
    if (c.phase == Phase::Discovering || c.phase == Phase::Sending) {
        netsnmp_session* ls = snmp_sess_session(c.session->handle);
        c.stepDeadline = std::max(c.stepDeadline, now + TransmissionTimeout(ls) + kDeadlineMargin);
    }
    long version = 0, msgId = 0;
    if (c.v3 && ReadMessageIds(data, size, version, msgId) && version == SNMP_VERSION_3) {
        byMsgId[msgId] = c.id;
        c.msgIds.push_back(msgId);
    }
    // Sent with the others of this round (Flush); a datagram that cannot
    // be sent ends its exchange then, with the errno.
    Outgoing o{c.id, c.address.IsV6() ? fd6 : fd, outgoingBytes.size(), size, {}, 0};
    o.toLength = c.address.ToSockaddr(c.port, o.to);
    outgoingBytes.insert(outgoingBytes.end(), data, data + size);
    outgoing.push_back(o);
    return static_cast<int>(size);
}

void SnmpEngine::Impl::Flush() {
    constexpr size_t kBatch = 64;
    mmsghdr messages[kBatch];
    iovec pieces[kBatch];
    for (size_t i = 0; i < outgoing.size();) {
        // A run of datagrams for one socket, a batch at most.
        const int sock = outgoing[i].fd;
        size_t n = 0;
        for (; n < kBatch && i + n < outgoing.size() && outgoing[i + n].fd == sock; ++n) {
            Outgoing& o = outgoing[i + n];
            pieces[n] = iovec{outgoingBytes.data() + o.offset, o.length};
            messages[n].msg_hdr = msghdr{};
            messages[n].msg_hdr.msg_name = &o.to;
            messages[n].msg_hdr.msg_namelen = o.toLength;
            messages[n].msg_hdr.msg_iov = &pieces[n];
            messages[n].msg_hdr.msg_iovlen = 1;
        }
        int errors[kBatch];
        SendBatchDespiteQueuedErrors(sock, messages, n, errors, sock == fd6 ? &errorsQueued6 : &errorsQueued);
        for (size_t k = 0; k < n; ++k)
            if (errors[k] != 0) SendFailed(outgoing[i + k].channel, errors[k]);
        i += n;
    }
    outgoing.clear();
    outgoingBytes.clear();
}

// A datagram the library took as sent was not: the step ends with the
// errno, as when the library itself sees its send fail.  The library still
// holds the request; it goes when the session closes.
void SnmpEngine::Impl::SendFailed(uint64_t channel, int error) {
    Channel* c = Find(channel);
    if (c == nullptr || (c->phase != Phase::Discovering && c->phase != Phase::Sending)) return;
    netsnmp_session* ls = snmp_sess_session(c->session->handle);
    if (ls != nullptr) {
        ls->s_snmp_errno = SNMPERR_BAD_SENDTO;
        ls->s_errno = error;
    }
    End(*c, Ending::SendFailed);
}

void SnmpEngine::Impl::Unroute(Channel& c) {
    for (long id : c.msgIds) {
        auto it = byMsgId.find(id);
        if (it != byMsgId.end() && it->second == c.id) byMsgId.erase(it);
    }
    c.msgIds.clear();
    c.held.clear();
    c.held.shrink_to_fit();
}

void SnmpEngine::Impl::Start(SnmpSession& session, netsnmp_pdu* pdu, uint64_t tag, bool synchronous,
                             bool endOnUnreadable) {
    Channel* c = session.engine == owner ? Find(session.channel) : nullptr;
    if (c == nullptr || c->phase != Phase::Idle || session.handle == nullptr) {
        // Not a session of this engine, or one busy already: nothing is sent.
        snmp_free_pdu(pdu);
        session.failure = SnmpFailure();
        session.failure.code = SNMPERR_BAD_SESSION;
        session.failure.text = snmp_api_errstring(SNMPERR_BAD_SESSION);
        SnmpExchangeEnd end;
        end.tag = tag;
        end.session = &session;
        if (synchronous)
            syncEnd = std::move(end);
        else
            finished.push_back(std::move(end));
        return;
    }
    netsnmp_session* ls = snmp_sess_session(session.handle);
    session.failure = SnmpFailure();
    c->tag = tag;
    c->synchronous = synchronous;
    c->endOnUnreadable = endOnUnreadable;
    c->pending = pdu;
    c->held.clear();
    c->anyPacket = false;
    c->transmissions = 0;
    c->phase = ls->version == SNMP_VERSION_3 && ls->securityEngineIDLen == 0 ? Phase::WaitingToDiscover
                                                                             : Phase::WaitingToSend;
    ++inFlight;
    sendQueue.push_back(c->id);
}

// The library parses the report to the probe as it parses any message to
// a session, and its security model needs a user for the empty name to do
// so; that user is made once and kept.
bool SnmpEngine::Impl::EmptyUserKnown() {
    static const char kNoUser[] = "";
    if (usm_get_user(nullptr, 0, kNoUser) != nullptr) return true;
    struct usmUser* user = usm_create_user();
    if (user == nullptr) return false;
    user->name = strdup(kNoUser);
    user->secName = strdup(kNoUser);
    user->authProtocolLen = OID_LENGTH(usmNoAuthProtocol);
    user->authProtocol = snmp_duplicate_objid(usmNoAuthProtocol, user->authProtocolLen);
    user->privProtocolLen = OID_LENGTH(usmNoPrivProtocol);
    user->privProtocol = snmp_duplicate_objid(usmNoPrivProtocol, user->privProtocolLen);
    if (user->name == nullptr || user->secName == nullptr || user->authProtocol == nullptr ||
        user->privProtocol == nullptr) {
        usm_free_user(user);
        return false;
    }
    usm_add_user(user);
    return true;
}

// One transmission of the probe, with a message ID of its own as the
// library gives each of its retransmissions; the request ID stays.  Its
// time-out runs from `now`.
void SnmpEngine::Impl::SendProbe(Channel& c, SnmpClock::time_point now) {
    netsnmp_session* ls = snmp_sess_session(c.session->handle);
    if (c.probeRequestId == 0) c.probeRequestId = snmp_get_next_reqid();
    long maxSize = static_cast<long>(netsnmp_max_send_msg_size());
    if (ls->rcvMsgMaxSize < static_cast<size_t>(maxSize)) maxSize = static_cast<long>(ls->rcvMsgMaxSize);
    uint8_t probe[kEngineProbeRoom];
    const size_t length = BuildEngineProbe(probe, snmp_get_next_msgid(), c.probeRequestId, maxSize);
    ++c.probesSent;
    SendFor(c, probe, length);
    Arm(c, now + TransmissionTimeout(ls));
}

void SnmpEngine::Impl::SendNext(Channel& c, SnmpClock::time_point now) {
    netsnmp_session* ls = snmp_sess_session(c.session->handle);
    netsnmp_pdu* pdu;
    ls->s_snmp_errno = 0;
    ls->s_errno = 0;
    c.stepDeadline = now;  // each transmission extends it (SendFor)
    if (c.phase == Phase::WaitingToDiscover) {
        c.phase = Phase::Discovering;
        c.probesSent = 0;
        c.probeRequestId = 0;
        if (!EmptyUserKnown()) {
            ls->s_snmp_errno = SNMPERR_MALLOC;
            End(c, Ending::SendFailed);
            return;
        }
        SendProbe(c, now);
        return;
    }
    c.x = std::make_unique<SnmpExchange>();
    pdu = c.pending;
    c.x->requestId = pdu->reqid;
    c.pending = nullptr;
    if (c.readyAt != SnmpClock::time_point{} && now > c.readyAt) c.waited += now - c.readyAt;
    c.phase = Phase::Sending;
    // The message ID is drawn as the request goes out, so that it is none
    // that a message in flight has (the library draws one for each
    // retransmission as it makes it).
    if (c.v3) pdu->msgid = snmp_get_next_msgid();
    if (snmp_sess_async_send(c.session->handle, pdu, &SnmpExchange::OnEvent, c.x.get()) == 0) {
        // Not sent: the PDU is still ours.
        snmp_free_pdu(pdu);
        End(c, Ending::SendFailed);
        return;
    }
    // A sent SNMPv1/v2c request that nothing will resend is matched by its
    // request ID alone: its bindings, most of its memory, can go at once.
    if (!c.v3 && ls->retries == 0) {
        snmp_free_varbind(pdu->variables);
        pdu->variables = nullptr;
    }
    Arm(c, now + TransmissionTimeout(ls));
}

void SnmpEngine::Impl::Arm(Channel& c, SnmpClock::time_point when) {
    c.timer = std::min(when, c.stepDeadline);
    timers.emplace(c.timer, c.id);
}

void SnmpEngine::Impl::Advance(Channel& c) {
    if (!c.x) return;
    if (!c.x->released && c.x->unreadable && c.endOnUnreadable && c.phase == Phase::Sending) {
        // The library keeps the request until it times out or the session
        // closes; nothing it hands over counts for this exchange from now.
        c.x->dropped = true;
        End(c, Ending::Unreadable);
        return;
    }
    if (!c.x->released) return;
    if (c.phase == Phase::Sending) End(c, c.x->done ? Ending::Answered : Ending::NoAnswer);
}

// A datagram with the message ID of one of the channel's probes.  The
// library parses it as any message to the session (its security model
// takes the engine's boots and time from a report); a Report ends the
// discovery, with the engine it names, and anything else is no answer:
// the wait goes on.
void SnmpEngine::Impl::DeliverProbeAnswer(Channel& c, const uint8_t* data, size_t size,
                                          SnmpClock::time_point arrival) {
    netsnmp_session* ls = snmp_sess_session(c.session->handle);
    if (ls == nullptr) return;
    auto* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    if (pdu == nullptr) return;
    // The parse works on a copy of its own, as it does on what the
    // library reads.
    inboundCopy.assign(data, data + size);
    const int parsed = snmp_parse(static_cast<session_list*>(c.session->handle), ls, pdu, inboundCopy.data(), size);
    if (parsed != SNMP_ERR_NOERROR || pdu->version != ls->version || pdu->command != SNMP_MSG_REPORT) {
        snmp_free_pdu(pdu);
        return;
    }
    if (ls->securityEngineIDLen == 0 && pdu->securityEngineIDLen != 0)
        AdoptEngineId(*ls, pdu->securityEngineID, pdu->securityEngineIDLen);
    const bool named = ls->securityEngineIDLen != 0;
    // A report that names no engine is the step's outcome: the session
    // notes it as it notes any report.
    if (!named) SnmpSessionAcceptsAnswer(ls, pdu, parsed);
    snmp_free_pdu(pdu);
    delivering = arrival;
    if (named)
        Discovered(c);
    else
        End(c, Ending::NoAnswer);
    delivering.reset();
}

// The session's engine ID, and its context engine ID unless one was set:
// the engine the report to the probe named.  Left unset when there is no
// memory for it.
void SnmpEngine::Impl::AdoptEngineId(netsnmp_session& ls, const u_char* id, size_t length) {
    auto* security = static_cast<u_char*>(malloc(length));
    if (security == nullptr) return;
    memcpy(security, id, length);
    if (ls.contextEngineIDLen == 0) {
        auto* context = static_cast<u_char*>(malloc(length));
        if (context == nullptr) {
            free(security);
            return;
        }
        memcpy(context, id, length);
        free(ls.contextEngineID);
        ls.contextEngineID = context;
        ls.contextEngineIDLen = length;
    }
    free(ls.securityEngineID);
    ls.securityEngineID = security;
    ls.securityEngineIDLen = length;
}

// The engine is known: the session's user is made for it (its keys
// localized), and the request waits for its turn to be sent.
void SnmpEngine::Impl::Discovered(Channel& c) {
    // What discovery saw is not what the request will see.
    c.session->failure.reportCode = 0;
    c.session->failure.reportOid.clear();
    c.session->failure.reportAuthenticated = false;
    netsnmp_session* ls = snmp_sess_session(c.session->handle);
    if (create_user_from_session(ls) != SNMPERR_SUCCESS) {
        End(c, Ending::NoUser);
        return;
    }
    Unroute(c);
    c.readyAt = delivering ? *delivering : SnmpClock::now();
    c.phase = Phase::WaitingToSend;
    sendQueue.push_back(c.id);
}

void SnmpEngine::Impl::Fail(SnmpSession& session, int code, int systemError) {
    SnmpFailure& f = session.failure;
    f.code = code;
    f.systemError = systemError;
    // Set on the library session too, so that its own error calls agree.
    netsnmp_session* s = session.handle != nullptr ? snmp_sess_session(session.handle) : nullptr;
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

void SnmpEngine::Impl::End(Channel& c, Ending how) {
    SnmpSession& session = *c.session;
    netsnmp_session* ls = snmp_sess_session(session.handle);
    SnmpExchangeEnd end;
    end.tag = c.tag;
    end.session = &session;
    end.transmissions = c.transmissions;
    if (c.anyPacket) {
        // An exchange a datagram ends, ends when that datagram came.
        const SnmpClock::time_point at = delivering ? std::max(*delivering, c.firstPacket) : SnmpClock::now();
        end.elapsedMs = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(at - c.firstPacket - c.waited).count());
    }
    SnmpFailure& f = session.failure;
    if (how == Ending::Answered) {
        end.response = std::make_unique<SnmpResponse>(c.x->answer);
        c.x->answer = nullptr;
        f = SnmpFailure();
    } else {
        f.engineKnown = ls->version == SNMP_VERSION_3 && ls->securityEngineIDLen != 0;
        f.unreadableAnswer = c.x && c.x->unreadable;
        switch (how) {
        case Ending::SendFailed:
            Fail(session, ls->s_snmp_errno != 0 ? ls->s_snmp_errno : SNMPERR_GENERR, ls->s_errno);
            f.sendFailed = true;
            break;
        case Ending::NoUser: Fail(session, SNMPERR_GENERR, 0); break;
        case Ending::Unreadable: Fail(session, SNMPERR_ASN_PARSE_ERR, 0); break;
        default: Fail(session, f.reportCode != 0 ? f.reportCode : SNMPERR_TIMEOUT, 0); break;
        }
    }
    if (c.pending != nullptr) {
        snmp_free_pdu(c.pending);
        c.pending = nullptr;
    }
    // A request the library still holds keeps its exchange alive: the
    // library may call back into it until the session closes.
    if (c.x && !c.x->released) session.abandoned.push_back(std::move(c.x));
    c.x.reset();
    Unroute(c);
    c.phase = Phase::Idle;
    --inFlight;
    if (c.synchronous)
        syncEnd = std::move(end);
    else
        finished.push_back(std::move(end));
}

void SnmpEngine::Impl::Deliver(Channel& c, const uint8_t* data, size_t size, const sockaddr_storage& from,
                               socklen_t fromLength, SnmpClock::time_point arrival) {
    delivering = arrival;
    c.inbound = data;
    c.inboundLength = size;
    c.inboundFrom = &from;
    c.inboundFromLength = fromLength;
    c.delivered = data;
    c.deliveredLength = size;
    c.deliveredAt = arrival;
    IpAddress address;
    uint16_t port = 0;
    c.deliveredFromPeer = IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&from), fromLength, address,
                                                  &port) &&
                          IsPeer(c, address, port);
    const int sock = c.address.IsV6() ? fd6 : fd;
    NETSNMP_LARGE_FD_SET(sock, &readSet);
    snmp_sess_read2(c.session->handle, &readSet);
    NETSNMP_LARGE_FD_CLR(sock, &readSet);
    c.inbound = nullptr;
    c.inboundFrom = nullptr;
    c.delivered = nullptr;
    Advance(c);
    delivering.reset();
}

// Keeps a message to the channel's step that proves nothing of who sent
// it, in place of any kept before.
void SnmpEngine::Impl::Hold(Channel& c, const uint8_t* data, size_t size, const sockaddr_storage& from,
                            socklen_t fromLength, SnmpClock::time_point arrival) {
    c.held.assign(data, data + size);
    c.heldFrom = from;
    c.heldFromLength = fromLength;
    c.heldAt = arrival;
}

bool SnmpEngine::Impl::HoldUnverified(uint64_t channel) {
    Channel* c = Find(channel);
    if (c == nullptr || c->delivered == nullptr || c->inboundFrom == nullptr || c->deliveredFromPeer ||
        c->releasing)
        return false;
    Hold(*c, c->delivered, c->deliveredLength, *c->inboundFrom, c->inboundFromLength, c->deliveredAt);
    return true;
}

// The step timed out with nothing from the peer itself: the message kept
// for it is delivered now, as it would have been when it came.  True when
// that ended the step (or moved it on).
bool SnmpEngine::Impl::ReleaseHeld(Channel& c) {
    if (c.held.empty()) return false;
    const std::vector<uint8_t> data = std::move(c.held);
    c.held.clear();
    const sockaddr_storage from = c.heldFrom;
    const Phase phase = c.phase;
    c.releasing = true;
    if (phase == Phase::Discovering)
        DeliverProbeAnswer(c, data.data(), data.size(), c.heldAt);
    else
        Deliver(c, data.data(), data.size(), from, c.heldFromLength, c.heldAt);
    c.releasing = false;
    return c.phase != phase;
}

void SnmpEngine::Impl::Route(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength,
                             SnmpClock::time_point arrival) {
    long version = 0, msgId = 0;
    if (!ReadMessageIds(data, size, version, msgId)) return;
    IpAddress address;
    uint16_t port = 0;
    if (!IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&from), fromLength, address, &port)) return;
    if (version == SNMP_VERSION_3) {
        // The message ID, drawn at random for each message, ties an answer
        // to our request.  What proves nothing of its sender (unauthenticated,
        // and not from the peer's address and port) is kept until the step
        // times out, so that the peer's own answer wins over any other; what
        // is authenticated counts from whichever address of the agent it
        // comes.  The library's session check tells the two apart once it
        // has read the message; discovery's answers are never authenticated.
        auto it = byMsgId.find(msgId);
        if (it == byMsgId.end()) return;
        Channel* c = Find(it->second);
        if (c == nullptr) return;
        if (c->phase == Phase::Discovering) {
            if (IsPeer(*c, address, port))
                DeliverProbeAnswer(*c, data, size, arrival);
            else
                Hold(*c, data, size, from, fromLength, arrival);
        } else if (c->phase == Phase::Sending) {
            Deliver(*c, data, size, from, fromLength, arrival);
        }
        return;
    }
    // SNMPv1/v2c: the request ID is the same for every device, so only the
    // device's own address and port tell whose answer it is.
    for (auto [b, e] = byPeer.equal_range(PeerKey(address, port)); b != e; ++b) {
        Channel* c = Find(b->second);
        if (c != nullptr && !c->v3 && c->phase == Phase::Sending && IsPeer(*c, address, port)) {
            Deliver(*c, data, size, from, fromLength, arrival);
            return;
        }
    }
}

// An ICMP port unreachable for a datagram sent to a peer's address and
// port: nothing listens there, when the peer itself sent it; another host
// that sent it (a router, a firewall) is named.  Anyone could send one, so
// it never ends a wait; it only says more about a failure.
void SnmpEngine::Impl::NoteQueuedError(const QueuedError& e) {
    const bool portUnreachable = e.icmp6 ? e.type == ICMP6_DST_UNREACH && e.code == ICMP6_DST_UNREACH_NOPORT
                                         : e.type == ICMP_DEST_UNREACH && e.code == ICMP_PORT_UNREACH;
    if (!e.icmp || !portUnreachable || !e.destination.Valid()) return;
    for (auto [b, e2] = byPeer.equal_range(PeerKey(e.destination, e.destinationPort)); b != e2; ++b) {
        Channel* c = Find(b->second);
        if (c == nullptr || c->phase == Phase::Idle || !IsPeer(*c, e.destination, e.destinationPort)) continue;
        if (!e.offender.Valid() || e.offender == e.destination)
            c->session->failure.portUnreachable = true;
        else
            c->session->failure.portUnreachableFrom = e.offender.Text();
    }
}

void SnmpEngine::Impl::ReadAll() {
    if (fd >= 0) ReadAll(fd);
    if (fd6 >= 0) ReadAll(fd6);
}

void SnmpEngine::Impl::ReadAll(int fd) {
    if (!batch) batch = std::make_unique<ReadBatch>(expectedInFlight);
    ReadBatch& b = *batch;
    for (int i = 0; i < kReadBudget;) {
        b.Prepare(b.room.get(), kDatagramRoom, b.count);
        const int n = recvmmsg(fd, b.messages, b.count, MSG_DONTWAIT, nullptr);
        if (n > 0) {
            const ReadClock clock;
            for (int k = 0; k < n; ++k)
                Route(b.room.get() + k * kDatagramRoom, b.messages[k].msg_len, b.from[k],
                      b.messages[k].msg_hdr.msg_namelen, clock.ArrivalOf(b.messages[k].msg_hdr));
            i += n;
            // A short batch: the socket is drained, or an ICMP error stopped
            // the batch; the kernel keeps that error for the next read and
            // the socket polls readable (POLLERR) until then.
            if (static_cast<unsigned>(n) == b.count) continue;
            bool& sendSawErrors = fd == fd6 ? errorsQueued6 : errorsQueued;
            if (!sendSawErrors) return;
            continue;
        }
        if (errno == EINTR) continue;
        const bool drained = errno == EAGAIN || errno == EWOULDBLOCK;
        // A read fails once for each ICMP error queued since the last
        // read; a send that took that failure instead says so.  Otherwise
        // nothing waits in the queue.
        bool& sendSawErrors = fd == fd6 ? errorsQueued6 : errorsQueued;
        if (drained && !sendSawErrors) return;
        sendSawErrors = false;
        bool queued = false;
        for (; i < kReadBudget; ++i) {
            char quoted[64];
            const std::optional<QueuedError> e = TakeQueuedError(fd, quoted, sizeof quoted);
            if (!e) break;
            queued = true;
            NoteQueuedError(*e);
        }
        if (drained && !queued) return;
    }
}

void SnmpEngine::Impl::Expire(SnmpClock::time_point now) {
    while (!timers.empty() && timers.top().first <= now) {
        const auto [due, id] = timers.top();
        timers.pop();
        Channel* c = Find(id);
        if (c == nullptr || c->timer != due || (c->phase != Phase::Discovering && c->phase != Phase::Sending))
            continue;
        netsnmp_session* ls = snmp_sess_session(c->session->handle);
        // The step's last transmission timed out: nothing more can come
        // from the peer itself, and what was kept from elsewhere counts.
        const bool last = now >= c->stepDeadline ||
                          (c->phase == Phase::Discovering ? c->probesSent : c->transmissions) > ls->retries;
        if (last && ReleaseHeld(*c)) continue;
        if (now >= c->stepDeadline) {
            End(*c, Ending::NoAnswer);
            continue;
        }
        if (c->phase == Phase::Discovering) {
            // Resent while retransmissions are left, as the library resends
            // its requests.
            if (c->probesSent > ls->retries) {
                End(*c, Ending::NoAnswer);
                continue;
            }
            SendProbe(*c, now);
            continue;
        }
        // The library resends while retransmissions are left, else it ends
        // the request with a time-out.
        snmp_sess_timeout(c->session->handle);
        if (c->x && c->x->released) {
            Advance(*c);
            continue;
        }
        Arm(*c, now + LibraryWait(c->session->handle));
    }
}

void SnmpEngine::Impl::Process(SnmpClock::time_point now, bool read) {
    if (read) ReadAll();
    int sends = 0;
    while (!sendQueue.empty()) {
        Channel* c = Find(sendQueue.front());
        if (c == nullptr ||
            (c->phase != Phase::WaitingToDiscover && c->phase != Phase::WaitingToSend)) {
            sendQueue.pop_front();
            continue;
        }
        now = SnmpClock::now();
        if (!pacer->TryTake(now)) break;
        sendQueue.pop_front();
        SendNext(*c, now);
        if (++sends % kSendsBetweenReads == 0) {
            Flush();
            ReadAll();
        }
    }
    Flush();
    if (sends > 0) ReadAll();
    Expire(SnmpClock::now());
    Flush();  // the library's resends
}

bool SnmpEngine::Impl::NextTimeout(SnmpClock::time_point& when) const {
    if (timers.empty()) return false;
    when = timers.top().first;
    return true;
}

bool SnmpEngine::Impl::NextDeadline(SnmpClock::time_point& when) const {
    bool any = NextTimeout(when);
    if (!sendQueue.empty()) {
        const auto token = pacer->NextToken(SnmpClock::now(), sendQueue.size());
        if (!any || token < when) when = token;
        any = true;
    }
    return any;
}

void SnmpEngine::Impl::WaitAndProcess(SnmpClock::time_point limit) {
    auto now = SnmpClock::now();
    SnmpClock::time_point until = limit;
    SnmpClock::time_point due;
    if (NextDeadline(due) && due < until) until = due;
    int ready = 1;  // not waited: whatever is there is read
    if (until > now && (fd >= 0 || fd6 >= 0)) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p[2] = {{fd, POLLIN, 0}, {fd6, POLLIN, 0}};
        ready = ppoll(p, 2, &timeout, nullptr);
    }
    Process(SnmpClock::now(), ready != 0);
}

SnmpExchangeEnd SnmpEngine::Impl::Run(SnmpSession& session, netsnmp_pdu* pdu, bool endOnUnreadable) {
    syncEnd.reset();
    Start(session, pdu, 0, true, endOnUnreadable);
    // Every step ends by its own deadline, so this loop ends.
    while (!syncEnd) WaitAndProcess(SnmpClock::now() + std::chrono::seconds(1));
    SnmpExchangeEnd end = std::move(*syncEnd);
    syncEnd.reset();
    return end;
}

// The master key (Ku) of a passphrase, derived once per engine: a sweep
// derives each of its two keys once for all its devices.
bool SnmpEngine::Impl::DeriveMasterKey(const oid* hash, size_t hashLength, const std::string& passphrase,
                                       u_char* key, size_t& keyLength) {
    for (MasterKey& k : keys)
        if (k.hash.size() == hashLength && std::equal(k.hash.begin(), k.hash.end(), hash) &&
            k.passphrase == passphrase && keyLength >= k.length) {
            memcpy(key, k.key, k.length);
            keyLength = k.length;
            return true;
        }
    MasterKey k;
    k.length = sizeof k.key;
    if (generate_Ku(hash, hashLength, reinterpret_cast<const u_char*>(passphrase.data()), passphrase.size(), k.key,
                    &k.length) != SNMPERR_SUCCESS ||
        k.length == 0 || k.length > keyLength) {
        OPENSSL_cleanse(k.key, sizeof k.key);
        return false;
    }
    memcpy(key, k.key, k.length);
    keyLength = k.length;
    k.hash.assign(hash, hash + hashLength);
    k.passphrase = passphrase;
    if (keys.size() >= 4) {  // a run uses two; more are not kept
        OPENSSL_cleanse(keys.front().key, sizeof keys.front().key);
        keys.erase(keys.begin());
    }
    keys.push_back(std::move(k));
    return true;
}

// ---- SnmpEngine ------------------------------------------------------------------

SnmpEngine::SnmpEngine(PacketPacer* pacer, size_t expectedInFlight)
    : impl(std::make_unique<Impl>(pacer, expectedInFlight)) {
    impl->owner = this;
}

SnmpEngine::~SnmpEngine() = default;

bool SnmpEngine::Ready(std::string* error, sa_family_t family) {
    if (impl->Open(family)) return true;
    if (error != nullptr) *error = strerror(family == AF_INET6 ? impl->openError6 : impl->openError);
    return false;
}

void SnmpEngine::Start(SnmpSession& session, snmp_pdu* pdu, uint64_t tag) {
    impl->Start(session, pdu, tag, false);
}

std::vector<int> SnmpEngine::Fds() const {
    std::vector<int> fds;
    if (impl->fd >= 0) fds.push_back(impl->fd);
    if (impl->fd6 >= 0) fds.push_back(impl->fd6);
    return fds;
}

bool SnmpEngine::NextDeadline(SnmpClock::time_point& when) const {
    return impl->NextDeadline(when);
}

bool SnmpEngine::NextTimeout(SnmpClock::time_point& when) const {
    return impl->NextTimeout(when);
}

size_t SnmpEngine::SendsWaiting() const { return impl->SendsWaiting(); }

void SnmpEngine::Process(SnmpClock::time_point now, bool read) {
    impl->Process(now, read);
}

void SnmpEngine::WaitAndProcess(SnmpClock::time_point limit) {
    impl->WaitAndProcess(limit);
}

std::vector<SnmpExchangeEnd> SnmpEngine::TakeFinished() {
    std::vector<SnmpExchangeEnd> out;
    out.swap(impl->finished);
    return out;
}

size_t SnmpEngine::InFlight() const {
    return impl->inFlight;
}
