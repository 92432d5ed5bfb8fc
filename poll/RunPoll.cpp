// SPDX-License-Identifier: BSD-3-Clause
#include "RunPoll.h"

#include "PollConstants.h"
#include "ProxyRule.h"

#include "SettingsStore.h"
#include "SnmpRequest.h"
#include "SnmpValues.h"

#include <arpa/inet.h>

#include <memory>
#include <optional>

namespace {

const char* VersionLine(int32_t version) {
    switch (version) {
    case SnmpV1: return "Sending SNMPv1... ";
    case SnmpV2c: return "Sending SNMPv2c... ";
    case SnmpV3: return "Sending SNMPv3... ";
    default: return "";
    }
}

}  // namespace

EchoSeen EchoSeenOf(const EchoResult& lastEcho) {
    switch (ReasonOf(lastEcho)) {
    case EchoReason::Answered: return EchoSeen::Answered;
    case EchoReason::NoReply: return EchoSeen::NoReply;
    case EchoReason::NetworkUnreachable: return EchoSeen::NetworkUnreachable;
    case EchoReason::HostUnreachable: return EchoSeen::HostUnreachable;
    case EchoReason::AdministrativelyProhibited: return EchoSeen::Prohibited;
    case EchoReason::OtherIcmpError: return EchoSeen::OtherError;
    case EchoReason::NoFacility: return EchoSeen::NotSent;
    case EchoReason::NotPermitted: return EchoSeen::NotPermitted;
    }
    return EchoSeen::NotSent;
}

void ObserveGet(const SnmpResponse* response, const SnmpFailure& failure, PollObservation& seen,
                int32_t valueIndex) {
    seen.report = ReportSeen::None;
    seen.errorStatus = seen.errorIndex = 0;
    seen.icmpSender.clear();
    seen.engineKnown = failure.engineKnown;
    if (response != nullptr) {
        seen.engineKnown = seen.version == SnmpV3;
        seen.errorStatus = response->ErrorStatus();
        seen.errorIndex = seen.errorStatus != 0 ? response->ErrorIndex() : 0;
        seen.get = seen.errorStatus != 0 ? GetSeen::ErrorStatus : GetSeen::Answered;
        // Looking at a binding's kind changes nothing in the response.
        seen.valueMissing = seen.get == GetSeen::Answered && response->count > 0 &&
                            const_cast<SnmpResponse*>(response)->VarBind(valueIndex).IsException();
        return;
    }
    // A report comes from the agent itself, so it says more than an ICMP
    // error that anyone on the way may have sent.
    seen.report = ReportKindOf(failure.reportOid);
    seen.reportAuthenticated = seen.report != ReportSeen::None && failure.reportAuthenticated;
    // The system refused to send the request: nothing went out.  Where the
    // echo already failed for a reason of its own (no route, say), that
    // reason stands for both.
    const bool echoSaysWhy = seen.echo == EchoSeen::HostUnreachable || seen.echo == EchoSeen::NetworkUnreachable ||
                             seen.echo == EchoSeen::Prohibited || seen.echo == EchoSeen::OtherError;
    if (failure.sendFailed && !echoSaysWhy)
        seen.get = GetSeen::NotOpened;
    else if (seen.report != ReportSeen::None)
        seen.get = GetSeen::Report;
    else if (failure.portUnreachable)
        seen.get = GetSeen::PortUnreachable;
    else if (!failure.portUnreachableFrom.empty()) {
        seen.get = GetSeen::PortUnreachable;
        seen.icmpSender = failure.portUnreachableFrom;
    }
    else
        seen.get = GetSeen::NoAnswer;
}

void RunPoll(const PollDestination& destination, const SnmpSessionSettings& settings, StatusTextHolder& status,
             PollOutcome& outcome, EchoFacility* echo) {
    RunPoll(destination, settings, PollTiming(), false, status, outcome, echo);
}

int32_t PollValueIndex(const SnmpResponse& response, bool cardAnswer) {
    return cardAnswer ? CardSysDescrIndex(response) : 1;
}

bool CardAsksForPlainGet(SnmpResponse* response, const SnmpFailure& failure, DeviceCard& card) {
    if (response == nullptr) return failure.unreadableAnswer;
    ReadCardValues(*response, card);
    return !card.answered;
}

std::unique_ptr<SnmpRequest> CreatePollGet(SnmpSession& session, bool card, const PollTiming& timing) {
    std::unique_ptr<SnmpRequest> request = session.CreateRequest(RequestGet, kPollRequestId);
    if (card) {
        AddCardVariables(*request);
        request->EndOnUnreadableAnswer();
    } else
        request->AddNullVariable(kSysDescrOid);
    request->SetRetries(timing.retries + 1);  // transmissions in all
    request->SetTimeout(static_cast<float>(timing.getTimeoutSeconds));
    return request;
}

bool FetchDeviceCard(const std::string& deviceAddress, const SnmpSessionSettings& settings, DeviceCard& card) {
    card = DeviceCard();
    in_addr device{};
    const bool proxy = inet_pton(AF_INET, deviceAddress.c_str(), &device) == 1 && UsesProxy(device, settings.version);
    StartSnmpLibrary(kApplicationName, nullptr);
    {
        SnmpSessionSettings settingsCopy = settings;
        settingsCopy.peerAddress = deviceAddress;
        settingsCopy.port = proxy ? SnmpProxyPort : kSnmpPort;
        SnmpSession session;
        if (session.Open(settingsCopy) != nullptr) {
            if (proxy)
                if (const std::optional<std::string> inner = ProxyInnerCommunity(settings.community))
                    session.AcceptAnswerCommunity(*inner);
            const std::unique_ptr<SnmpRequest> request = CreatePollGet(session, true, PollTiming());
            const std::unique_ptr<SnmpResponse> response = request->Send();
            if (response != nullptr) ReadCardValues(*response, card);
            ReadEngineFacts(session, card);
        }
    }
    StopSnmpLibrary(kApplicationName);
    return card.answered;
}

void RunPoll(const PollDestination& destination, const SnmpSessionSettings& settings, const PollTiming& timing,
             bool card, StatusTextHolder& status, PollOutcome& outcome, EchoFacility* echo) {
    const std::string& deviceAddress = destination.address;
    outcome = PollOutcome();
    // Linux sockets need no start of their own, so the poll begins with the
    // echo probe.
    status.ReplaceStatus("Sending pings...");
    status.RefreshStatus();

    // What the poll opens lives in local objects, declared in the order the
    // poll needs them, so that they close in the reverse order when it
    // returns, also when an exception leaves it: the request first, as it
    // points into the session without owning it; then the response, whose
    // PDU is the library's; then the session, which closes the library
    // session; then the settings copy and the ping target; the echo socket
    // last.  The SNMP library is stopped before any of them closes, as the
    // last statement below.
    std::optional<IcmpEchoSocket> systemEcho;
    if (echo == nullptr) echo = &systemEcho.emplace();

    in_addr device{};
    outcome.proxyUsed = destination.port == 0 && inet_pton(AF_INET, deviceAddress.c_str(), &device) == 1 &&
                        UsesProxy(device, settings.version);
    const std::string pingTarget = outcome.proxyUsed ? ProxyPingTarget(settings.community) : deviceAddress;
    outcome.echoAnswered = ProbeEcho(*echo, pingTarget, &outcome.echo);

    PollObservation& seen = outcome.observation;
    seen.version = settings.version;
    seen.deviceAddress = deviceAddress;
    seen.pingTarget = pingTarget;
    seen.proxyUsed = outcome.proxyUsed;
    seen.userName = settings.userName;
    seen.authUsed = settings.version == SnmpV3 && settings.authProtocol != AuthNoAuth;
    seen.privacyUsed = settings.version == SnmpV3 && settings.authProtocol != AuthNoAuth &&
                       settings.privProtocol != PrivNoPriv;
    seen.echo = outcome.echoAnswered ? EchoSeen::Answered : EchoSeenOf(outcome.echo);

    status.AppendStatus(outcome.echoAnswered ? " successful\r\n" : " no response\r\n");
    if (outcome.proxyUsed) status.AppendStatus("Using Proxy\r\n");
    status.AppendStatus(VersionLine(settings.version));
    status.RefreshStatus();

    StartSnmpLibrary(kApplicationName, nullptr);

    // Through the proxy the GET still goes to the device address (127.0.0.1),
    // on the proxy's port, with the whole community string.
    SnmpSessionSettings settingsCopy = settings;
    settingsCopy.peerAddress = deviceAddress;
    settingsCopy.port = destination.port != 0 ? destination.port : outcome.proxyUsed ? SnmpProxyPort : kSnmpPort;
    seen.port = settingsCopy.port;

    SnmpSession session;
    std::unique_ptr<SnmpResponse> response;
    std::unique_ptr<SnmpRequest> request;
    if (session.Open(settingsCopy) == nullptr) {
        // Nothing can be sent: reported like a GET that got no answer.
        outcome.failure = "the SNMP session could not be opened for " + settingsCopy.peerAddress + ":" +
                          std::to_string(settingsCopy.port);
        seen.get = GetSeen::NotOpened;
        status.AppendStatus("no response\r\n");
    } else {
        if (outcome.proxyUsed)
            if (const std::optional<std::string> inner = ProxyInnerCommunity(settings.community))
                session.AcceptAnswerCommunity(*inner);
        const auto send = [&](bool withCard) {
            request = CreatePollGet(session, withCard, timing);
            response.reset();
            response = request->Send();
        };
        send(card);
        // An agent that refuses the whole card (an SNMPv1 noSuchName, say)
        // or answers it unreadably is asked what a poll without the card
        // asks.
        bool cardAnswer = card;
        if (card && CardAsksForPlainGet(response.get(), session.LastFailure(), outcome.card)) {
            cardAnswer = false;
            send(false);
        }
        if (card) ReadEngineFacts(session, outcome.card);
        const int32_t valueIndex = response != nullptr ? PollValueIndex(*response, cardAnswer) : 1;
        ObserveGet(response.get(), session.LastFailure(), seen, valueIndex);
        if (response == nullptr || response->ErrorStatus() != 0) {
            if (response == nullptr) {
                outcome.failure = session.LastFailure().text;
            } else {
                char name[kErrorStatusNameSize];
                outcome.failure = std::string("error status ") + ErrorStatusName(name, response->ErrorStatus());
            }
            status.AppendStatus("no response\r\n");
        } else {
            outcome.getAnswered = true;
            status.AppendStatus("successful\r\n");
            status.AppendStatus(response->VarBind(valueIndex).ValueText(false, false));
        }
        if (response != nullptr) {
            outcome.attempts = response->attempts;
            outcome.responseTime = response->responseTime;
        }
    }

    outcome.reason = FailureReason(seen);
    StopSnmpLibrary(kApplicationName);
}
