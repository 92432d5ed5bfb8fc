// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpdAgent.h"

#include <sstream>

SnmpdAgent::SnmpdAgent(Options o) : options(std::move(o)) {}

// The eleven users combine no authentication, MD5 or SHA authentication, and DES, AES, AES192C or
// AES256C privacy.
std::vector<SnmpdUser> SnmpdAgent::StandardUsers() {
    return {
        {"noauthuser", "", "", "", ""},
        {"md5user", "MD5", "md5passphrase", "", ""},
        {"shauser", "SHA", "shapassphrase", "", ""},
        {"md5des", "MD5", "md5passphrase", "DES", "despassphrase"},
        {"shades", "SHA", "shapassphrase", "DES", "despassphrase"},
        {"md5aes", "MD5", "md5passphrase", "AES", "aespassphrase"},
        {"shaaes", "SHA", "shapassphrase", "AES", "aespassphrase"},
        {"md5aes192", "MD5", "md5passphrase", "AES192C", "aespassphrase"},
        {"shaaes192", "SHA", "shapassphrase", "AES192C", "aespassphrase"},
        {"md5aes256", "MD5", "md5passphrase", "AES256C", "aespassphrase"},
        {"shaaes256", "SHA", "shapassphrase", "AES256C", "aespassphrase"},
    };
}

bool SnmpdAgent::Start() {
    std::ostringstream conf;
    conf << "agentaddress udp:" << options.address << ":" << options.port << "\n";
    // Read-only access with this community only from the loopback range.
    conf << "rocommunity " << options.community << " 127.0.0.0/8\n";
    conf << "sysDescr " << options.sysDescr << "\n";
    // The engineID line is left out when the option is empty.
    if (!options.engineId.empty()) conf << "engineID " << options.engineId << "\n";
    for (const SnmpdUser& u : options.users) {
        conf << "createUser " << u.name;
        if (!u.auth.empty()) conf << " " << u.auth << " \"" << u.authPass << "\"";
        if (!u.priv.empty()) conf << " " << u.priv << " \"" << u.privPass << "\"";
        conf << "\n";
        // The access level follows the user: noauth without an auth protocol, auth with only one,
        // priv with both; a privacy protocol without auth still gives noauth.
        conf << "rouser " << u.name << " " << (u.auth.empty() ? "noauth" : u.priv.empty() ? "auth" : "priv")
             << "\n";
    }
    for (const std::string& line : options.extraConfig) conf << line << "\n";
    dir.Write("snmpd.conf", conf.str());

    // -f keeps snmpd in the foreground, so the held pid is snmpd itself; -C with -c reads only
    // this file; -Lo logs to stdout, which goes to snmpd.log; -M and an empty -m keep MIBs from
    // loading.
    std::vector<std::string> argv = {"/usr/sbin/snmpd", "-f", "-C", "-c", dir.File("snmpd.conf"),
                                     "-Lo", "-M", dir.Path(), "-m", ""};
    // Extra addresses listen on the same port; endpoints are appended as given.
    for (const std::string& a : options.moreAddresses)
        argv.push_back("udp:" + a + ":" + std::to_string(options.port));
    argv.insert(argv.end(), options.endpoints.begin(), options.endpoints.end());
    // Persistent state and config lookup stay inside the temporary directory, so runs share
    // nothing.
    std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + dir.File("persist"),
                                    "SNMPCONFPATH=" + dir.Path()};
    if (!process.Start(argv, env, dir.File("snmpd.log"))) {
        error = "could not start snmpd";
        return false;
    }
    // Waits up to 10 s for the startup banner; on failure the log goes into error and the process
    // is stopped.
    if (!process.WaitForLog("NET-SNMP version", 10000)) {
        error = "snmpd did not come up: " + process.Log();
        process.Stop();
        return false;
    }
    return true;
}
