// SPDX-License-Identifier: BSD-3-Clause
// Sessions of the SNMP client layer: the settings record, one library
// session per SnmpSession, and the process-wide start and stop of the
// SNMP library.  The layer uses the library's single-session interface;
// failures are results (a null handle, no response), never exceptions.
#pragma once

#include "SnmpProtocols.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SnmpEngine;
class SnmpRequest;
struct SnmpExchange;

// SNMP version choices as the dialog offers them.
enum SnmpVersionChoice : int32_t { SnmpV1 = 0, SnmpV2c = 1, SnmpV3 = 2 };

// The settings of one SNMP session.  A plain value record: copies are deep.
struct SnmpSessionSettings {
    int32_t version = 0;         // 0 SNMPv1, 1 SNMPv2c, 2 SNMPv3
    std::string peerAddress;     // host part of the peer name
    uint32_t port = 0;           // UDP port of the peer
    std::string community;       // SNMPv1 and SNMPv2c
    std::string userName;        // SNMPv3 security name
    std::string authPassphrase;  // SNMPv3
    std::string privPassphrase;  // SNMPv3
    int32_t authProtocol = AuthNoAuth;  // an AuthProtocolChoice
    int32_t privProtocol = PrivNoPriv;  // a PrivProtocolChoice
};

// The shortest passphrase a key can be made from (RFC 3414, 11.2): the
// library refuses to derive a key from a shorter one.
constexpr std::size_t kMinPassphraseLength = 8;
inline bool PassphraseUsable(const std::string& passphrase) { return passphrase.size() >= kMinPassphraseLength; }

// What went wrong last on a session: set by a refused Open and by a request
// that got no usable answer, cleared by a successful one.
struct SnmpFailure {
    int code = 0;             // the library's error number (SNMPERR_...), 0: none
    int systemError = 0;      // errno behind it, 0: none
    std::string text;         // the library's words for it ("Timeout", ...)
    // The last SNMPv3 report the wait saw, if any: its kind as the library's
    // error number (e.g. notInTimeWindow) and the counter it carried.
    int reportCode = 0;
    std::string reportOid;    // dotted, empty: no report seen
    // The report came at authNoPriv or authPriv and its digest was checked:
    // only then does it prove that the agent took the request's digest.
    bool reportAuthenticated = false;
    // An ICMP port unreachable came back for a datagram sent to the peer's
    // address and port: nothing listens there.  It never ends a wait early.
    bool portUnreachable = false;
    // Such an error came from another host than the peer (a router or a
    // firewall on the way): its address, empty when none did.
    std::string portUnreachableFrom;
    // SNMPv3: the peer's engine was discovered (its engine ID is known).
    bool engineKnown = false;
    // The system refused to send a packet of the exchange (systemError
    // says why): nothing of it went out.
    bool sendFailed = false;
    // A Response to the request came from the peer (with the session's
    // community, or authenticated at the session's security level) that
    // the library could not read to its end.  It is no answer.
    bool unreadableAnswer = false;
};

// Longest peer name ("address:port") a session accepts, terminating NUL
// included.  A longer one is refused rather than cut short.
constexpr std::size_t kPeerNameCapacity = 256;

class SnmpSession {
public:
    SnmpSession();
    ~SnmpSession();
    SnmpSession(const SnmpSession&) = delete;
    SnmpSession& operator=(const SnmpSession&) = delete;

    // Closes any open library session, keeps a copy of the settings and
    // opens a new library session from them.  Gives the library's opaque
    // handle, or null when the library, the peer name, a protocol index or a
    // passphrase (shorter than kMinPassphraseLength) was refused.  Nothing is
    // sent: an SNMPv3 peer's engine is discovered by the first request.
    //
    // The session sends and receives through `engine` (one socket shared
    // by all its sessions), or through an engine of its own when none is
    // given.  The peer address is a dotted IPv4 address.
    //
    // For SNMPv1/v2c only Responses from the peer's own address and port
    // with the session's community count; for SNMPv3 a Response or a Report
    // to an outstanding request's message ID, at once when it is
    // authenticated or from the peer's own address and port, else only when
    // the step times out with nothing from the peer (a multi-homed agent's
    // other address).  Anything else is dropped where it is read.
    void* Open(const SnmpSessionSettings& settings, SnmpEngine* engine = nullptr);
    // Closes the library session and releases what the library keeps for
    // the peer's engine (its SNMPv3 user and engine time), unless another
    // open session of the same engine talks to the same peer.
    void Close();

    // SNMPv1/v2c: an answer with this community counts as well as one with
    // the session's own (the local proxy may answer with the inner part of
    // "target/community").  Holds until the next Open.
    void AcceptAnswerCommunity(const std::string& community) { alsoAccepted = community; }

    // A new unsent request of the given kind (1 GET, 2 GETNEXT, 3 GETBULK,
    // 4 SET, anything else GET) with the given request identifier.
    std::unique_ptr<SnmpRequest> CreateRequest(int kind, int32_t requestId);

    const SnmpSessionSettings& Settings() const { return settings; }
    void* Handle() const { return handle; }
    // The engine the session is open on; null when it is not open.
    SnmpEngine* Engine() const { return handle != nullptr ? engine : nullptr; }
    // Why the last Open or request failed; code 0 after a success.
    const SnmpFailure& LastFailure() const { return failure; }

private:
    friend class SnmpRequest;
    friend class SnmpEngine;
    friend struct SnmpSessionHooks;

    SnmpSessionSettings settings;
    void* handle = nullptr;
    SnmpEngine* engine = nullptr;             // where the session is open
    std::unique_ptr<SnmpEngine> ownEngine;    // when no engine was given
    uint64_t channel = 0;                     // the session's number in its engine
    std::optional<std::string> alsoAccepted;  // another community an answer may carry
    SnmpFailure failure;
    // Waits that ended while the library still held their request: the
    // library may still call back into them, so they live until Close.
    std::vector<std::unique_ptr<SnmpExchange>> abandoned;
};

// Starts the SNMP library with no configuration or persistent files.  Its log
// goes nowhere unless captured (SnmpLibraryLog.h).  With a non-empty debug log
// file name the library's debug tracing goes there.
bool StartSnmpLibrary(const char* applicationName, const char* debugLogFile);
void StopSnmpLibrary(const char* applicationName);

// The library's own version text.
const char* SnmpLibraryVersion();

// The library's and the wire's version number for a version choice:
// 0 -> 0, 1 -> 1, 2 -> 3, anything else 0.
long SnmpVersionNumber(int32_t versionChoice);
