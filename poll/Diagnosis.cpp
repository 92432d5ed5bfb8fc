// SPDX-License-Identifier: BSD-3-Clause
#include "Diagnosis.h"

#include "SnmpRequest.h"
#include "SnmpValues.h"

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Authentication and privacy choices the diagnosis tries, in the order of
// the protocol lists.
const int32_t kAuthChoices[] = {1, 2, 3, 4, 5, 6};
const int32_t kPrivChoices[] = {1, 2, 3, 4, 5};

// An answer that only comes back once the agent has checked the digest:
// a response of any kind, or a report about what comes after the digest.
bool Authenticated(const ProbeSeen& p) {
    switch (p.get) {
    case GetSeen::Answered:
    case GetSeen::ErrorStatus:
        return true;
    case GetSeen::Report:
        return p.report == ReportSeen::UnsupportedSecurityLevel || p.report == ReportSeen::NotInTimeWindow ||
               p.report == ReportSeen::DecryptionError;
    default:
        return false;
    }
}

bool Decrypted(const ProbeSeen& p) { return p.get == GetSeen::Answered || p.get == GetSeen::ErrorStatus; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class Run {
public:
    Run(const SnmpSessionSettings& settings, const GetProbe& probe, const DiagnosisLimits& limits)
        : settings(settings), probe(probe), limits(limits), start(Clock::now()) {}

    // One more request, if the bounds allow it; false when they do not.
    bool Try(const SnmpSessionSettings& s, ProbeSeen& seen) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double left = limits.maxSeconds - elapsed;
        if (sent >= limits.maxRequests || left < 0.5) {
            if (!stopped) findings.push_back("The diagnosis stopped at its limit of " +
                                             std::to_string(limits.maxRequests) + " requests or " +
                                             std::to_string(static_cast<int>(limits.maxSeconds)) + " seconds.");
            stopped = true;
            return false;
        }
        ++sent;
        seen = probe(s, std::min(limits.requestTimeoutSeconds, left));
        return true;
    }

    // Tries each of `choices` but `skip`, set into a copy of the settings by
    // `apply`, until one gets an answer that `accepted` takes; notes
    // `found(choice)` and gives that choice, or notes `none` (unless the
    // bounds stopped the search) and gives 0.
    template <size_t N, typename Apply, typename Found>
    int32_t FindChoice(const int32_t (&choices)[N], int32_t skip, Apply apply, bool (*accepted)(const ProbeSeen&),
                       Found found, const std::string& none) {
        for (int32_t choice : choices) {
            if (choice == skip) continue;
            SnmpSessionSettings s = settings;
            apply(s, choice);
            ProbeSeen seen;
            if (!Try(s, seen)) return 0;
            if (accepted(seen)) {
                findings.push_back(found(choice));
                return choice;
            }
        }
        if (!stopped) findings.push_back(none);
        return 0;
    }

    // Tries the other authentication protocols at authNoPriv; gives the one
    // the agent accepted, or 0.
    int32_t FindAuthProtocol() {
        const std::string user = Quoted(settings.userName);
        return FindChoice(
            kAuthChoices, settings.authProtocol,
            [](SnmpSessionSettings& s, int32_t auth) {
                s.authProtocol = auth;
                s.privProtocol = 0;
            },
            Authenticated,
            [&](int32_t auth) {
                return std::string("The agent expects ") + AuthProtocolName(auth) + " for user " + user +
                       ": a request with " + AuthProtocolName(auth) +
                       " and the given authentication passphrase was authenticated.";
            },
            "No other authentication protocol was accepted with the given passphrase: the authentication "
            "passphrase of user " + user + " is wrong.");
    }

    // Tries the privacy protocols other than `skip` at authPriv with
    // authentication protocol `auth`; gives the one that worked, or 0.
    int32_t FindPrivProtocol(int32_t auth, int32_t skip) {
        const std::string user = Quoted(settings.userName);
        return FindChoice(
            kPrivChoices, skip,
            [auth](SnmpSessionSettings& s, int32_t priv) {
                s.authProtocol = auth;
                s.privProtocol = priv;
            },
            Decrypted,
            [&](int32_t priv) {
                return std::string("The agent expects ") + PrivProtocolName(priv) + " privacy for user " + user +
                       ": a request with " + PrivProtocolName(priv) + " and the given privacy passphrase was answered.";
            },
            "No other privacy protocol worked with the given passphrase: the privacy passphrase of user " + user +
                " is wrong.");
    }

    // The privacy branch, with authentication protocol `auth` known to be
    // right or still to be checked.
    void CheckPrivacy(int32_t auth, bool authKnownRight) {
        if (!authKnownRight) {
            SnmpSessionSettings s = settings;
            s.authProtocol = auth;
            s.privProtocol = 0;
            ProbeSeen seen;
            if (!Try(s, seen)) return;
            if (seen.get == GetSeen::Report && seen.report == ReportSeen::WrongDigest) {
                findings.push_back("Without privacy the agent rejects the digest too: the authentication "
                                   "protocol or passphrase is wrong.");
                if (const int32_t found = FindAuthProtocol()) CheckPrivacyWith(found);
                return;
            }
            if (!Authenticated(seen)) {
                findings.push_back("The agent did not answer a request without privacy either, so the "
                                   "diagnosis cannot tell more.");
                return;
            }
            findings.push_back(std::string("Authentication is right: the agent authenticated user ") +
                               Quoted(settings.userName) + " with " + AuthProtocolName(auth) +
                               " and the given passphrase.");
        }
        FindPrivProtocol(auth, auth == settings.authProtocol ? settings.privProtocol : 0);
    }

    // After the authentication protocol was found: does the given privacy
    // protocol work with it?
    void CheckPrivacyWith(int32_t auth) {
        if (settings.privProtocol == 0) return;
        SnmpSessionSettings s = settings;
        s.authProtocol = auth;
        ProbeSeen seen;
        if (!Try(s, seen)) return;
        if (Decrypted(seen)) {
            findings.push_back(std::string("With ") + AuthProtocolName(auth) + ", the given privacy settings (" +
                               PrivProtocolName(settings.privProtocol) + ") work too.");
            return;
        }
        FindPrivProtocol(auth, settings.privProtocol);
    }

    std::vector<std::string> findings;

private:
    const SnmpSessionSettings& settings;
    const GetProbe& probe;
    const DiagnosisLimits& limits;
    const Clock::time_point start;
    int sent = 0;
    bool stopped = false;
};

}  // namespace

std::vector<std::string> Diagnose(const SnmpSessionSettings& settings, const PollObservation& seen,
                                  const GetProbe& probe, const DiagnosisLimits& limits) {
    if (seen.version != SnmpV3 || settings.authProtocol == 0) return {};
    Run run(settings, probe, limits);
    const bool wrongDigest = seen.get == GetSeen::Report && seen.report == ReportSeen::WrongDigest;
    const bool privacyFailed = settings.privProtocol != 0 &&
                               ((seen.get == GetSeen::Report && seen.report == ReportSeen::DecryptionError) ||
                                (seen.get == GetSeen::NoAnswer && seen.engineKnown));
    if (wrongDigest) {
        if (const int32_t found = run.FindAuthProtocol()) run.CheckPrivacyWith(found);
    } else if (privacyFailed) {
        run.CheckPrivacy(settings.authProtocol, false);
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
    return result;
}

std::vector<std::string> RunDiagnosis(const std::string& deviceAddress, const SnmpSessionSettings& settings,
                                      const PollOutcome& outcome) {
    if (outcome.getAnswered) return {};
    SnmpSessionSettings s = settings;
    s.peerAddress = deviceAddress;
    s.port = outcome.observation.port;
    std::vector<std::string> findings = Diagnose(s, outcome.observation, &ProbeGet);
    if (findings.empty())
        findings.push_back("Nothing more to try: the deeper diagnosis only pins down which SNMPv3 "
                           "authentication or privacy protocol the agent expects, after a wrong digest or "
                           "a privacy failure. The reason above is all the poll can tell.");
    return findings;
}
