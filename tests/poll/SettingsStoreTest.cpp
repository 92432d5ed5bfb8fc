// The proxy-port setting, read from Harlund/Ostvale.conf below the system
// configuration directories that XDG_CONFIG_DIRS names (here: temporary ones).
#include "SettingsStore.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

const char* const kKey = "Software\\Harlund\\Ostvale";
const char* const kValue = "SNMPProxyPort";

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_CONFIG_DIRS");
        if (old != nullptr) saved = old;
        hadValue = old != nullptr;
    }
    void TearDown() override {
        if (hadValue)
            setenv("XDG_CONFIG_DIRS", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_DIRS");
    }
    // Writes Harlund/Ostvale.conf below `dir`.
    static void WriteConf(const TempDir& dir, const std::string& content) {
        mkdir(dir.File("Harlund").c_str(), 0755);
        dir.Write("Harlund/Ostvale.conf", content);
    }
    // The port after one read that starts from the built-in default.
    static uint32_t ReadPort(bool& found) {
        uint32_t port = 4747;
        found = ReadRegistryDword(kKey, kValue, port);
        return port;
    }

    std::string saved;
    bool hadValue = false;
};

TEST_F(SettingsStore, ProxyPortIs4747BeforeAnyRead) {
    EXPECT_EQ(SnmpProxyPort, 4747u);
}

TEST_F(SettingsStore, ReadsTheValueOrLeavesTheTarget) {
    struct Case {
        const char* name;
        const char* content;  // null: no file at all
        bool found;
        uint32_t port;
    } cases[] = {
        {"no file", nullptr, false, 4747},
        {"the value", "SNMPProxyPort=5000\n", true, 5000},
        {"comments, blanks, other values, CR LF",
         "# proxy\r\n\r\n; note\r\nOther=1\r\n  snmpproxyport =\t5001  \r\n", true, 5001},
        {"largest 32-bit number", "SNMPProxyPort=4294967295", true, 4294967295u},
        {"zero reaches the poll unchanged", "SNMPProxyPort=0", true, 0},
        {"first line naming the value decides", "SNMPProxyPort=5002\nSNMPProxyPort=5003\n", true, 5002},
        {"value absent", "Other=5000\n", false, 4747},
        {"not a number", "SNMPProxyPort=abc\n", false, 4747},
        {"too large", "SNMPProxyPort=4294967296\n", false, 4747},
        {"far too large", "SNMPProxyPort=99999999999999999999\n", false, 4747},
        {"negative", "SNMPProxyPort=-1\n", false, 4747},
        {"sign", "SNMPProxyPort=+5000\n", false, 4747},
        {"hexadecimal", "SNMPProxyPort=0x1000\n", false, 4747},
        {"trailing text", "SNMPProxyPort=5000 tcp\n", false, 4747},
        {"empty", "SNMPProxyPort=\n", false, 4747},
        {"empty file", "", false, 4747},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.content != nullptr) WriteConf(dir, c.content);
        setenv("XDG_CONFIG_DIRS", dir.Path().c_str(), 1);
        bool found;
        EXPECT_EQ(ReadPort(found), c.port);
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(SettingsStore, FirstDirectoryHoldingTheFileDecides) {
    TempDir empty, withoutValue, withValue;
    WriteConf(withoutValue, "Other=1\n");
    WriteConf(withValue, "SNMPProxyPort=6000\n");
    bool found;

    setenv("XDG_CONFIG_DIRS", ("relative/dir::" + empty.Path() + ":" + withValue.Path()).c_str(), 1);
    EXPECT_EQ(ReadPort(found), 6000u);
    EXPECT_TRUE(found);

    setenv("XDG_CONFIG_DIRS", (withoutValue.Path() + ":" + withValue.Path()).c_str(), 1);
    EXPECT_EQ(ReadPort(found), 4747u);
    EXPECT_FALSE(found);
}

TEST_F(SettingsStore, OddKeysAndFilesAreNotRead) {
    TempDir dir;
    WriteConf(dir, "SNMPProxyPort=5000\n");
    mkdir(dir.File("Harlund/Dir.conf").c_str(), 0755);
    setenv("XDG_CONFIG_DIRS", dir.Path().c_str(), 1);
    for (const char* key : {"Software\\Harlund\\Dir", "Software\\..\\Harlund\\Ostvale", "Software\\\\Ostvale",
                            "Software\\Harlund/Ostvale", ""}) {
        SCOPED_TRACE(key);
        uint32_t port = 4747;
        EXPECT_FALSE(ReadRegistryDword(key, kValue, port));
        EXPECT_EQ(port, 4747u);
    }
}

}  // namespace
