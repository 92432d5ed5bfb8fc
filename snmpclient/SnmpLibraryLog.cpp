// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpLibraryLog.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>
#include <mutex>

namespace {

const char* const kToken = "brenvik-capture";
constexpr std::size_t kMaxCaptured = 64 * 1024;

std::mutex logMutex;
bool capturing = false;
std::string captured;

int KeepOrDrop(netsnmp_log_handler*, int, const char* text) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (capturing && text != nullptr && captured.size() < kMaxCaptured)
        captured.append(text, strnlen(text, kMaxCaptured - captured.size()));
    return 1;
}

}  // namespace

void RouteSnmpLibraryLog() {
    if (netsnmp_find_loghandler(kToken) != nullptr) return;
    // A handler of type "none" with our function in place of its own: every
    // priority reaches it, and with a handler in place the library no longer
    // falls back to standard error.
    netsnmp_log_handler* handler = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    if (handler == nullptr) return;
    handler->handler = KeepOrDrop;
    handler->token = strdup(kToken);
}

void CaptureSnmpLibraryLog(bool on) {
    std::lock_guard<std::mutex> lock(logMutex);
    capturing = on;
}

std::string TakeSnmpLibraryLog() {
    std::lock_guard<std::mutex> lock(logMutex);
    std::string text;
    text.swap(captured);
    return text;
}
