// SPDX-License-Identifier: BSD-3-Clause
// Debian's snmpd, started on a loopback address with a generated
// configuration, as the real agent the tests talk to.
#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <string>
#include <vector>

struct SnmpdUser {
    std::string name;
    std::string auth;        // "" (none), "MD5", "SHA"
    std::string authPass;
    std::string priv;        // "" (none), "DES", "AES", "AES192C", "AES256C", "AES192", "AES256"
    std::string privPass;
};

class SnmpdAgent {
public:
    struct Options {
        std::string address = "127.0.0.2";
        uint16_t port = 161;
        std::string community = "public";
        std::string sysDescr = "Brenvik test agent";
        std::string engineId;               // text engine identifier; empty: snmpd's own
        std::vector<SnmpdUser> users;
        std::vector<std::string> extraConfig;
        // More addresses to listen on (same port), given on snmpd's command
        // line: its configuration line for them has a length limit.
        std::vector<std::string> moreAddresses;
        // More endpoints as snmpd writes them (udp:ADDRESS:PORT,
        // udp6:[ADDRESS]:PORT), also on snmpd's command line.
        std::vector<std::string> endpoints;
    };

    explicit SnmpdAgent(Options options);
    // Starts snmpd and waits until it listens; false (with Error()) if not.
    bool Start();
    void Stop() { process.Stop(); }
    std::string Error() const { return error; }
    const Options& Opts() const { return options; }
    std::string Log() const { return process.Log(); }

    // The users most tests need: noAuth, MD5, SHA, and SHA/MD5 with
    // DES, AES, AES192C and AES256C.
    static std::vector<SnmpdUser> StandardUsers();

private:
    Options options;
    TempDir dir;
    ChildProcess process;
    std::string error;
};
