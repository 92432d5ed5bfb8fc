// SPDX-License-Identifier: BSD-3-Clause
#include "Peers.h"

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <sstream>

// Two lowercase digits per octet, high nibble first, so 0xAB gives "ab"; a length of zero gives an
// empty string.
std::string Hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The octets are passed as unsigned so that values of 0x80 and above index the digit table by
// their nibbles rather than as negative chars.
std::string Hex(const std::string& bytes) {
    return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Reads two digits at a time; an odd trailing digit is ignored, so "abc" gives the single octet
// 0xab. A pair with no leading hex digit makes std::stoi throw.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string PeerSuffix(const std::string& address, uint16_t port) {
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    std::string s(reinterpret_cast<const char*>(&a.s_addr), 4);  // network order: as written
    s += static_cast<char>(port & 0xff);
    s += static_cast<char>(port >> 8);
    return s;
}

PysnmpAgent::PysnmpAgent(std::string address, uint16_t port, std::string engineIdHex, std::vector<User> users,
                         long boots, std::string sysDescr)
    : address(std::move(address)), port(port), engineIdHex(std::move(engineIdHex)), users(std::move(users)),
      boots(boots), sysDescr(std::move(sysDescr)) {
    // The parameter was moved into the member, so the member is the one decoded; EngineId()
    // returns these raw octets.
    engineId = Unhex(this->engineIdHex);
}

// Builds the script's command line, starts it with output in agent.log and succeeds only once the
// ready line appears, with 20000 as WaitForLog's limit.
bool PysnmpAgent::Start() {
    std::vector<std::string> argv = {"/usr/bin/python3", FixturesDir() + "/pysnmp_agent.py",
                                     "--address", address, "--port", std::to_string(port),
                                     "--engine-id", engineIdHex, "--sysdescr", sysDescr};
    // A negative count, the default -1, leaves --boots off the command line.
    if (boots >= 0) {
        argv.push_back("--boots");
        argv.push_back(std::to_string(boots));
    }
    // Each user adds six words, --user and its five fields; empty fields are written as "none" so
    // every field keeps its position.
    for (const User& u : users) {
        for (const std::string& field : {std::string("--user"), u.name, u.auth, u.authPass, u.priv, u.privPass})
            argv.push_back(field.empty() ? "none" : field);
    }
    if (!process.Start(argv, {}, dir.File("agent.log"))) {
        error = "could not start the pysnmp agent";
        return false;
    }
    if (!process.WaitForLog("pysnmp agent ready", 20000)) {
        error = "pysnmp agent did not come up: " + process.Log();
        process.Stop();
        return false;
    }
    return true;
}

// One script run answers every query: four words per query, and one output line read back per key.
// The passphrase is single-quoted so a passphrase with spaces stays one word.
std::vector<std::string> PysnmpKeys(const std::vector<KeyQuery>& queries) {
    std::string command = "/usr/bin/python3 '" + FixturesDir() + "/pysnmp_keys.py'";
    for (const KeyQuery& q : queries)
        command += " " + q.auth + " " + q.priv + " '" + q.passphrase + "' " + q.engineIdHex;
    std::vector<std::string> keys;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // When popen fails the result is empty, which callers see as a size mismatch.
    if (!pipe) return keys;
    // A line longer than 255 characters is split across several entries.
    char line[256];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        keys.push_back(s);
    }
    return keys;
}
