// SPDX-License-Identifier: BSD-3-Clause
// SNMPv3 users with SHA-2 authentication, polled through brenvik-poll:
// every SHA-2 hash with every privacy protocol each agent offers, and a
// wrong passphrase.  The privacy key is made with the user's hash and, when
// that hash is too short for the cipher (3DES and AES-256 with SHA-224),
// extended with it; when it is longer (SHA-384/512 with DES or AES), the
// cipher takes only the octets it needs.  Only the agents' answers show
// both agree with the peers.
#include "AgentPair.h"
#include "ChildProcess.h"
#include "PollProgram.h"
#include "SnmpProtocols.h"
#include "SnmpdAgent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char* const kSnmpdAddress = "127.0.0.70";
const char* const kPysnmpAddress = "127.0.0.71";
const char* const kSnmpdDescr = "Brenvik SHA-2 snmpd";
const char* const kPysnmpDescr = "Brenvik SHA-2 pysnmp agent";
const char* const kPysnmpEngineId = "80001f88804272656e76696b";
const char* const kAuthPassphrase = "sha2-auth-passphrase";
const char* const kPrivPassphrase = "sha2-priv-passphrase";

const AuthProtocolChoice kHashes[] = {AuthSHA224, AuthSHA256, AuthSHA384, AuthSHA512};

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
std::string UserName(const Row& r) { return Lower(AuthName(r.auth) + PrivName(r.priv)); }

// snmpd's createUser spelling: SHA-256, and for AES-192/256 the variants
// whose keys are extended as ours are.
std::string SnmpdPriv(PrivProtocolChoice c) {
    switch (c) {
    case PrivNoPriv: return "";
    case PrivAES192: return "AES192C";
    case PrivAES256: return "AES256C";
    default: return PrivName(c);
    }
}

// What each agent offers: snmpd has no 3DES.
std::vector<PrivProtocolChoice> Privacies(Peer peer) {
    if (peer == Peer::Snmpd) return {PrivNoPriv, PrivDES, PrivAES, PrivAES192, PrivAES256};
    return {PrivNoPriv, PrivDES, PrivAES, Priv3DES, PrivAES192, PrivAES256};
}

std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (Peer peer : {Peer::Snmpd, Peer::Pysnmp})
        for (AuthProtocolChoice auth : kHashes)
            for (PrivProtocolChoice priv : Privacies(peer)) rows.push_back({peer, auth, priv});
    return rows;
}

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
        std::vector<std::string> pysnmp = {"--address", kPysnmpAddress, "--engine-id", kPysnmpEngineId,
                                           "--sysdescr", kPysnmpDescr};
        for (const Row& r : AllRows()) {
            const bool priv = r.priv != PrivNoPriv;
            if (r.peer == Peer::Snmpd) {
                o.users.push_back({UserName(r), AuthProtocols().ByIndex(r.auth)->alias, kAuthPassphrase,
                                   SnmpdPriv(r.priv), priv ? kPrivPassphrase : ""});
            } else {
                pysnmp.insert(pysnmp.end(), {"--user", UserName(r), AuthName(r.auth), kAuthPassphrase,
                                             priv ? PrivName(r.priv) : "none", priv ? kPrivPassphrase : "none"});
            }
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

std::vector<std::string> PollArgs(const Row& r, const std::string& authPass, const std::string& privPass) {
    std::vector<std::string> args = {"-v", "3", "-u", UserName(r), "-a", AuthName(r.auth), "-A", authPass,
                                     "-x", PrivName(r.priv)};
    if (r.priv != PrivNoPriv) args.insert(args.end(), {"-X", privPass});
    args.push_back(r.peer == Peer::Snmpd ? kSnmpdAddress : kPysnmpAddress);
    return args;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return std::string(info.param.peer == Peer::Snmpd ? "Snmpd" : "Pysnmp") + "_" + AuthName(info.param.auth) +
           "_" + PrivName(info.param.priv);
}

class Sha2User : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { ASSERT_TRUE(Agents::Get().Started()) << Agents::Get().Error(); }
};

TEST_P(Sha2User, IsAnswered) {
    const Row& r = GetParam();
    const Result result = RunPoll(PollArgs(r, kAuthPassphrase, kPrivPassphrase));
    EXPECT_EQ(result.out, Lines("SNMPv3", "successful", r.peer == Peer::Snmpd ? kSnmpdDescr : kPysnmpDescr));
    EXPECT_EQ(result.exit, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(EveryHashAndPrivacy, Sha2User, ::testing::ValuesIn(AllRows()), RowName);

// A wrong authentication passphrase fails the digest; a wrong privacy
// passphrase leaves the agent a request it cannot decrypt.  Neither is an
// answer.
struct WrongRow {
    Row row;
    bool wrongAuth;
};

class Sha2WrongPassphrase : public ::testing::TestWithParam<WrongRow> {
protected:
    void SetUp() override { ASSERT_TRUE(Agents::Get().Started()) << Agents::Get().Error(); }
};

TEST_P(Sha2WrongPassphrase, GetsNoResponse) {
    const WrongRow& w = GetParam();
    const Result result = RunPoll(ShortWait(PollArgs(w.row, w.wrongAuth ? "wrong-passphrase" : kAuthPassphrase,
                                                     w.wrongAuth ? kPrivPassphrase : "wrong-passphrase")));
    EXPECT_EQ(result.out, Lines("SNMPv3", "no response"));
    EXPECT_EQ(result.exit, 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Agents, Sha2WrongPassphrase,
    ::testing::Values(WrongRow{{Peer::Snmpd, AuthSHA256, PrivAES256}, true},
                      WrongRow{{Peer::Snmpd, AuthSHA512, PrivAES}, false},
                      WrongRow{{Peer::Pysnmp, AuthSHA224, Priv3DES}, true},
                      WrongRow{{Peer::Pysnmp, AuthSHA384, PrivAES192}, false}),
    [](const ::testing::TestParamInfo<WrongRow>& info) {
        return RowName({info.param.row, info.index}) + (info.param.wrongAuth ? "_WrongAuth" : "_WrongPriv");
    });

}  // namespace
