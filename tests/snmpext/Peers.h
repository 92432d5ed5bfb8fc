// SPDX-License-Identifier: BSD-3-Clause
// Peers and helpers of the snmpext tests: the pysnmp agent, pysnmp's own
// key localisation, hexadecimal text.
#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <string>
#include <vector>

std::string Hex(const std::string& bytes);
std::string Hex(const unsigned char* bytes, size_t length);
std::string Unhex(const std::string& hex);

// The 6 octets the library appends to engine identifiers from a peer.
std::string PeerSuffix(const std::string& address, uint16_t port);

// tests/fixtures/pysnmp_agent.py on a loopback address.
class PysnmpAgent {
public:
    struct User {
        std::string name, auth, authPass, priv, privPass;  // auth/priv "none" for none
    };
    PysnmpAgent(std::string address, uint16_t port, std::string engineIdHex, std::vector<User> users,
                long boots = -1, std::string sysDescr = "Brenvik pysnmp agent");
    bool Start();
    void Stop() { process.Stop(); }
    std::string Error() const { return error; }
    const std::string& EngineId() const { return engineId; }  // raw octets

private:
    std::string address;
    uint16_t port;
    std::string engineIdHex, engineId;
    std::vector<User> users;
    long boots;
    std::string sysDescr;
    TempDir dir;
    ChildProcess process;
    std::string error;
};

// Localised privacy keys as pysnmp makes them (tests/fixtures/pysnmp_keys.py).
struct KeyQuery {
    std::string auth, priv, passphrase, engineIdHex;
};
std::vector<std::string> PysnmpKeys(const std::vector<KeyQuery>& queries);
