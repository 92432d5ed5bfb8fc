// SPDX-License-Identifier: BSD-3-Clause
// AES-192 and AES-256 with keys extended by the digest of the key made so
// far (AES192B, AES256B), polled through brenvik-poll: every hash with both
// ciphers against snmpd (users created with its AES192 and AES256) and
// against pysnmp (its Blumenthal protocols).  A user of one extension
// polled with the other gets no answer, and the diagnosis names the one
// that works instead of blaming the passphrase.  Net-SNMP's spellings of
// the other extension, AES192C and AES256C, are accepted as ours.
#include "AgentPair.h"
#include "ChildProcess.h"
#include "PollProgram.h"
#include "SnmpProtocols.h"
#include "SnmpdAgent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kSnmpdAddress = "127.0.0.72";
const char* const kPysnmpAddress = "127.0.0.73";
const char* const kSnmpdDescr = "Brenvik AES key extension snmpd";
const char* const kPysnmpDescr = "Brenvik AES key extension pysnmp agent";
const char* const kPysnmpEngineId = "80001f888042726e766b6165";
const char* const kAuthPassphrase = "aes-ext-auth-passphrase";
const char* const kPrivPassphrase = "aes-ext-priv-passphrase";

const AuthProtocolChoice kHashes[] = {AuthMD5, AuthSHA1, AuthSHA224, AuthSHA256, AuthSHA384, AuthSHA512};
const PrivProtocolChoice kCiphers[] = {PrivAES192B, PrivAES256B};

enum class Peer { Snmpd, Pysnmp };

struct Row {
    Peer peer;
    AuthProtocolChoice auth;
    PrivProtocolChoice priv;
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string AuthName(AuthProtocolChoice c) { return AuthProtocols().ByIndex(c)->name; }
std::string PrivName(PrivProtocolChoice c) { return PrivProtocols().ByIndex(c)->name; }
std::string UserName(AuthProtocolChoice auth, PrivProtocolChoice priv) { return Lower(AuthName(auth) + PrivName(priv)); }

// snmpd's createUser spellings: MD5, SHA, SHA-224 ...; AES192 and AES256
// are its digest-extended ciphers.
std::string SnmpdAuth(AuthProtocolChoice c) {
    if (c == AuthMD5) return "MD5";
    return AuthProtocols().ByIndex(c)->alias;
}
std::string SnmpdPriv(PrivProtocolChoice c) { return c == PrivAES192B ? "AES192" : "AES256"; }

std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (Peer peer : {Peer::Snmpd, Peer::Pysnmp})
        for (AuthProtocolChoice auth : kHashes)
            for (PrivProtocolChoice priv : kCiphers) rows.push_back({peer, auth, priv});
    return rows;
}

// A snmpd user created with Net-SNMP's name of our AES256.
const char* const kReederUser = "sha256aes256c";

// Both agents with a user for every row, started on first use and kept
// until the program's tests are done.
class Agents {
public:
    static Agents& Get() {
        if (!instance) instance.reset(new Agents);
        return *instance;
    }
    static void Release() { instance.reset(); }
    bool Started() const { return started; }
    std::string Error() const { return error; }

private:
    Agents() {
        SnmpdAgent::Options o;
        o.address = kSnmpdAddress;
        o.sysDescr = kSnmpdDescr;
        o.users.push_back({kReederUser, "SHA-256", kAuthPassphrase, "AES256C", kPrivPassphrase});
        std::vector<std::string> pysnmp = {"--address", kPysnmpAddress, "--engine-id", kPysnmpEngineId,
                                           "--sysdescr", kPysnmpDescr};
        for (const Row& r : AllRows()) {
            if (r.peer == Peer::Snmpd)
                o.users.push_back({UserName(r.auth, r.priv), SnmpdAuth(r.auth), kAuthPassphrase, SnmpdPriv(r.priv),
                                   kPrivPassphrase});
            else
                pysnmp.insert(pysnmp.end(), {"--user", UserName(r.auth, r.priv), AuthName(r.auth) == "SHA1"
                                             ? "SHA" : AuthName(r.auth), kAuthPassphrase, PrivName(r.priv),
                                             kPrivPassphrase});
        }
        started = agents.Start(o, pysnmp);
        error = agents.Error();
    }

    static std::unique_ptr<Agents> instance;
    AgentPair agents;
    bool started = false;
    std::string error;
};
std::unique_ptr<Agents> Agents::instance;

class StopAgents : public ::testing::Environment {
public:
    void TearDown() override { Agents::Release(); }
};
::testing::Environment* const kStopAgents = ::testing::AddGlobalTestEnvironment(new StopAgents);

std::vector<std::string> PollArgs(const std::string& user, AuthProtocolChoice auth, const std::string& priv,
                                  const char* address) {
    return {"-v", "3", "-u", user, "-a", AuthName(auth), "-A", kAuthPassphrase,
            "-x", priv, "-X", kPrivPassphrase, address};
}

class WithAgents : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Agents::Get().Started()) << Agents::Get().Error(); }
};

class DigestExtendedUser : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { ASSERT_TRUE(Agents::Get().Started()) << Agents::Get().Error(); }
};

TEST_P(DigestExtendedUser, IsAnswered) {
    const Row& r = GetParam();
    const bool snmpd = r.peer == Peer::Snmpd;
    const Result result = RunPoll(
        PollArgs(UserName(r.auth, r.priv), r.auth, PrivName(r.priv), snmpd ? kSnmpdAddress : kPysnmpAddress));
    EXPECT_EQ(result.out, Lines("SNMPv3", "successful", snmpd ? kSnmpdDescr : kPysnmpDescr));
    EXPECT_EQ(result.exit, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(EveryHashAndCipher, DigestExtendedUser, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.peer == Peer::Snmpd ? "Snmpd" : "Pysnmp") + "_" +
                                    AuthName(info.param.auth) + "_" + PrivName(info.param.priv);
                         });

// Net-SNMP's AES256C is our AES256, in any case.
TEST_F(WithAgents, NetSnmpSpellingOfTheOtherExtensionIsAccepted) {
    for (const char* spelling : {"AES256C", "aes256c"}) {
        const Result result = RunPoll(PollArgs(kReederUser, AuthSHA256, spelling, kSnmpdAddress));
        EXPECT_EQ(result.out, Lines("SNMPv3", "successful", kSnmpdDescr)) << spelling;
        EXPECT_EQ(result.exit, 0) << result.err;
    }
}

// The sweep sets up its sessions itself: one run reaches both agents with
// the cipher whose SHA-224 key needs the digest extension.
TEST_F(WithAgents, SweepReachesBothAgents) {
    const Result r = RunPoll({"--no-ping", "-v", "3", "-u", UserName(AuthSHA224, PrivAES256B), "-a", "SHA224", "-A",
                              kAuthPassphrase, "-x", "AES256B", "-X", kPrivPassphrase, kSnmpdAddress, kPysnmpAddress});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(std::regex_replace(r.out, std::regex(" [0-9]+ms "), " #ms "),
              std::string(kSnmpdAddress) + "      echo=skipped get=yes #ms " + kSnmpdDescr + "\n" + kPysnmpAddress +
                  "      echo=skipped get=yes #ms " + kPysnmpDescr + "\n");
}

// The keys of the two extensions share their first octets only: a user of
// one polled with the other cannot be decrypted, and the diagnosis finds
// the extension the agent uses rather than calling the passphrase wrong.
TEST_F(WithAgents, DiagnosisNamesTheOtherExtension) {
    const std::string user = UserName(AuthSHA1, PrivAES256B);
    std::vector<std::string> args = PollArgs(user, AuthSHA1, "AES256", kSnmpdAddress);
    args.insert(args.end() - 1, "--diagnose");
    const Result result = RunPoll(args);
    EXPECT_EQ(result.exit, 1) << result.err;
    EXPECT_NE(result.out.find("Sending SNMPv3... no response\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Diagnosis: The agent expects AES256B privacy for user \"" + user + "\""),
              std::string::npos)
        << result.out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Diagnosis: ", 0) == 0) {
            EXPECT_EQ(line.find("passphrase of user"), std::string::npos) << line;
        }
}

}  // namespace
