// The ICMP echo facility and the echo probe that the poll runs before its
// SNMP GET.
//
// The facility is a record of three operations (open an echo handle, send
// one echo and wait for its reply, close the handle), filled by Load.  On
// Linux it is an ICMP socket: a ping socket (SOCK_DGRAM/IPPROTO_ICMP) where
// the system permits one, else a raw socket.  When neither can be had the
// operations stay missing and every probe counts as unanswered.  Tests fill
// the record with operations of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An open echo handle; null when none could be opened.
using IcmpHandle = void*;

// The request data of every echo: these 42 characters and their
// terminating zero byte, 43 bytes in all.
constexpr char kEchoRequestData[] = "qwertyuiopasdfghjklzxcvbnm,,.;'[]123456789";
constexpr uint16_t kEchoRequestSize = sizeof kEchoRequestData;

// Status of a reply record.
constexpr uint32_t kIcmpSuccess = 0;  // the echo was answered

// One reply record as the send operation places it at the start of the
// reply buffer; the echoed data follow it.
struct IcmpEchoReply {
    uint32_t address;        // who answered, network byte order
    uint32_t status;         // kIcmpSuccess, or (ICMP type << 8) | code of the error that came back
    uint32_t roundTripTime;  // milliseconds
    uint16_t dataSize;       // echoed bytes that follow the record
    uint16_t reserved;
};

// Room for one reply record and the echoed request data.
constexpr size_t kEchoReplyBufferSize = sizeof(IcmpEchoReply) + kEchoRequestSize;

using IcmpCreateFunction = IcmpHandle (*)();
using IcmpCloseFunction = bool (*)(IcmpHandle handle);
// Sends one echo request with the given data to `destination` (IPv4,
// network byte order) and waits up to `timeoutMs` for the answer.  Gives
// the number of reply records placed in the reply buffer: 1 when an echo
// reply or an error about this echo (an unreachable destination) came back,
// 0 on time-out or failure.
using IcmpSendFunction = uint32_t (*)(IcmpHandle handle, uint32_t destination, const void* requestData,
                                      uint16_t requestSize, void* replyBuffer, uint32_t replySize,
                                      uint32_t timeoutMs);

class IcmpFunctions {
public:
    // Which kind of ICMP socket Load found usable.
    enum class Facility { None, PingSocket, RawSocket };

    IcmpFunctions() = default;
    ~IcmpFunctions() { Release(); }
    IcmpFunctions(const IcmpFunctions&) = delete;
    IcmpFunctions& operator=(const IcmpFunctions&) = delete;

    // Clears the operations, then finds the ICMP socket kind the system
    // permits (ping socket first, raw socket when the ping socket is not
    // permitted) and fills the operations for it.  Reports nothing: the
    // caller looks at the operations.
    void Load();
    // Forgets the facility.  Safe to call more than once.
    void Release();
    // All three operations are present.
    bool Usable() const { return create != nullptr && close != nullptr && send != nullptr; }

    Facility facility = Facility::None;
    IcmpCreateFunction create = nullptr;
    IcmpCloseFunction close = nullptr;
    IcmpSendFunction send = nullptr;
};

// Sends up to three echo requests to `pingTarget` (dotted IPv4 text), one
// at a time, waiting 1000, 2000 and 3000 ms for each; gives true at the
// first one answered.  Gives false without sending anything when the
// facility is not usable, no handle can be opened, or the target is not a
// dotted IPv4 address.
bool ProbeEcho(const IcmpFunctions& functions, const std::string& pingTarget);

// ---- Telling our replies from the rest of the ICMP traffic -----------------

// The echo request a reply must belong to.
struct EchoExpectation {
    uint32_t destination;  // where the echo went, network byte order
    uint16_t identifier;   // ICMP identifier, host byte order
    uint16_t sequence;     // ICMP sequence number, host byte order
};

enum class EchoMatch {
    Unrelated,  // not about our echo: keep waiting
    Answered,   // the echo reply we wait for
    Refused,    // an ICMP error that quotes our echo (unreachable, time exceeded)
};

// Classifies one ICMP message, `icmp` pointing at its ICMP header, that
// came from `source` (network byte order).  An echo reply is ours when it
// comes from the destination and carries our identifier and sequence
// number; an error is ours when the packet it quotes is our echo request.
// `errorStatus` receives (type << 8) | code for Refused.
EchoMatch MatchEchoMessage(const EchoExpectation& expected, uint32_t source, const uint8_t* icmp, size_t length,
                           uint32_t& errorStatus);
