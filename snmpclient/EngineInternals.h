// SPDX-License-Identifier: BSD-3-Clause
// Inside the client layer: the engine's state, shared by the engine and the
// session that opens library sessions on it.
#pragma once

#include "IpAddress.h"
#include "SnmpEngine.h"
#include "SnmpExchange.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <netinet/in.h>

#include <deque>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

struct QueuedError;

// The probe for a peer's engine ID (RFC 3414, 4): an unauthenticated,
// reportable GET without bindings from the empty user to the empty engine,
// answered with a Report that names the engine.  Writes it to `out` (room
// for kEngineProbeRoom octets) and returns its length.
constexpr size_t kEngineProbeRoom = 96;
size_t BuildEngineProbe(uint8_t* out, long msgId, long requestId, long maxSize);

// The session's check of an answer after the library parsed it (a Response
// in the session's version, or an SNMPv3 Report, which it notes); 0 refuses.
int SnmpSessionAcceptsAnswer(netsnmp_session* sp, netsnmp_pdu* pdu, int parseResult);

struct SnmpEngine::Impl {
    enum class Phase { Idle, WaitingToDiscover, Discovering, WaitingToSend, Sending };
    enum class Ending { Answered, NoAnswer, SendFailed, NoUser, Unreadable };

    // One session opened on the engine, and the exchange it runs.
    struct Channel {
        uint64_t id = 0;
        SnmpSession* session = nullptr;
        IpAddress address;                  // the peer's address and port
        uint16_t port = 0;
        bool v3 = false;
        std::string peerName;               // the library session's peer name
        Phase phase = Phase::Idle;
        uint64_t tag = 0;
        bool synchronous = false;           // its end goes to syncEnd
        bool endOnUnreadable = false;       // a Response the library cannot read ends it
        netsnmp_pdu* pending = nullptr;     // the request, until it is sent
        std::unique_ptr<SnmpExchange> x;    // the request the library holds (the probe is the engine's)
        bool anyPacket = false;
        SnmpClock::time_point firstPacket{};
        // Discovery's answer came at readyAt; what passed from then until
        // the request went out (a wait for a packet token) is no part of
        // the response time.
        SnmpClock::time_point readyAt{};
        SnmpClock::duration waited{};
        int32_t transmissions = 0;          // of the request itself
        int probesSent = 0;                 // of discovery's probe
        long probeRequestId = 0;
        SnmpClock::time_point timer{};      // when the library's time-out is due
        SnmpClock::time_point stepDeadline{};
        std::vector<long> msgIds;           // SNMPv3 message IDs routed here
        // The datagram being handed to the library.
        const uint8_t* inbound = nullptr;
        size_t inboundLength = 0;
        const sockaddr_storage* inboundFrom = nullptr;  // its sender, while it is handed over
        socklen_t inboundFromLength = 0;
        // The datagram being delivered, until the library is done with it
        // (inbound goes once the library has read it).
        const uint8_t* delivered = nullptr;
        size_t deliveredLength = 0;
        SnmpClock::time_point deliveredAt{};
        bool deliveredFromPeer = false;     // from the peer's own address and port
        // An SNMPv3 message to this step that is neither authenticated nor
        // from the peer's address and port: anyone who guessed a message ID
        // could have sent it.  Kept (the last one) until the step times out
        // with nothing from the peer itself, and taken then: another address
        // of a multi-homed agent answers this way.
        std::vector<uint8_t> held;
        sockaddr_storage heldFrom{};
        socklen_t heldFromLength = 0;
        SnmpClock::time_point heldAt{};
        bool releasing = false;             // the held message is being delivered
    };

    struct MasterKey {
        std::vector<oid> hash;
        std::string passphrase;
        u_char key[SNMP_MAXBUF_SMALL] = {};
        size_t length = 0;
    };

    Impl(PacketPacer* pacer, size_t expectedInFlight);
    ~Impl();

    // The socket for one address family, opened on first use.
    bool Open(sa_family_t family);
    netsnmp_transport* AddChannel(SnmpSession& session, const IpAddress& address, uint16_t port, bool v3,
                                  const std::string& peerName);
    // Forgets a channel; gives the step the library may still call back.
    std::unique_ptr<SnmpExchange> RemoveChannel(uint64_t id, bool& lastForPeer);
    Channel* Find(uint64_t id);
    int SendFor(Channel& c, const uint8_t* data, size_t size);
    void Start(SnmpSession& session, netsnmp_pdu* pdu, uint64_t tag, bool synchronous, bool endOnUnreadable = false);
    SnmpExchangeEnd Run(SnmpSession& session, netsnmp_pdu* pdu, bool endOnUnreadable = false);
    void Process(SnmpClock::time_point now, bool read = true);
    bool NextDeadline(SnmpClock::time_point& when) const;
    bool NextTimeout(SnmpClock::time_point& when) const;
    size_t SendsWaiting() const { return sendQueue.size(); }
    void WaitAndProcess(SnmpClock::time_point limit);
    bool DeriveMasterKey(const oid* hash, size_t hashLength, const std::string& passphrase, u_char* key,
                         size_t& keyLength);

    // The library's session check found the message being delivered
    // neither authenticated nor from the peer: true when the channel keeps
    // it for the step's time-out (the library then drops it).
    bool HoldUnverified(uint64_t channel);

    static bool EmptyUserKnown();
    static void AdoptEngineId(netsnmp_session& ls, const u_char* id, size_t length);
    static void Fail(SnmpSession& session, int code, int systemError);

private:
    void SendNext(Channel& c, SnmpClock::time_point now);
    void Arm(Channel& c, SnmpClock::time_point when);
    void Advance(Channel& c);
    void SendProbe(Channel& c, SnmpClock::time_point now);
    void DeliverProbeAnswer(Channel& c, const uint8_t* data, size_t size, SnmpClock::time_point arrival);
    void Hold(Channel& c, const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength,
              SnmpClock::time_point arrival);
    bool ReleaseHeld(Channel& c);
    void Discovered(Channel& c);
    void End(Channel& c, Ending how);
    void Unroute(Channel& c);
    void ReadAll();
    void ReadAll(int socket);
    void Route(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength,
               SnmpClock::time_point arrival);
    void Deliver(Channel& c, const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength,
                 SnmpClock::time_point arrival);
    void NoteQueuedError(const QueuedError& e);
    void Flush();
    void SendFailed(uint64_t channel, int error);
    void Expire(SnmpClock::time_point now);

public:
    SnmpEngine* owner = nullptr;
    PacketPacer unlimited;
    PacketPacer* pacer;
    size_t expectedInFlight;
    int fd = -1;   // IPv4
    int fd6 = -1;  // IPv6, opened when the first IPv6 peer is
    int openError = 0;
    int openError6 = 0;
    bool errorsQueued = false;   // a send found an ICMP error waiting on fd
    bool errorsQueued6 = false;  // ... on fd6
    uint64_t nextChannel = 1;
    size_t inFlight = 0;
    std::unordered_map<uint64_t, std::unique_ptr<Channel>> channels;
    std::unordered_multimap<uint64_t, uint64_t> byPeer;  // address and port -> channel
    std::unordered_map<long, uint64_t> byMsgId;          // SNMPv3 message ID -> channel
    std::deque<uint64_t> sendQueue;
    using Timer = std::pair<SnmpClock::time_point, uint64_t>;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers;
    std::vector<SnmpExchangeEnd> finished;
    std::optional<SnmpExchangeEnd> syncEnd;
    std::vector<MasterKey> keys;
    // When the datagram being handed to the library arrived, while it is:
    // an exchange it ends, ends then.
    std::optional<SnmpClock::time_point> delivering;
    // The datagrams the library hands over while Process runs, sent
    // together before it reads and when it ends: a system call for a batch,
    // and an agent woken once for a burst rather than for each datagram.
    struct Outgoing {
        uint64_t channel;
        int fd;
        size_t offset;  // in outgoingBytes
        size_t length;
        sockaddr_storage to;
        socklen_t toLength;
    };
    std::vector<Outgoing> outgoing;
    std::vector<uint8_t> outgoingBytes;
    std::vector<uint8_t> inboundCopy;  // what the library parses of a probe's answer
    netsnmp_large_fd_set readSet;
    // Room for a batch of datagrams of the largest size, taken by one
    // system call; made at the first read, and only what arrives is ever
    // written (touched) in it.
    struct ReadBatch;
    std::unique_ptr<ReadBatch> batch;
};
