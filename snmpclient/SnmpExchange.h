// SPDX-License-Identifier: BSD-3-Clause
// Inside the client layer: the request of an exchange as the library's
// callback sees it (engine discovery's probe is the engine's own).  The
// library holds a pointer to it until it calls back with the request's end,
// so a session keeps the ones it still holds until it closes.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

struct SnmpExchange {
    bool released = false;      // the library has let go of the request
    bool done = false;          // what was expected came
    netsnmp_pdu* answer = nullptr;  // a copy of the Response, ours to free
    long requestId = 0;         // of the request as sent
    // A Response to the request came (from the peer, with the session's
    // community, or at the session's security level) that the library could
    // not read to its end: no answer, only a note.
    bool unreadable = false;
    // The exchange ended while the library still held the request: nothing
    // the library hands over counts any more.
    bool dropped = false;

    ~SnmpExchange() {
        if (answer != nullptr) snmp_free_pdu(answer);
    }

    static int OnEvent(int op, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
        auto* x = static_cast<SnmpExchange*>(magic);
        switch (op) {
        case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
            if (x->released || x->dropped || pdu == nullptr) return 0;
            if (pdu->command == SNMP_MSG_REPORT) {
                // A report to this request (the library matched its message
                // ID) ends it with the report as its outcome.  The library
                // has already resent after a first notInTimeWindow report.
                x->released = true;
                return 1;
            }
            // Any other PDU than a Response is no answer: the wait goes on.
            if (pdu->command != SNMP_MSG_RESPONSE) return 0;
            x->answer = snmp_clone_pdu(pdu);
            if (x->answer == nullptr) return 0;
            x->done = true;
            x->released = true;
            return 1;
        case NETSNMP_CALLBACK_OP_TIMED_OUT:
        case NETSNMP_CALLBACK_OP_SEND_FAILED:
        case NETSNMP_CALLBACK_OP_DISCONNECT:
            x->released = true;
            return 1;
        default:
            return 0;
        }
    }
};

