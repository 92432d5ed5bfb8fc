// SPDX-License-Identifier: BSD-3-Clause
// The proxy-port setting, read from Harlund/Ostvale.conf below the user's
// configuration directory and the system's, which XDG_CONFIG_HOME and
// XDG_CONFIG_DIRS name (here: temporary ones).
#include "SettingsStore.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// kKey and kValue are the key path and value name from the header; every read below goes through
// them, except the odd-key loop in OddKeysAreNotRead, which uses its own keys with kValue.
const char* const kKey = kSettingsKeyPath;
const char* const kValue = kProxyPortValueName;

// Keeps the settings' variables and the process-wide port as they were;
// meanwhile the user's configuration directory is an empty one.
class SettingsEnvironment {
public:
    // The current values must be saved before anything is changed, so that the destructor restores
    // the caller's environment and not the temporary directory.
    SettingsEnvironment() {
        for (Variable& v : saved) {
            // getenv's pointer may be overwritten by a later setenv, so the text is copied into a
            // std::string at once.
            const char* old = getenv(v.name);
            v.had = old != nullptr;
            if (v.had) v.value = old;
        }
        // emptyHome is a member, so it is built before this body runs and its path is already
        // valid here. Pointing the user's directory at it means a real user file cannot decide any
        // case.
        setenv("XDG_CONFIG_HOME", emptyHome.Path().c_str(), 1);
    }
    // Each saved variable is set back if it existed before and removed if it did not. The body
    // runs before emptyHome is destroyed, so XDG_CONFIG_HOME stops naming that directory first.
    ~SettingsEnvironment() {
        for (const Variable& v : saved) {
            if (v.had)
                setenv(v.name, v.value.c_str(), 1);
            else
                unsetenv(v.name);
        }
        // A test that loads a port would otherwise leave it behind. Putting 4747 back lets
        // ProxyPortIs4747BeforeAnyRead pass in any test order.
        SnmpProxyPort = 4747;
    }

private:
    // had tells an unset variable from one set to the empty string. The two differ:
    // UserFileComesFirst sets XDG_CONFIG_HOME to "" and also unsets it.
    struct Variable {
        const char* name;
        std::string value;
        bool had = false;
    };
    // HOME is saved as well because UserFileComesFirst changes it, and without XDG_CONFIG_HOME the
    // search falls back to ~/.config.
    Variable saved[3] = {{"XDG_CONFIG_DIRS", "", false}, {"XDG_CONFIG_HOME", "", false}, {"HOME", "", false}};
    TempDir emptyHome;
};

// Writes Harlund/Ostvale.conf below `dir`.
void WriteConf(const TempDir& dir, const std::string& content) {
    // The result of mkdir is ignored. A second WriteConf on the same directory, as in
    // LoadSnmpProxyPortFillsTheProcessWidePort, finds Harlund already there and only replaces the
    // file's content.
    mkdir(dir.File("Harlund").c_str(), 0755);
    dir.Write("Harlund/Ostvale.conf", content);
}

// The port after one read that starts from the built-in default.
uint32_t ReadPort(bool& found) {
    // The target starts at 4747, so a failed read can be checked for leaving it untouched.
    // ReadRegistryDword writes into it only when it returns true.
    uint32_t port = 4747;
    found = ReadRegistryDword(kKey, kValue, port);
    return port;
}

// This holds even when other tests run first, because every SettingsEnvironment puts the port back
// when it goes out of scope.
TEST(SettingsStore, ProxyPortIs4747BeforeAnyRead) {
    EXPECT_EQ(SnmpProxyPort, 4747u);
}

struct ContentCase {
    const char* name;
    // "-" is a marker and never file content; the EmptyFile case, with "", covers a file that
    // exists but has no bytes.
    std::string content;  // "-": no file at all
    // found and port are what ReadPort must return: true with the parsed number, or false with
    // 4747 left in place.
    bool found;
    uint32_t port;
};
// Only the case name is printed, so failure output never dumps content that holds NUL bytes or 3
// MiB of digits.
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class SettingsContent : public ::testing::TestWithParam<ContentCase> {
protected:
    // The member is built before each test body and destroyed after it, so every case starts with
    // an empty user directory and ends with the variables restored.
    SettingsEnvironment environment;
};

TEST_P(SettingsContent, GivesTheValueOrLeavesTheTarget) {
    const ContentCase& c = GetParam();
    TempDir dir;
    // With no file written, dir still exists but holds no Harlund/Ostvale.conf, so the search
    // finds nothing at all.
    if (c.content != "-") WriteConf(dir, c.content);
    // dir is the only system location, and the user location is the empty directory, so this file
    // alone decides.
    setenv("XDG_CONFIG_DIRS", dir.Path().c_str(), 1);
    bool found;
    EXPECT_EQ(ReadPort(found), c.port);
    EXPECT_EQ(found, c.found);
}

using namespace std::string_literals;
// A "#" in front of kLongLine makes a line one byte longer than the limit. In LineAtTheLimit,
// "SNMPProxyPort=5005" is 18 bytes, so kMaxSettingsLineLength - 18 spaces bring that line exactly
// to the limit before its "\r\n".
const std::string kLongLine(kMaxSettingsLineLength, 'x');

// The ""s literals keep their embedded NUL bytes, which a plain const char* would cut off. "50\0"
// "00" is split so that the NUL is not read together with the zeros as a single octal escape.
// HugeLastLine holds 3 << 20 = 3145728 digits with no line end. The empty first argument gives the
// suite no prefix.
INSTANTIATE_TEST_SUITE_P(
    , SettingsContent,
    ::testing::Values(
        ContentCase{"NoFile", "-", false, 4747},
        ContentCase{"TheValue", "SNMPProxyPort=5000\n", true, 5000},
        ContentCase{"CommentsBlanksOtherValuesCrLf",
                    "# proxy\r\n\r\n; note\r\nOther=1\r\n  snmpproxyport =\t5001  \r\n", true, 5001},
        ContentCase{"Largest32BitNumber", "SNMPProxyPort=4294967295", true, 4294967295u},
        ContentCase{"ZeroReachesThePollUnchanged", "SNMPProxyPort=0", true, 0},
        ContentCase{"FirstLineNamingTheValueDecides", "SNMPProxyPort=5002\nSNMPProxyPort=5003\n", true, 5002},
        ContentCase{"ValueAbsent", "Other=5000\n", false, 4747},
        ContentCase{"NotANumber", "SNMPProxyPort=abc\n", false, 4747},
        ContentCase{"TooLarge", "SNMPProxyPort=4294967296\n", false, 4747},
        ContentCase{"FarTooLarge", "SNMPProxyPort=99999999999999999999\n", false, 4747},
        ContentCase{"Negative", "SNMPProxyPort=-1\n", false, 4747},
        ContentCase{"Sign", "SNMPProxyPort=+5000\n", false, 4747},
        ContentCase{"Hexadecimal", "SNMPProxyPort=0x1000\n", false, 4747},
        ContentCase{"TrailingText", "SNMPProxyPort=5000 tcp\n", false, 4747},
        ContentCase{"Empty", "SNMPProxyPort=\n", false, 4747},
        ContentCase{"EmptyFile", "", false, 4747},
        // A NUL makes its line invalid: it names nothing, a later line may.
        ContentCase{"NulAfterTheName", "SNMPProxyPort\0junk=5000\n"s, false, 4747},
        ContentCase{"NulInTheValue", "SNMPProxyPort=50\0" "00\nSNMPProxyPort=5004\n"s, true, 5004},
        ContentCase{"NulOnTheLastLine", "Other=1\nSNMPProxyPort=5000\0"s, false, 4747},
        // Lines up to the limit count; longer ones are skipped whole.
        ContentCase{"LineAtTheLimit", "SNMPProxyPort=5005" + std::string(kMaxSettingsLineLength - 18, ' ') + "\r\n",
                    true, 5005},
        ContentCase{"LongCommentSkipped", "#" + kLongLine + "\nSNMPProxyPort=5006\n", true, 5006},
        ContentCase{"LongValueLineSkipped",
                    "SNMPProxyPort=5007" + std::string(kMaxSettingsLineLength, ' ') + "\nSNMPProxyPort=5008\n",
                    true, 5008},
        ContentCase{"HugeLastLineWithoutLineEnd", "SNMPProxyPort=" + std::string(3 << 20, '1'), false, 4747},
        // A section is another key: the value is read above the first one only.
        ContentCase{"ValueInASection", "Other=1\n[Network]\nSNMPProxyPort=5010\n", false, 4747},
        ContentCase{"ValueAboveASection", "SNMPProxyPort=5011\n [Network] \r\nSNMPProxyPort=5012\n", true, 5011},
        ContentCase{"BracketsInAValueAreNoSection", "Name=[x]\nSNMPProxyPort=5013\n", true, 5013}),
    [](const auto& info) { return std::string(info.param.name); });

class SettingsSearch : public ::testing::Test {
protected:
    SettingsEnvironment environment;
};

// Both reads go through the same three TempDirs. Only the order of the search list changes between
// them.
TEST_F(SettingsSearch, FirstRegularFileDecides) {
    TempDir empty, withoutValue, withValue;
    WriteConf(withoutValue, "Other=1\n");
    WriteConf(withValue, "SNMPProxyPort=6000\n");
    bool found;

    // "relative/dir" and the empty entry between "::" are passed over, and empty has no file.
    // withValue is the first location with a file, so it gives 6000.
    setenv("XDG_CONFIG_DIRS", ("relative/dir::" + empty.Path() + ":" + withValue.Path()).c_str(), 1);
    EXPECT_EQ(ReadPort(found), 6000u);
    EXPECT_TRUE(found);

    // withoutValue holds a regular file without the value. The search stops at that file, so
    // withValue is never read: found is false and 4747 stays.
    setenv("XDG_CONFIG_DIRS", (withoutValue.Path() + ":" + withValue.Path()).c_str(), 1);
    EXPECT_EQ(ReadPort(found), 4747u);
    EXPECT_FALSE(found);
}

// Whatever stands at an earlier location without being a regular file that
// opens moves the search on, alike; a FIFO does not hold it up.
struct OddEntryCase {
    const char* name;
    // make creates the odd entry at the full path where Ostvale.conf would stand.
    void (*make)(const std::string& path);
};
void PrintTo(const OddEntryCase& c, std::ostream* os) { *os << c.name; }

class SettingsSearchPastOddEntry : public ::testing::TestWithParam<OddEntryCase> {
protected:
    SettingsEnvironment environment;
};

// The odd entry takes the place of the configuration file in the first location. withValue, in the
// second, must decide.
TEST_P(SettingsSearchPastOddEntry, MovesOn) {
    TempDir odd, withValue;
    mkdir(odd.File("Harlund").c_str(), 0755);
    GetParam().make(odd.File("Harlund/Ostvale.conf"));
    WriteConf(withValue, "SNMPProxyPort=6001\n");
    setenv("XDG_CONFIG_DIRS", (odd.Path() + ":" + withValue.Path()).c_str(), 1);
    bool found;
    EXPECT_EQ(ReadPort(found), 6001u);
    EXPECT_TRUE(found);
}

// The return values of symlink are dropped because the test only needs an entry at that path.
// Opening a FIFO for reading with no writer would block, which is why Fifo is among the cases.
INSTANTIATE_TEST_SUITE_P(
    , SettingsSearchPastOddEntry,
    ::testing::Values(OddEntryCase{"Directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }},
                      OddEntryCase{"DanglingSymlink",
                                   [](const std::string& p) { (void)symlink("/nonexistent/brenvik", p.c_str()); }},
                      OddEntryCase{"SymlinkToADirectory", [](const std::string& p) { (void)symlink("/", p.c_str()); }},
                      OddEntryCase{"Fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's file comes before the system's, as the XDG rules say; without
// XDG_CONFIG_HOME it is looked for in ~/.config, and a relative
// XDG_CONFIG_HOME names no directory.
TEST_F(SettingsSearch, UserFileComesFirst) {
    // Each location holds its own port (7001 user, 7002 ~/.config, 7003 system), so every read
    // shows which location decided.
    TempDir user, home, system;
    WriteConf(user, "SNMPProxyPort=7001\n");
    mkdir(home.File(".config").c_str(), 0755);
    mkdir(home.File(".config/Harlund").c_str(), 0755);
    home.Write(".config/Harlund/Ostvale.conf", "SNMPProxyPort=7002\n");
    WriteConf(system, "SNMPProxyPort=7003\n");
    setenv("XDG_CONFIG_DIRS", system.Path().c_str(), 1);
    setenv("HOME", home.Path().c_str(), 1);
    bool found;

    setenv("XDG_CONFIG_HOME", user.Path().c_str(), 1);
    EXPECT_EQ(ReadPort(found), 7001u);
    // With XDG_CONFIG_HOME unset, HOME/.config is the user location and its 7002 wins over the
    // system's 7003.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ReadPort(found), 7002u);
    // An empty XDG_CONFIG_HOME is treated like an unset one.
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(ReadPort(found), 7002u);
    // A relative value names no user location, and no fallback to ~/.config is made, so the
    // system's 7003 decides.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(ReadPort(found), 7003u);
    EXPECT_TRUE(found);
}

TEST_F(SettingsSearch, OddKeysAreNotRead) {
    TempDir dir;
    WriteConf(dir, "SNMPProxyPort=5000\n");
    // Harlund/Dir.conf is made a directory, so the first key meets an entry that is no regular
    // file. The other keys hold "..", an empty component, a "/" or nothing.
    mkdir(dir.File("Harlund/Dir.conf").c_str(), 0755);
    setenv("XDG_CONFIG_DIRS", dir.Path().c_str(), 1);
    for (const char* key : {"Software\\Harlund\\Dir", "Software\\..\\Harlund\\Ostvale", "Software\\\\Ostvale",
                            "Software\\Harlund/Ostvale", ""}) {
        SCOPED_TRACE(key);
        // The target is reset on every pass so that each key's failure is checked on its own.
        uint32_t port = 4747;
        EXPECT_FALSE(ReadRegistryDword(key, kValue, port));
        EXPECT_EQ(port, 4747u);
    }
}

// LoadSnmpProxyPort stores a successful read into the process-wide SnmpProxyPort and leaves it
// alone when the read fails.
TEST_F(SettingsSearch, LoadSnmpProxyPortFillsTheProcessWidePort) {
    TempDir dir;
    WriteConf(dir, "SNMPProxyPort=5000\n");
    setenv("XDG_CONFIG_DIRS", dir.Path().c_str(), 1);
    EXPECT_TRUE(LoadSnmpProxyPort());
    EXPECT_EQ(SnmpProxyPort, 5000u);

    // The same directory is rewritten with a value that is not a number; the port keeps the 5000
    // of the first load.
    WriteConf(dir, "SNMPProxyPort=none\n");
    EXPECT_FALSE(LoadSnmpProxyPort());
    EXPECT_EQ(SnmpProxyPort, 5000u);

    // Only a UDP port is taken; any other number leaves the port as it was.
    for (const auto& [text, taken] : {std::pair{"0", false}, std::pair{"65536", false}, std::pair{"70000", false},
                                      std::pair{"4294967295", false}, std::pair{"1", true}, std::pair{"65535", true}}) {
        SCOPED_TRACE(text);
        // Each pass starts from 5000. "0" and "4294967295" are values ReadRegistryDword does
        // return as found, so their refusal comes from the port range: only 1 and 65535, the
        // bounds of that range, are taken.
        SnmpProxyPort = 5000;
        WriteConf(dir, std::string("SNMPProxyPort=") + text + "\n");
        EXPECT_EQ(LoadSnmpProxyPort(), taken);
        // stoul turns the expected text into the number the port must now hold.
        EXPECT_EQ(SnmpProxyPort, taken ? std::stoul(text) : 5000u);
    }
}

}  // namespace
