// SPDX-License-Identifier: BSD-3-Clause
#include "Diagnosis.h"

#include "EngineDiscovery.h"
#include "SnmpRequest.h"
#include "SnmpValues.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// What an agent does with a digest it does not take: a wrongDigest report,
// or nothing at all.
bool DigestRefused(const ProbeSeen& p) {
    return p.get == GetSeen::NoAnswer || (p.get == GetSeen::Report && p.report == ReportSeen::WrongDigest);
}

bool IsResponse(const ProbeSeen& p) { return p.get == GetSeen::Answered || p.get == GetSeen::ErrorStatus; }

// Proof that the agent took the request's digest: a Response (the library
// checks its digest), or a report about what comes after the digest check
// whose own digest was checked.  An unauthenticated report proves nothing:
// anyone can send one.
bool Authenticated(const ProbeSeen& p) {
    if (IsResponse(p)) return true;
    return p.get == GetSeen::Report && p.reportAuthenticated &&
           (p.report == ReportSeen::UnsupportedSecurityLevel || p.report == ReportSeen::NotInTimeWindow ||
            p.report == ReportSeen::DecryptionError);
}

// What a finding that rests on `p` rests on.
std::string Evidence(const ProbeSeen& p) {
    if (p.get == GetSeen::Answered) return "was answered";
    if (p.get == GetSeen::ErrorStatus) return "was answered (with an error status)";
    return "got an authenticated report";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

const char* AuthName(int32_t index) {
    const SnmpProtocol* p = AuthProtocols().ByIndex(index);
    return p != nullptr ? p->name : "?";
}

const char* PrivName(int32_t index) {
    const SnmpProtocol* p = PrivProtocols().ByIndex(index);
    return p != nullptr ? p->name : "?";
}

class Run {
public:
    Run(const SnmpSessionSettings& settings, const GetProbe& probe, const DiagnosisLimits& limits)
        : settings(settings), user(Quoted(settings.userName)), probe(probe), limits(limits), start(Clock::now()) {}

    // Whether one more request is allowed; notes why not, once.
    bool MayAsk() {
        if (stopped) return false;
        const double left = SecondsLeft();
        if (limits.cancel != nullptr && limits.cancel->load()) {
            findings.push_back("The diagnosis was cancelled.");
            stopped = true;
        } else if (sent >= limits.maxRequests || left < 0.5) {
            findings.push_back("The diagnosis stopped at its limit of " + std::to_string(limits.maxRequests) +
                               " requests or " + std::to_string(static_cast<int>(limits.maxSeconds)) + " seconds.");
            stopped = true;
        }
        return !stopped;
    }

    double RequestTimeout() const { return std::min(limits.requestTimeoutSeconds, SecondsLeft()); }
    void Count() { ++sent; }

    // One more request with these protocols, if the bounds allow it.
    bool Try(int32_t auth, int32_t priv, ProbeSeen& seen) {
        if (!MayAsk()) return false;
        SnmpSessionSettings s = settings;
        s.authProtocol = auth;
        s.privProtocol = priv;
        ++sent;
        seen = probe(s, RequestTimeout());
        return true;
    }

    // Tries the authentication protocols of the table but the given one at
    // authNoPriv; gives the one the agent took, or 0.  `silent`: the agent
    // drops what it does not take, so a failure may also be its access rules.
    int32_t FindAuthProtocol(bool silent) {
        std::optional<ProbeSeen> odd;  // an answer that is neither proof nor a refused digest
        for (const SnmpProtocol& p : AuthProtocols()) {
            if (p.index == AuthNoAuth || p.index == settings.authProtocol) continue;
            ProbeSeen seen;
            if (!Try(p.index, PrivNoPriv, seen)) return 0;
            if (Authenticated(seen)) {
                findings.push_back(std::string("The agent expects ") + p.name + " for user " + user +
                                   ": a request with " + p.name + ", no privacy and the given authentication "
                                   "passphrase " + Evidence(seen) + ".");
                return p.index;
            }
            if (DigestRefused(seen)) continue;
            // Not refused like the others, but no proof either (a report
            // without digest, as some agents send for a user with privacy
            // asked without it): with the given privacy, a response is.
            odd = seen;
            if (settings.privProtocol != PrivNoPriv) {
                ProbeSeen full;
                if (!Try(p.index, settings.privProtocol, full)) return 0;
                if (IsResponse(full)) {
                    findings.push_back(std::string("The agent expects ") + p.name + " for user " + user +
                                       ": a request with " + p.name + ", " + PrivName(settings.privProtocol) +
                                       " and the given passphrases " + Evidence(full) + ".");
                    privacyConfirmed = true;
                    return p.index;
                }
            }
        }
        if (odd) {
            findings.push_back(Unproven(*odd));
            return 0;
        }
        findings.push_back("No other authentication protocol was taken with the given passphrase: the "
                           "authentication passphrase of user " + user + " is wrong" +
                           (silent ? ", or the agent's access rules refuse the user." : "."));
        return 0;
    }

    // Tries the privacy protocols of the table but `skip` at authPriv with
    // authentication protocol `auth`; gives the one that worked, or 0.
    int32_t FindPrivProtocol(int32_t auth, int32_t skip) {
        for (const SnmpProtocol& p : PrivProtocols()) {
            if (p.index == PrivNoPriv || p.index == skip) continue;
            ProbeSeen seen;
            if (!Try(auth, p.index, seen)) return 0;
            if (IsResponse(seen)) {
                findings.push_back(std::string("The agent expects ") + p.name + " privacy for user " + user +
                                   ": a request with " + AuthName(auth) + ", " + p.name +
                                   " and the given privacy passphrase " + Evidence(seen) + ".");
                return p.index;
            }
        }
        findings.push_back("No other privacy protocol worked with the given passphrase: the privacy passphrase "
                           "of user " + user + " is wrong.");
        return 0;
    }

    // The privacy branch: authentication protocol `auth` is known to be
    // right, or is checked first with a request without privacy.
    void CheckPrivacy(int32_t auth, bool authKnownRight) {
        if (!authKnownRight) {
            ProbeSeen seen;
            if (!Try(auth, PrivNoPriv, seen)) return;
            const bool silent = seen.get == GetSeen::NoAnswer;
            if (DigestRefused(seen)) {
                findings.push_back(std::string("Without privacy the agent did not take the request with ") +
                                   AuthName(auth) + " either: the authentication protocol or passphrase is "
                                   "wrong.");
                if (const int32_t found = FindAuthProtocol(silent)) CheckPrivacyWith(found);
                return;
            }
            if (!Authenticated(seen)) {
                findings.push_back(Unproven(seen));
                return;
            }
            findings.push_back(std::string("Authentication is right: a request of user ") + user + " with " +
                               AuthName(auth) + ", no privacy and the given passphrase " + Evidence(seen) + ".");
        }
        FindPrivProtocol(auth, auth == settings.authProtocol ? settings.privProtocol : PrivNoPriv);
    }

    // After the authentication protocol was found: does the given privacy
    // protocol work with it?
    void CheckPrivacyWith(int32_t auth) {
        if (settings.privProtocol == PrivNoPriv || privacyConfirmed) return;
        ProbeSeen seen;
        if (!Try(auth, settings.privProtocol, seen)) return;
        if (IsResponse(seen)) {
            findings.push_back(std::string("With ") + AuthName(auth) + ", the given privacy settings (" +
                               PrivName(settings.privProtocol) + ") work too.");
            return;
        }
        FindPrivProtocol(auth, settings.privProtocol);
    }

    // After an unsupported security level: which lower level has the user?
    void FindLevel() {
        if (settings.privProtocol != PrivNoPriv) {
            ProbeSeen seen;
            if (!Try(settings.authProtocol, PrivNoPriv, seen)) return;
            if (Authenticated(seen)) {
                findings.push_back(std::string("The user ") + user + " has no privacy: a request with " +
                                   AuthName(settings.authProtocol) + ", no privacy and the given passphrase " +
                                   Evidence(seen) + ". Choose NoPriv.");
                return;
            }
            if (DigestRefused(seen)) {
                // The level is taken, the digest is not.
                if (FindAuthProtocol(seen.get == GetSeen::NoAnswer) != 0)
                    findings.push_back(std::string("The user ") + user + " has no privacy: choose NoPriv.");
                return;
            }
            if (!(seen.get == GetSeen::Report && seen.report == ReportSeen::UnsupportedSecurityLevel)) {
                findings.push_back(Unproven(seen));
                return;
            }
        }
        ProbeSeen seen;
        if (!Try(AuthNoAuth, PrivNoPriv, seen)) return;
        if (IsResponse(seen)) {
            findings.push_back(std::string("The user ") + user + " has no authentication: a request without "
                               "digest and encryption " + Evidence(seen) + ". Choose NoAuth.");
            return;
        }
        if (settings.privProtocol == PrivNoPriv && seen.get == GetSeen::Report &&
            seen.report == ReportSeen::UnsupportedSecurityLevel) {
            // Some agents report a level below the user's so: more may be
            // needed rather than less.
            findings.push_back(std::string("No lower level was taken either: the user ") + user +
                               " may be set up with privacy; poll with its privacy protocol and passphrase. "
                               "The reports carry no digest, so the diagnosis cannot tell more.");
            return;
        }
        findings.push_back(Unproven(seen));
    }

    std::vector<std::string> findings;

private:
    double SecondsLeft() const {
        return limits.maxSeconds - std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The finding when a request got nothing that proves anything.
    static std::string Unproven(const ProbeSeen& seen) {
        if (seen.get == GetSeen::Report && !seen.reportAuthenticated)
            return "The agent answered the next request with an unauthenticated report, which anyone could have "
                   "sent and proves nothing about the protocols, so the diagnosis cannot tell more.";
        return "The agent did not answer the next request in a way that proves anything, so the diagnosis "
               "cannot tell more.";
    }

    const SnmpSessionSettings& settings;
    const std::string user;
    const GetProbe& probe;
    const DiagnosisLimits& limits;
    const Clock::time_point start;
    int sent = 0;
    bool stopped = false;
    bool privacyConfirmed = false;   // a response came with the given privacy settings
};

bool IsReport(const PollObservation& seen, ReportSeen kind) {
    return seen.get == GetSeen::Report && seen.report == kind;
}

}  // namespace

bool CanDiagnose(const PollObservation& seen) {
    if (seen.version != SnmpV3) return seen.get == GetSeen::NoAnswer && !seen.proxyUsed;
    if (!seen.authUsed) return false;
    return IsReport(seen, ReportSeen::WrongDigest) || IsReport(seen, ReportSeen::UnsupportedSecurityLevel) ||
           (seen.privacyUsed && IsReport(seen, ReportSeen::DecryptionError)) ||
           (seen.get == GetSeen::NoAnswer && seen.engineKnown);
}

std::vector<std::string> Diagnose(const SnmpSessionSettings& settings, const PollObservation& seen,
                                  const GetProbe& probe, const DiagnosisLimits& limits, const EngineProbe& engine) {
    if (!CanDiagnose(seen)) return {};
    Run run(settings, probe, limits);
    if (seen.version != SnmpV3) {
        if (!engine || !run.MayAsk()) return run.findings;
        run.Count();
        const EngineSeen found = engine(settings.peerAddress, settings.port, run.RequestTimeout());
        if (found.answered)
            run.findings.push_back("An SNMP agent answers here: an SNMPv3 engine discovery got engine " +
                                   found.engineId + ". The community, the version or its access rules are wrong.");
        else
            run.findings.push_back("Nothing answered an SNMPv3 engine discovery either: most likely nothing answers "
                                   "SNMP on this port, or a filter drops it (an SNMPv1/v2c-only agent stays "
                                   "silent too).");
        return run.findings;
    }
    if (IsReport(seen, ReportSeen::WrongDigest)) {
        if (const int32_t found = run.FindAuthProtocol(false)) run.CheckPrivacyWith(found);
    } else if (IsReport(seen, ReportSeen::UnsupportedSecurityLevel)) {
        run.FindLevel();
    } else if (seen.privacyUsed) {
        // A decryption error, or silence after discovery.  An authenticated
        // decryption error already shows the digest was taken.
        run.CheckPrivacy(settings.authProtocol,
                         IsReport(seen, ReportSeen::DecryptionError) && seen.reportAuthenticated);
    } else {
        // Silence at authNoPriv: many agents drop a wrong digest unanswered.
        if (const int32_t found = run.FindAuthProtocol(true)) run.CheckPrivacyWith(found);
    }
    return run.findings;
}

ProbeSeen ProbeGet(const SnmpSessionSettings& settings, double timeoutSeconds) {
    static const char kApplicationName[] = "Brenvik";
    static const char kSysDescrOid[] = "1.3.6.1.2.1.1.1.0";
    constexpr int32_t kProbeRequestId = 124;
    // A library of its own for every probe: within one lifetime the library
    // keeps the user record of the first request to an engine and reuses it
    // for the same user name, whatever protocols a later request names.
    StartSnmpLibrary(kApplicationName, nullptr);
    PollObservation seen;
    seen.version = settings.version;
    {
        SnmpSession session;
        if (session.Open(settings) == nullptr) {
            seen.get = GetSeen::NotOpened;
        } else {
            std::unique_ptr<SnmpRequest> request = session.CreateRequest(RequestGet, kProbeRequestId);
            request->AddNullVariable(kSysDescrOid);
            request->SetRetries(0);
            request->SetTimeout(static_cast<float>(timeoutSeconds));
            const std::unique_ptr<SnmpResponse> response = request->Send();
            ObserveGet(response.get(), session.LastFailure(), seen);
        }
    }
    StopSnmpLibrary(kApplicationName);
    ProbeSeen result;
    result.get = seen.get;
    result.report = seen.report;
    result.reportAuthenticated = seen.reportAuthenticated;
    return result;
}

std::vector<std::string> RunDiagnosis(const std::string& deviceAddress, const SnmpSessionSettings& settings,
                                      const PollOutcome& outcome, const std::atomic<bool>* cancel) {
    if (outcome.getAnswered) return {};
    SnmpSessionSettings s = settings;
    s.peerAddress = deviceAddress;
    s.port = outcome.observation.port;
    DiagnosisLimits limits;
    limits.cancel = cancel;
    const EngineProbe engine = [](const std::string& address, uint32_t port, double timeoutSeconds) {
        const EngineDiscovery found = DiscoverEngine(address, port, timeoutSeconds);
        EngineSeen seen;
        seen.answered = found.answered;
        seen.engineId = found.engineId;
        return seen;
    };
    std::vector<std::string> findings = Diagnose(s, outcome.observation, &ProbeGet, limits, engine);
    if (findings.empty())
        findings.push_back("Nothing more to try: the reason above is all that SNMP can tell about this failure.");
    return findings;
}
