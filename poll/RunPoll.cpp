#include "RunPoll.h"

#include "IcmpFunctions.h"
#include "SettingsStore.h"
#include "SnmpRequest.h"
#include "SnmpValues.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <memory>

namespace {

const char* const kApplicationName = "Brenvik";
const char* const kSysDescrOid = "1.3.6.1.2.1.1.1.0";
const char* const kProxyAddress = "127.0.0.1";
constexpr uint32_t kSnmpPort = 161;
constexpr int32_t kRequestId = 123;
constexpr float kGetTimeoutSeconds = 3.0f;

// The local SNMP proxy serves SNMPv1 and SNMPv2c requests sent to
// 127.0.0.1; SNMPv3 always goes to the device itself.
bool UsesProxy(const std::string& deviceAddress, int32_t version) {
    if (version == SnmpV3) return false;
    in_addr device{};
    in_addr proxy{};
    return inet_pton(AF_INET, deviceAddress.c_str(), &device) == 1 &&
           inet_pton(AF_INET, kProxyAddress, &proxy) == 1 && device.s_addr == proxy.s_addr;
}

// Through the proxy the community string is "target/community": the target
// is pinged.  Without a target before the first '/', the whole string is.
std::string ProxyPingTarget(const std::string& community) {
    const size_t slash = community.find('/');
    if (slash == std::string::npos || slash == 0) return community;
    return community.substr(0, slash);
}

const char* VersionLine(int32_t version) {
    switch (version) {
    case SnmpV1: return "Sending SNMPv1... ";
    case SnmpV2c: return "Sending SNMPv2c... ";
    case SnmpV3: return "Sending SNMPv3... ";
    default: return "";
    }
}

// What the library said about the last failure on an open session.
std::string LibraryError(void* handle) {
    char* text = nullptr;
    int systemError = 0;
    int snmpError = 0;
    snmp_sess_error(handle, &systemError, &snmpError, &text);
    std::string result = text != nullptr ? text : "";
    free(text);
    return result;
}

}  // namespace

void RunPoll(const std::string& deviceAddress, const SnmpSessionSettings& settings, StatusTextHolder& dialog) {
    PollOutcome outcome;
    RunPoll(deviceAddress, settings, dialog, outcome);
}

void RunPoll(const std::string& deviceAddress, const SnmpSessionSettings& settings, StatusTextHolder& dialog,
             PollOutcome& outcome, void (*loadEcho)(IcmpFunctions&)) {
    outcome = PollOutcome();
    // Linux sockets need no start of their own, so the poll begins with the
    // echo probe.
    dialog.ReplaceStatus("Sending pings...");
    dialog.RefreshStatus();

    IcmpFunctions icmp;
    if (loadEcho != nullptr)
        loadEcho(icmp);
    else
        icmp.Load();

    outcome.proxyUsed = UsesProxy(deviceAddress, settings.version);
    auto pingTarget = std::make_unique<std::string>(outcome.proxyUsed ? ProxyPingTarget(settings.community)
                                                                      : deviceAddress);
    if (icmp.Usable()) outcome.echoAnswered = ProbeEcho(icmp, *pingTarget);

    dialog.AppendStatus(outcome.echoAnswered ? " successful\r\n" : " no response\r\n");
    if (outcome.proxyUsed) dialog.AppendStatus("Using Proxy\r\n");
    dialog.AppendStatus(VersionLine(settings.version));
    dialog.RefreshStatus();

    StartSnmpLibrary(kApplicationName, nullptr);

    // Through the proxy the GET still goes to the device address (127.0.0.1),
    // on the proxy's port, with the whole community string.
    auto settingsCopy = std::make_unique<SnmpSessionSettings>(settings);
    settingsCopy->peerAddress = deviceAddress;
    settingsCopy->port = outcome.proxyUsed ? SnmpProxyPort : kSnmpPort;

    auto session = std::make_unique<SnmpSession>();
    std::unique_ptr<SnmpRequest> request;
    std::unique_ptr<SnmpResponse> response;
    if (session->Open(*settingsCopy) == nullptr) {
        // Nothing can be sent: reported like a GET that got no answer.
        outcome.failure = "the SNMP session could not be opened for " + settingsCopy->peerAddress + ":" +
                          std::to_string(settingsCopy->port);
        dialog.AppendStatus("no response\r\n");
    } else {
        request = session->CreateRequest(RequestGet, kRequestId);
        request->AddNullVariable(kSysDescrOid);
        request->SetRetries(0);
        request->SetTimeout(kGetTimeoutSeconds);
        response = request->Send();
        if (response == nullptr || response->ErrorStatus() != 0) {
            if (response == nullptr) {
                outcome.failure = LibraryError(session->Handle());
            } else {
                char name[kErrorStatusNameSize];
                outcome.failure = std::string("error status ") + ErrorStatusName(name, response->ErrorStatus());
            }
            dialog.AppendStatus("no response\r\n");
        } else {
            outcome.getAnswered = true;
            dialog.AppendStatus("successful\r\n");
            dialog.AppendStatus(response->VarBind(1).ValueText(false, false));
        }
        if (response != nullptr) {
            outcome.attempts = response->attempts;
            outcome.responseTime = response->responseTime;
        }
    }

    StopSnmpLibrary(kApplicationName);

    // The request, the response and the session go after the library stop;
    // the echo facility goes last.
    request.reset();
    response.reset();
    session.reset();
    settingsCopy.reset();
    pingTarget.reset();
    icmp.Release();
}
