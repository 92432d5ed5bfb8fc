/*
 * Sends IPv4 ICMP echo requests and waits for a matching reply or an ICMP error about them. Load
 * opens a test socket to choose the kind: an unprivileged ping socket if the system allows one,
 * otherwise a raw socket when the ping socket was refused for permission or support; then it fills
 * the create, close and send pointers. Each handle is an EchoSocket owning its descriptor and its
 * identifier and sequence. SendEcho builds and checksums the request, then waits until a deadline
 * counted from the send; it reads either the ping socket's error queue or ordinary packets, and it
 * uses MatchEchoMessage to keep only what concerns this echo. The result is an IcmpEchoReply
 * record placed in the caller's buffer. ProbeEcho drives one handle through up to three attempts.
 */
#include "IcmpFunctions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestinationUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;
// Type, code, checksum, identifier and sequence, 8 bytes in all.
constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kMinIpHeaderSize = 20;

// Reads big-endian, as the fields sit on the wire.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Kept in network order, so it compares directly with `s_addr` values.
uint32_t ReadAddress(const uint8_t* p) {
    uint32_t a;
    memcpy(&a, p, 4);
    return a;
}

// Length of the IPv4 header at `packet`, or 0 when `packet` does not start
// with a whole IPv4 header of ICMP.
size_t IcmpIpHeaderLength(const uint8_t* packet, size_t length) {
    if (length < kMinIpHeaderSize || (packet[0] >> 4) != 4) return 0;
    // The low nibble counts 32-bit words: a first byte of 0x45 gives 5 × 4 = 20 bytes.
    const size_t headerLength = static_cast<size_t>(packet[0] & 0x0f) * 4;
    if (headerLength < kMinIpHeaderSize || headerLength > length) return 0;
    if (packet[9] != IPPROTO_ICMP) return 0;
    return headerLength;
}

// The ICMP header at `icmp` is our echo request.
bool IsOurEchoRequest(const EchoExpectation& expected, const uint8_t* icmp, size_t length) {
    // The identifier sits at bytes 4 and 5, the sequence at 6 and 7.
    return length >= kIcmpHeaderSize && icmp[0] == kEchoRequest && Read16(icmp + 4) == expected.identifier &&
           Read16(icmp + 6) == expected.sequence;
}

uint16_t InternetChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    // Big-endian 16-bit words are summed, and an odd last byte counts as a high byte. Carries are
    // folded back before the complement, so the checksum field must be zero while this runs.
    for (size_t i = 0; i + 1 < length; i += 2) sum += Read16(data + i);
    if (length % 2 != 0) sum += static_cast<uint32_t>(data[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// ---- The socket behind an echo handle --------------------------------------

struct EchoSocket {
    int fd = -1;
    bool raw = false;
    uint16_t identifier = 0;
    // Incremented before each send, so a handle's first echo carries sequence 1.
    uint16_t sequence = 0;

    ~EchoSocket() {
        if (fd >= 0) ::close(fd);
    }
};

int OpenIcmpSocket(bool raw) {
    return socket(AF_INET, (raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// The ping socket is refused when the process's group is outside the
// system's ping group range (EACCES) or the kernel does not offer it.
bool PingSocketRefused(int error) {
    return error == EACCES || error == EPERM || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT;
}

// Mixes the process id with a per-process counter, so raw sockets opened in turn get different
// identifiers. A raw socket sees every ICMP message, so the identifier is what picks out our
// replies.
uint16_t NextRawIdentifier() {
    static std::atomic<uint16_t> counter{0};
    return static_cast<uint16_t>(static_cast<uint16_t>(getpid()) ^ (counter.fetch_add(1) * 0x9e37u));
}

IcmpHandle CreateEchoSocket(bool raw) {
    auto s = std::make_unique<EchoSocket>();
    s->raw = raw;
    s->fd = OpenIcmpSocket(raw);
    // On failure, the unique_ptr frees the partly built socket.
    if (s->fd < 0) return nullptr;
    if (raw) {
        // Only the messages that can concern an echo reach us.
        icmp_filter filter{};
        // ICMP_FILTER drops the types whose bits are set, so the inverted mask lets through only
        // echo reply, destination unreachable, time exceeded and parameter problem. The result is
        // not checked; if the filter is missing, MatchEchoMessage still rejects other types.
        filter.data = ~((1u << kEchoReply) | (1u << kDestinationUnreachable) | (1u << kTimeExceeded) |
                        (1u << kParameterProblem));
        setsockopt(s->fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        s->identifier = NextRawIdentifier();
    } else {
        // The kernel gives a ping socket its identifier when it is bound and
        // delivers it only replies that carry it.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        socklen_t len = sizeof any;
        if (bind(s->fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
            getsockname(s->fd, reinterpret_cast<sockaddr*>(&any), &len) != 0)
            return nullptr;
        // Binding to port 0 lets the kernel pick the identifier, which getsockname reports as the
        // port.
        s->identifier = ntohs(any.sin_port);
        int one = 1;
        // With IP_RECVERR set, ICMP errors about our echoes are queued on the error queue, where
        // ReadPingSocketError reads them.
        setsockopt(s->fd, IPPROTO_IP, IP_RECVERR, &one, sizeof one);  // unreachable answers
    }
    // The caller owns the handle from here, and CloseEchoSocket is what frees it.
    return s.release();
}

IcmpHandle CreatePingSocket() { return CreateEchoSocket(false); }
IcmpHandle CreateRawSocket() { return CreateEchoSocket(true); }

bool CloseEchoSocket(IcmpHandle handle) {
    delete static_cast<EchoSocket*>(handle);
    // Deleting a null handle does nothing, so the call reports false.
    return handle != nullptr;
}

uint32_t PlaceReply(void* buffer, uint32_t size, uint32_t address, uint32_t status, uint32_t roundTrip,
                    const uint8_t* data, size_t dataSize) {
    IcmpEchoReply record{};
    record.address = address;
    record.status = status;
    record.roundTripTime = roundTrip;
    // SendEcho has already checked that `size` is at least the record's size. Data beyond the room
    // is cut: with 16 bytes of room and 32 echoed, 16 are copied.
    const size_t room = size - sizeof record;
    record.dataSize = data == nullptr ? 0 : static_cast<uint16_t>(dataSize < room ? dataSize : room);
    memcpy(buffer, &record, sizeof record);
    if (data != nullptr && record.dataSize > 0)
        memcpy(static_cast<uint8_t*>(buffer) + sizeof record, data, record.dataSize);
    // One reply record was placed.
    return 1;
}

// Reads what a ping socket's error queue holds: an ICMP error about one of
// our echoes, whose quoted echo header follows.
EchoMatch ReadPingSocketError(int fd, const EchoExpectation& expected, uint32_t& source, uint32_t& status) {
    uint8_t data[256];
    alignas(cmsghdr) uint8_t control[512];
    sockaddr_in offender{};
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_name = &offender;
    msg.msg_namelen = sizeof offender;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT returns at once when the queue is empty. The data part holds the ICMP header of
    // the echo that caused the error.
    const ssize_t n = recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) return EchoMatch::Unrelated;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
        sock_extended_err err;
        if (c->cmsg_len < CMSG_LEN(sizeof err)) continue;
        memcpy(&err, CMSG_DATA(c), sizeof err);
        if (err.ee_origin != SO_EE_ORIGIN_ICMP) continue;
        // A queued error about an earlier echo carries an older sequence. It has already been
        // taken off the queue, and it is reported as Unrelated.
        if (!IsOurEchoRequest(expected, data, static_cast<size_t>(n))) return EchoMatch::Unrelated;
        // The offender's address follows the record inside the message.
        sockaddr_in from{};
        // The offender's address is copied only when the message is long enough; otherwise
        // `source` is 0.
        if (c->cmsg_len >= CMSG_LEN(sizeof err + sizeof from))
            memcpy(&from, CMSG_DATA(c) + sizeof err, sizeof from);
        source = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
        // The ICMP type goes in the high byte and the code in the low byte, as in
        // MatchEchoMessage: destination unreachable (3) with code 1 gives 0x0301.
        status = static_cast<uint32_t>(err.ee_type) << 8 | err.ee_code;
        return EchoMatch::Refused;
    }
    return EchoMatch::Unrelated;
}

uint32_t SendEcho(IcmpHandle handle, uint32_t destination, const void* requestData, uint16_t requestSize,
                  void* replyBuffer, uint32_t replySize, uint32_t timeoutMs) {
    auto* s = static_cast<EchoSocket*>(handle);
    // Zero means no reply was placed, for bad arguments, a failed send or a time-out alike.
    if (s == nullptr || s->fd < 0 || replyBuffer == nullptr || replySize < sizeof(IcmpEchoReply)) return 0;

    const EchoExpectation expected{destination, s->identifier, ++s->sequence};
    uint8_t request[kIcmpHeaderSize + 1024];
    // The payload may be 1024 bytes at most.
    if (requestSize > sizeof request - kIcmpHeaderSize) return 0;
    memset(request, 0, kIcmpHeaderSize);
    request[0] = kEchoRequest;
    request[4] = static_cast<uint8_t>(expected.identifier >> 8);
    request[5] = static_cast<uint8_t>(expected.identifier);
    request[6] = static_cast<uint8_t>(expected.sequence >> 8);
    request[7] = static_cast<uint8_t>(expected.sequence);
    if (requestSize > 0) memcpy(request + kIcmpHeaderSize, requestData, requestSize);
    const size_t requestLength = kIcmpHeaderSize + requestSize;
    const uint16_t checksum = InternetChecksum(request, requestLength);
    request[2] = static_cast<uint8_t>(checksum >> 8);
    request[3] = static_cast<uint8_t>(checksum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    using Clock = std::chrono::steady_clock;
    // The clock starts before sendto, so the round trip includes the send, and the deadline counts
    // from the same point. Unrelated packets therefore use up time rather than extending it.
    const Clock::time_point start = Clock::now();
    if (sendto(s->fd, request, requestLength, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(requestLength))
        return 0;

    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Less than 1 ms left truncates to 0, and the call gives up.
        if (left <= 0) return 0;
        pollfd p{s->fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        // Measured when poll wakes, before the packet is read.
        const auto roundTrip = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());

        uint32_t source = 0;
        uint32_t status = 0;
        if (p.revents & POLLERR) {
            if (ReadPingSocketError(s->fd, expected, source, status) == EchoMatch::Refused)
                return PlaceReply(replyBuffer, replySize, source, status, roundTrip, nullptr, 0);
            // A queued error that is not ours, when data is also readable, falls through so the
            // data is still read.
            if (!(p.revents & POLLIN)) {
                // A pending socket error without a queued message: clear it
                // so that the next wait does not wake at once again.
                int pending = 0;
                socklen_t pendingLength = sizeof pending;
                getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &pending, &pendingLength);
                continue;
            }
        }
        uint8_t packet[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(s->fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A failed read goes back to the top, where the deadline is checked again.
        if (n < 0) continue;
        const uint8_t* icmp = packet;
        size_t length = static_cast<size_t>(n);
        if (s->raw) {  // a raw socket gives the IP header too
            const size_t ipHeader = IcmpIpHeaderLength(packet, length);
            if (ipHeader == 0) continue;
            // Bytes 12 to 15 of the IPv4 header are the source address. A ping socket gives the
            // sender through recvfrom instead, and its data starts at the ICMP header.
            source = ReadAddress(packet + 12);
            icmp += ipHeader;
            length -= ipHeader;
        } else {
            source = from.sin_addr.s_addr;
        }
        switch (MatchEchoMessage(expected, source, icmp, length, status)) {
        case EchoMatch::Answered:
            // Answered implies at least the 8-byte header, so the subtraction cannot wrap; the
            // echoed payload follows the header.
            return PlaceReply(replyBuffer, replySize, source, kIcmpSuccess, roundTrip, icmp + kIcmpHeaderSize,
                              length - kIcmpHeaderSize);
        case EchoMatch::Refused:
            return PlaceReply(replyBuffer, replySize, source, status, roundTrip, nullptr, 0);
        case EchoMatch::Unrelated:
            break;
        }
    }
}

}  // namespace

EchoMatch MatchEchoMessage(const EchoExpectation& expected, uint32_t source, const uint8_t* icmp, size_t length,
                           uint32_t& errorStatus) {
    // Checking this first also keeps `length - kIcmpHeaderSize` below from wrapping.
    if (icmp == nullptr || length < kIcmpHeaderSize) return EchoMatch::Unrelated;
    const uint8_t type = icmp[0];
    if (type == kEchoReply) {
        // A reply counts only when it comes from the destination and carries our identifier and
        // sequence.
        const bool ours = source == expected.destination && Read16(icmp + 4) == expected.identifier &&
                          Read16(icmp + 6) == expected.sequence;
        return ours ? EchoMatch::Answered : EchoMatch::Unrelated;
    }
    if (type == kDestinationUnreachable || type == kTimeExceeded || type == kParameterProblem) {
        // The error quotes the IP header and the first 8 bytes of the packet
        // that caused it.
        const uint8_t* quoted = icmp + kIcmpHeaderSize;
        const size_t quotedLength = length - kIcmpHeaderSize;
        const size_t ipHeader = IcmpIpHeaderLength(quoted, quotedLength);
        // The quoted header's destination (bytes 16 to 19) must be ours. The error's own sender is
        // not checked, so a router on the way can report it.
        if (ipHeader == 0 || ReadAddress(quoted + 16) != expected.destination) return EchoMatch::Unrelated;
        if (!IsOurEchoRequest(expected, quoted + ipHeader, quotedLength - ipHeader)) return EchoMatch::Unrelated;
        errorStatus = static_cast<uint32_t>(type) << 8 | icmp[1];
        return EchoMatch::Refused;
    }
    return EchoMatch::Unrelated;
}

void IcmpFunctions::Load() {
    // The pointers are cleared first, so a Load that finds neither socket kind leaves no
    // operations from an earlier Load.
    Release();
    create = nullptr;
    close = nullptr;
    send = nullptr;

    int fd = OpenIcmpSocket(false);
    if (fd >= 0) {
        facility = Facility::PingSocket;
        create = CreatePingSocket;
    } else if (PingSocketRefused(errno) && (fd = OpenIcmpSocket(true)) >= 0) {
        facility = Facility::RawSocket;
        create = CreateRawSocket;
    } else {
        return;  // neither kind: the operations stay missing
    }
    ::close(fd);
    close = CloseEchoSocket;
    send = SendEcho;
}

void IcmpFunctions::Release() {
    facility = Facility::None;
}

bool ProbeEcho(const IcmpFunctions& functions, const std::string& pingTarget) {
    if (!functions.Usable()) return false;

    // Only a dotted IPv4 address is a target: anything else would turn into
    // the broadcast address, so it is not pinged at all.
    in_addr destination{};
    // inet_pton accepts only four decimal parts; the destination stays in network order for send.
    if (inet_pton(AF_INET, pingTarget.c_str(), &destination) != 1) return false;

    IcmpHandle handle = functions.create();
    if (handle == nullptr) return false;

    uint8_t reply[kEchoReplyBufferSize];
    bool answered = false;
    // The timeouts grow to 1000, 2000 and 3000 ms, so three attempts take up to 6 s. An ICMP error
    // does not end the loop; only a reply with kIcmpSuccess does.
    for (uint32_t timeoutMs = 0; timeoutMs < 3000 && !answered;) {
        timeoutMs += 1000;
        const uint32_t count = functions.send(handle, destination.s_addr, kEchoRequestData, kEchoRequestSize,
                                              reply, sizeof reply, timeoutMs);
        if (count != 0) {
            IcmpEchoReply record;
            // Copied out of the byte buffer rather than cast, so the record's alignment does not
            // matter.
            memcpy(&record, reply, sizeof record);
            answered = record.status == kIcmpSuccess;
        }
    }
    functions.close(handle);
    return answered;
}
