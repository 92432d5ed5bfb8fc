// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll: the command-line front end to the device poll.  It runs the
// same poll as the dialog's Submit and prints the final status text.
#include "CardText.h"
#include "CryptoStart.h"
#include "Diagnosis.h"
#include "Enterprises.h"
#include "ExitCodes.h"
#include "RunPoll.h"
#include "SettingsRules.h"
#include "SettingsStore.h"
#include "SnmpLibraryLog.h"
#include "SnmpProtocols.h"
#include "SnmpSession.h"
#include "StatusText.h"
#include "PollRequest.h"
#include "SweepOutput.h"
#include "TextEscape.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#ifndef BRENVIK_VERSION
#define BRENVIK_VERSION "unknown"
#endif

namespace {

const char* const kProgram = "brenvik-poll";
const char* const kAuthPassphraseVariable = "BRENVIK_AUTH_PASSPHRASE";
const char* const kPrivPassphraseVariable = "BRENVIK_PRIV_PASSPHRASE";
constexpr size_t kMaxPassphraseFileSize = 64 * 1024;

// The help's text around the options' lines, which come from kOptions.
const char* const kUsageHead =
    "usage: brenvik-poll [OPTIONS] DEVICE\n"
    "Sends up to three ICMP echoes to the device, then one SNMP GET for sysDescr.0\n"
    "(1.3.6.1.2.1.1.1.0), and prints the outcome.\n"
    "\n"
    "DEVICE is an IPv4 address (10.0.0.5), a host name, an IPv6 address (::1,\n"
    "fe80::1%eth0), any of these with a port (10.0.0.5:1161, router1:1161,\n"
    "[2001:db8::1]:1161), or with the transport prefix udp: or udp6:\n"
    "(udp6:[::1]:161).  The port is 161 unless given.\n"
    "\n";
const char* const kUsageOneDeviceEnd =
    "\n"
    "Passphrases given with -A and -X are visible in the process list; the files\n"
    "above or the environment variables BRENVIK_AUTH_PASSPHRASE and\n"
    "BRENVIK_PRIV_PASSPHRASE keep them out of it.  A passphrase on the command line\n"
    "takes precedence over the environment.\n"
    "\n"
    "AES-192 and AES-256 keys are extended in one of two ways, and the agent must\n"
    "use the same: AES192 and AES256 (also spelled AES192C, AES256C) extend them by\n"
    "password-to-key and localisation (Reeder), as Net-SNMP's AES192C/AES256C and\n"
    "pysnmp's usmAesCfb192/256Protocol do; AES192B and AES256B append a digest\n"
    "(Blumenthal), as Net-SNMP's AES192/AES256 and pysnmp's\n"
    "usmAesBlumenthalCfb192/256Protocol do.\n"
    "\n"
    "With the device address 127.0.0.1 and SNMPv1 or SNMPv2c the GET goes to the\n"
    "local SNMP proxy (port SNMPProxyPort in Harlund/Ostvale.conf below\n"
    "$XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS; default 4747), and the community\n"
    "string has the form TARGET/COMMUNITY.  A host name, a port or a transport\n"
    "prefix (127.0.0.1:161, udp:127.0.0.1) goes straight to that agent instead.\n"
    "Net-SNMP's snmp.conf is not read.\n"
    "\n"
    "Exit status: 0 the GET was answered, 1 it was not, 2 a usage error, 3 the output\n"
    "could not be written.\n";
const char* const kUsageManyHead =
    "\n"
    "Many devices: brenvik-poll [OPTIONS] TARGET... or -f FILE\n"
    "  TARGET is a DEVICE as above, a range (10.0.0.1-10.0.0.40 or 10.0.0.1-40) or a\n"
    "  CIDR block (10.0.0.0/24; its network and broadcast addresses are left out).\n"
    "  Ranges and blocks are IPv4 only.  Host names are resolved before anything is\n"
    "  sent, all at once, for 10 s at most.  A run with host targets (names, IPv6,\n"
    "  ports) adds the columns target and port to CSV, and \"target\" and \"port\"\n"
    "  to their JSON lines.\n";
const char* const kUsageManyEnd =
    "  Exit status: 0 every device answered the GET, 1 not every one, 2 a usage error,\n"
    "  3 the output could not be written.\n";

// The status text as a plain buffer; the poll's refreshes have nothing to show.
class TextStatus : public StatusTextHolder {
public:
    void ReplaceStatus(const std::string& t) override { text = t; }
    void AppendStatus(const std::string& t) override { text += t; }
    void RefreshStatus() override {}
    std::string text;
};

// Flushes standard output; a write that failed on the way is reported and
// changes the exit status, so that a script never takes lost output for
// success.
int outputError = 0;  // errno of the first flush that failed

// Keeps the errno of a write that failed while the text was buffered (the
// help is longer than the buffer), before anything else can change it.
void NoteOutputError() {
    if (ferror(stdout) != 0 && outputError == 0) outputError = errno;
}

void FlushOutput() {
    errno = 0;
    if (fflush(stdout) != 0 && outputError == 0) outputError = errno;
}

int FinishOutput(int exitCode) {
    FlushOutput();
    if (ferror(stdout) == 0) return exitCode;
    fprintf(stderr, "%s: cannot write to standard output: %s\n", kProgram,
            outputError != 0 ? strerror(outputError) : "write error");
    return kExitOutput;
}

// A usage error; what it quotes of the user's text or of a file is never
// printed raw.
int FailUsage(const std::string& message) {
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
            Escaped(message, EscapeStyle::Message).c_str(), kProgram);
    return kExitUsage;
}

// A version given by name.
struct VersionName {
    const char* name;
    int32_t value;
};
const VersionName kVersions[] = {{"1", SnmpV1}, {"2c", SnmpV2c}, {"3", SnmpV3}};

std::optional<int32_t> ParseVersion(const char* text) {
    for (const VersionName& v : kVersions)
        if (strcasecmp(text, v.name) == 0) return v.value;
    return std::nullopt;
}

// A table's names joined: "NoAuth|MD5|SHA1" or, for messages, "NoAuth, MD5 or SHA1".
std::string ProtocolNames(const SnmpProtocolTable& table, bool forMessage) {
    std::string names;
    for (const SnmpProtocol& p : table) {
        if (!names.empty()) names += !forMessage ? "|" : (&p == table.end() - 1 ? " or " : ", ");
        names += p.name;
    }
    return names;
}

// Reads a passphrase file: its whole content without its final line end
// and any empty lines after it.
bool ReadPassphraseFile(const char* path, std::string& passphrase, std::string& error) {
    FILE* in = fopen(path, "rb");
    if (in == nullptr) {
        error = std::string("cannot read the passphrase file ") + path + ": " + strerror(errno);
        return false;
    }
    std::string content(kMaxPassphraseFileSize + 1, '\0');
    content.resize(fread(&content[0], 1, content.size(), in));
    const bool failed = ferror(in) != 0;
    fclose(in);
    if (failed) {
        error = std::string("cannot read the passphrase file ") + path;
        return false;
    }
    if (content.size() > kMaxPassphraseFileSize) {
        error = std::string("the passphrase file ") + path + " is too large";
        return false;
    }
    // The final line end goes, "\n" or "\r\n", and so do the empty lines
    // an editor may leave after it; a CR alone at the very end too.
    size_t end = content.size();
    while (end > 0 && content[end - 1] == '\n') {
        --end;
        if (end > 0 && content[end - 1] == '\r') --end;
    }
    if (end == content.size() && end > 0 && content[end - 1] == '\r') --end;
    content.resize(end);
    passphrase = std::move(content);
    return true;
}

bool ResolvePassphrase(const PassphraseSource& source, const char* variable, const char* what,
                       std::string& passphrase, std::string& error) {
    if (source.text && source.file != nullptr) {
        error = std::string("give the ") + what + " passphrase only once";
        return false;
    }
    if (source.text) {
        passphrase = *source.text;
        return true;
    }
    if (source.file != nullptr) return ReadPassphraseFile(source.file, passphrase, error);
    const char* value = getenv(variable);
    passphrase = value != nullptr ? value : "";
    return true;
}

// Keeps a passphrase given as an argument out of the process list from now on.
void HideArgument(char* argument) {
    if (argument != nullptr) memset(argument, '*', strlen(argument));
}

// Text as the terminal gets it: the status text's CR LF line ends become
// LF, and every other control character (a device's text may carry any) is
// shown escaped, so that nothing printed can pass for a status line or move
// the cursor: CR as \r, the rest (C1 too, and octets that are not UTF-8) as
// \xHH.  LF and TAB stay.
std::string ShownText(const std::string& text) { return Escaped(text, EscapeStyle::Status); }

// Spellings other tools use for a protocol the tables name otherwise.
struct ProtocolSpelling {
    const char* spelling;
    const char* name;
};
const ProtocolSpelling kProtocolSpellings[] = {{"SHA-1", "SHA1"}, {"AES128", "AES"}, {"AES-128", "AES"}};

// Sets `index` to the protocol of `table` that `name` names (an -a or -x
// option); gives the usage error when there is none, else an empty text.
std::string ParseProtocol(const SnmpProtocolTable& table, const char* what, const char* name, int32_t& index) {
    const SnmpProtocol* p = table.ByName(name);
    for (const ProtocolSpelling& s : kProtocolSpellings)
        if (p == nullptr && strcasecmp(name, s.spelling) == 0) p = table.ByName(s.name);
    if (p != nullptr) {
        index = p->index;
        return "";
    }
    return std::string("unknown ") + what + " protocol '" + ShownText(name) + "' (" + ProtocolNames(table, true) +
           ")";
}

// A device's text on one line: its line feeds shown as \n too.
std::string OneLine(const std::string& text) { return Escaped(text, EscapeStyle::Message); }

std::string WithFinalLineEnd(std::string text) {
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

struct LevelName {
    const char* name;
    SecurityLevel level;
};
const LevelName kLevels[] = {{"noAuthNoPriv", SecurityLevel::NoAuthNoPriv},
                             {"authNoPriv", SecurityLevel::AuthNoPriv},
                             {"authPriv", SecurityLevel::AuthPriv}};

// A number of seconds: decimal digits with at most one '.', within
// [min, max].
bool ParseSeconds(const char* text, double min, double max, double& out) {
    size_t digits = 0, points = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '.')
            ++points;
        else if (*p >= '0' && *p <= '9')
            ++digits;
        else
            return false;
    }
    if (digits == 0 || points > 1) return false;
    const double value = strtod(text, nullptr);
    if (!std::isfinite(value) || value < min || value > max) return false;
    out = value;
    return true;
}

// A whole number without sign within [0, max].
bool ParseWholeNumber(const char* text, int max, int& out) {
    if (*text == '\0' || strlen(text) > 9) return false;
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    if (value > max) return false;
    out = static_cast<int>(value);
    return true;
}

constexpr double kMinTimeoutSeconds = 0.01;
constexpr double kMaxTimeoutSeconds = 3600;
constexpr int kMaxRetries = 100;

// What the command line asks for: a poll of one device, a sweep, or
// nothing more (help, the version, a usage error).
enum class Parsed { OneDevice, Sweep, Done, Failed };

// A count within [min, max]: decimal digits alone.
bool ParseCount(const char* value, uint32_t min, uint32_t max, uint32_t& out) {
    if (value == nullptr || *value < '0' || *value > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = strtoull(value, &end, 10);
    if (errno != 0 || *end != '\0' || n < min || n > max) return false;
    out = static_cast<uint32_t>(n);
    return true;
}

// What taking an option led to.
enum class Taken { Yes, Failed, Help, Version };

// Which runs an option applies to.  One for one device alone is refused in
// a sweep; one of the sweep's is taken, and left unused, by the poll of one
// device.
enum class Runs { Both, OneDevice, Sweep };

// Takes an option's value (null for an option without one) into the
// request; Failed with `error` for a bad value.
using TakeOption = Taken (*)(PollRequest& request, char* value, std::string& error);

Taken Failed(std::string& error, std::string message) {
    error = std::move(message);
    return Taken::Failed;
}

Taken TakeProtocol(const SnmpProtocolTable& table, const char* what, const char* value, int32_t& index,
                   std::string& error) {
    error = ParseProtocol(table, what, value, index);
    return error.empty() ? Taken::Yes : Taken::Failed;
}

Taken TakePreference(PollRequest& request, AddressPreference preference, std::string& error) {
    if (request.preferenceGiven && request.preference != preference)
        return Failed(error, "give -4 or -6, not both");
    request.preferenceGiven = true;
    request.preference = preference;
    return Taken::Yes;
}

std::string AuthProtocolNames() { return ProtocolNames(AuthProtocols(), false); }
std::string PrivProtocolNames() { return ProtocolNames(PrivProtocols(), false); }

// One option of brenvik-poll, and its lines in the help: its label ("-t
// SECONDS", made from the names below) and, in the column after it, its
// help, lines apart by '\n'; `oneHelp` among the options of one device,
// `manyHelp` among those of many, none where it is null.  The help lists
// the options in the table's order.
struct CommandOption {
    const char* name;             // the long name, or null
    char letter;                  // the short letter, or 0
    const char* value;            // what its value is called in the help; null when it takes none
    std::string (*valueNames)();  // or the names it takes, from a table
    Runs runs;
    TakeOption take;
    const char* oneHelp;
    const char* manyHelp;
    const char* label = nullptr;  // shown instead of the label made from the names
    const char* after = nullptr;  // a line of the help after its own
};

const CommandOption kOptions[] = {
    // name, letter, value, valueNames, runs, take, oneHelp, manyHelp (, label, after)
    {nullptr, '4', nullptr, nullptr, Runs::Both,
     [](PollRequest& r, char*, std::string& e) { return TakePreference(r, AddressPreference::IPv4, e); },
     "poll a host name at its first IPv4 (IPv6) address\n(default: the address the resolver orders first)",
     nullptr, "-4, -6"},
    {nullptr, '6', nullptr, nullptr, Runs::Both,
     [](PollRequest& r, char*, std::string& e) { return TakePreference(r, AddressPreference::IPv6, e); }, nullptr,
     nullptr},
    {nullptr, 'v', "1|2c|3", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string& e) {
         const std::optional<int32_t> version = ParseVersion(v);
         if (!version) return Failed(e, "unknown SNMP version '" + ShownText(v) + "' (1, 2c or 3)");
         r.settings.version = *version;
         return Taken::Yes;
     },
     "SNMP version (default 2c)", nullptr},
    {nullptr, 'c', "COMMUNITY", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string&) {
         r.settings.community = v;
         return Taken::Yes;
     },
     "community string (SNMPv1, SNMPv2c)", nullptr},
    {nullptr, 'u', "USER", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string&) {
         r.settings.userName = v;
         return Taken::Yes;
     },
     "SNMPv3 user name", nullptr},
    {nullptr, 'l', "noAuthNoPriv|authNoPriv|authPriv", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string& e) {
         for (const LevelName& l : kLevels)
             if (strcasecmp(v, l.name) == 0) {
                 r.level = l.level;
                 return Taken::Yes;
             }
         return Failed(e, "unknown security level '" + ShownText(v) + "' (noAuthNoPriv, authNoPriv or authPriv)");
     },
     "SNMPv3 security level: which of -a and -x apply\n(default: as -a and -x say)", nullptr},
    {nullptr, 'a', nullptr, AuthProtocolNames, Runs::Both,
     [](PollRequest& r, char* v, std::string& e) {
         return TakeProtocol(AuthProtocols(), "authentication", v, r.settings.authProtocol, e);
     },
     "SNMPv3 authentication protocol (default MD5;\nSHA and SHA-1 = SHA1, SHA-224 = SHA224 and so on)", nullptr},
    {nullptr, 'A', "PASSPHRASE", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string&) {
         r.authSource.text = v;
         HideArgument(v);
         return Taken::Yes;
     },
     "SNMPv3 authentication passphrase (at least 8 characters)", nullptr},
    {nullptr, 'x', nullptr, PrivProtocolNames, Runs::Both,
     [](PollRequest& r, char* v, std::string& e) {
         const Taken taken = TakeProtocol(PrivProtocols(), "privacy", v, r.settings.privProtocol, e);
         if (taken == Taken::Yes) r.privGiven = r.settings.privProtocol != PrivNoPriv;
         return taken;
     },
     "SNMPv3 privacy protocol (default DES; AES128 and\nAES-128 = AES); privacy needs authentication", nullptr},
    {nullptr, 'X', "PASSPHRASE", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string&) {
         r.privSource.text = v;
         HideArgument(v);
         return Taken::Yes;
     },
     "SNMPv3 privacy passphrase (at least 8 characters)", nullptr},
    {"auth-passphrase-file", 0, "FILE", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string&) {
         r.authSource.file = v;
         return Taken::Yes;
     },
     "read the authentication passphrase from FILE", nullptr},
    {"priv-passphrase-file", 0, "FILE", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string&) {
         r.privSource.file = v;
         return Taken::Yes;
     },
     "read the privacy passphrase from FILE", nullptr},
    {nullptr, 't', "SECONDS", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string& e) {
         if (!ParseSeconds(v, kMinTimeoutSeconds, kMaxTimeoutSeconds, r.timing.getTimeoutSeconds))
             return Failed(e, "-t needs seconds from 0.01 to 3600, not '" + ShownText(v) + "'");
         return Taken::Yes;
     },
     "time-out of the GET, per transmission (default 3)", nullptr},
    {nullptr, 'r', "RETRIES", nullptr, Runs::Both,
     [](PollRequest& r, char* v, std::string& e) {
         if (!ParseWholeNumber(v, kMaxRetries, r.timing.retries))
             return Failed(e, "-r needs a number of retries from 0 to 100, not '" + ShownText(v) + "'");
         return Taken::Yes;
     },
     "transmissions of the GET after the first (default 0)", nullptr},
    {"verbose", 0, nullptr, nullptr, Runs::Both,
     [](PollRequest& r, char*, std::string&) {
         r.output.verbose = true;
         return Taken::Yes;
     },
     "after the status, what the SNMP library said about\na failed GET and what it logged, and the response's\n"
     "attempts and time;\nafter a failed poll also \"Reason: \" and why it\nfailed, in plain words with what to check",
     nullptr},
    {"diagnose", 0, nullptr, nullptr, Runs::OneDevice,
     [](PollRequest& r, char*, std::string&) {
         r.output.diagnose = true;
         return Taken::Yes;
     },
     "after a failed poll, print the reason and run a\ndeeper diagnosis (at most 12 more requests and 15 s)\n"
     "that finds which SNMPv3 authentication or privacy\nprotocol the agent expects; it never tries other\n"
     "passphrases.  Each finding is a \"Diagnosis: \" line",
     nullptr},
    {nullptr, 'f', "FILE", nullptr, Runs::Sweep,
     [](PollRequest& r, char* v, std::string&) {
         r.targets.push_back(TargetSource{true, v});
         return Taken::Yes;
     },
     nullptr, "targets from FILE, one a line, '#' starts a comment;\n'-' reads standard input; polled where -f stands",
     nullptr, "  A device given more than once is polled once, where it first appears.\n"},
    {"exclude", 0, "LIST", nullptr, Runs::Sweep,
     [](PollRequest& r, char* v, std::string& e) {
         r.selection.excluding = true;
         return ReadExclusionList(v, r.selection.exclusions, e) ? Taken::Yes : Taken::Failed;
     },
     nullptr, "leave out the addresses, ranges and blocks of LIST\n(comma-separated; IPv6 too); may be repeated"},
    {"exclude-file", 0, "FILE", nullptr, Runs::Sweep,
     [](PollRequest& r, char* v, std::string& e) {
         r.selection.excluding = true;
         return ReadExclusionFile(v, r.selection.exclusions, e) ? Taken::Yes : Taken::Failed;
     },
     nullptr, "leave out those of FILE, one a line, '#' starts\na comment"},
    {"shard", 0, "I/N", nullptr, Runs::Sweep,
     [](PollRequest& r, char* v, std::string& e) {
         const std::string text = v;
         const size_t slash = text.find('/');
         uint32_t i = 0, n = 0;
         if (slash == std::string::npos || !ParseCount(text.substr(0, slash).c_str(), 1, kMaxTargets, i) ||
             !ParseCount(v + slash + 1, 1, kMaxTargets, n) || i > n)
             return Failed(e, "--shard needs I/N, this run's part I from 1 to N of N parts (N at most " +
                                  std::to_string(kMaxTargets) + "), not '" + OneLine(v) + "'");
         r.selection.shard = i;
         r.selection.shards = n;
         return Taken::Yes;
     },
     nullptr, "poll only the I-th of every N devices left, in\ntheir order: runs 1/N to N/N cover each once"},
    {"format", 0, "text|csv|json", nullptr, Runs::Sweep,
     [](PollRequest& r, char* v, std::string& e) {
         static const std::pair<const char*, SweepFormat> kFormats[] = {
             {"text", SweepFormat::Text}, {"csv", SweepFormat::Csv}, {"json", SweepFormat::Json}};
         for (const auto& [name, format] : kFormats)
             if (strcasecmp(v, name) == 0) {
                 r.output.format = format;
                 r.output.formatGiven = true;
                 return Taken::Yes;
             }
         return Failed(e, "unknown format '" + OneLine(v) + "' (text, csv or json)");
     },
     nullptr, "one line per device (CSV with a header row,\nJSON one object a line); default text"},
    {"concurrency", 0, "N", nullptr, Runs::Sweep,
     [](PollRequest& r, char* v, std::string& e) {
         if (!ParseCount(v, 1, 65535, r.pace.concurrency))
             return Failed(e, "--concurrency needs a number from 1 to 65535, not '" + OneLine(v) + "'");
         return Taken::Yes;
     },
     nullptr, "devices in flight at most (default 65535)"},
    {"rate", 0, "N", nullptr, Runs::Sweep,
     [](PollRequest& r, char* v, std::string& e) {
         if (!ParseCount(v, 0, 10000000, r.pace.rate))
             return Failed(e, "--rate needs packets per second from 0 (no limit) to 10000000, not '" + OneLine(v) +
                                  "'");
         return Taken::Yes;
     },
     nullptr, "packets per second at most, 0 for no limit\n(default 4000, about 3 Mbit/s)"},
    {"no-ping", 0, nullptr, nullptr, Runs::Sweep,
     [](PollRequest& r, char*, std::string&) {
         r.pace.noPing = true;
         return Taken::Yes;
     },
     nullptr, "no echoes: straight to the GET"},
    {"allow-large", 0, nullptr, nullptr, Runs::Sweep,
     [](PollRequest& r, char*, std::string&) {
         r.pace.allowLarge = true;
         return Taken::Yes;
     },
     nullptr, "poll more than a /16 in one run"},
    {"quiet", 'q', nullptr, nullptr, Runs::Sweep,
     [](PollRequest& r, char*, std::string&) {
         r.output.quiet = true;
         return Taken::Yes;
     },
     nullptr, "no progress line and no summary on standard error"},
    {"card", 0, nullptr, nullptr, Runs::Both,
     [](PollRequest& r, char*, std::string&) {
         r.output.card = true;
         return Taken::Yes;
     },
     "the GET also asks for the device card: sysObjectID,\nsysUpTime, sysContact, sysName and sysLocation; the\n"
     "card follows the status lines (name, vendor, object\nID, uptime, contact, location, and for SNMPv3 the\n"
     "engine ID taken apart, its boots and time).  Vendor\nnames come from /usr/share/wireshark/enterprises.tsv\n"
     "(or the file BRENVIK_ENTERPRISES_FILE names) when\ninstalled",
     "the device card's columns too: sysname, sysobjectid,\nvendor, uptime_s, contact, location, and for SNMPv3\n"
     "engine_id, engine_boots, engine_time, engine_shared\n(devices of the run with that engine ID) and\n"
     "engine_note; with SNMPv3 the lines come at the end"},
    {"help", 'h', nullptr, nullptr, Runs::Both, [](PollRequest&, char*, std::string&) { return Taken::Help; },
     "show this help", nullptr},
    {"version", 'V', nullptr, nullptr, Runs::Both, [](PollRequest&, char*, std::string&) { return Taken::Version; },
     "show the program's and the SNMP library's versions", nullptr},
};

// An option's getopt code: its letter, or 256 and up for a long name alone.
int OptionCode(const CommandOption& o) { return o.letter != 0 ? o.letter : 256 + static_cast<int>(&o - kOptions); }

const CommandOption* OptionOfCode(int code) {
    for (const CommandOption& o : kOptions)
        if (OptionCode(o) == code) return &o;
    return nullptr;
}

// getopt_long's table of long options, ended by a null row.
std::vector<option> LongOptions() {
    std::vector<option> options;
    for (const CommandOption& o : kOptions)
        if (o.name != nullptr)
            options.push_back({o.name, o.value != nullptr || o.valueNames != nullptr ? required_argument : no_argument,
                               nullptr, OptionCode(o)});
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// getopt_long's letters: "-" keeps the targets in their place among the
// options, ":" tells a missing value from an unknown option.
std::string ShortOptions() {
    std::string letters = "-:";
    for (const CommandOption& o : kOptions) {
        if (o.letter == 0) continue;
        letters += o.letter;
        if (o.value != nullptr || o.valueNames != nullptr) letters += ':';
    }
    return letters;
}

// The options' lines of one part of the help: the label, its help in the
// column after it (on the next line when the label reaches that far), and
// each further line of the help in that column.
void AppendOptionHelp(std::string& usage, const CommandOption& o, const char* help) {
    constexpr size_t kHelpColumn = 31;
    std::string label = o.label != nullptr ? o.label : "";
    if (o.label == nullptr) {
        if (o.letter != 0) label = std::string("-") + o.letter;
        if (o.name != nullptr) label += (label.empty() ? "--" : ", --") + std::string(o.name);
        if (o.value != nullptr) label += std::string(" ") + o.value;
        if (o.valueNames != nullptr) label += " " + o.valueNames();
    }
    std::string line = "  " + label;
    for (const char* at = help;;) {
        if (line.size() + 2 > kHelpColumn) {
            usage += line + '\n';
            line.clear();
        }
        line.resize(kHelpColumn, ' ');
        const char* end = strchr(at, '\n');
        line.append(at, end != nullptr ? end : at + strlen(at));
        if (end == nullptr) break;
        at = end + 1;
    }
    usage += line + '\n';
    if (o.after != nullptr) usage += o.after;
}

std::string Usage() {
    std::string usage = kUsageHead;
    for (const CommandOption& o : kOptions)
        if (o.oneHelp != nullptr) AppendOptionHelp(usage, o, o.oneHelp);
    usage += kUsageOneDeviceEnd;
    usage += kUsageManyHead;
    for (const CommandOption& o : kOptions)
        if (o.manyHelp != nullptr) AppendOptionHelp(usage, o, o.manyHelp);
    return usage + kUsageManyEnd;
}

// The option getopt complained about, as the user wrote it: "-c" for a
// letter, "--name" for a long option, else the argument itself (up to '=').
std::string OptionName(int code, const char* argument) {
    if (code > 0 && code < 256) return std::string("-") + static_cast<char>(code);
    if (const CommandOption* o = code != 0 ? OptionOfCode(code) : nullptr) return std::string("--") + o->name;
    std::string text = argument != nullptr ? argument : "";
    const size_t equals = text.find('=');
    if (equals != std::string::npos) text.erase(equals);
    return ShownText(text);
}

// Reads the options and the device address; prints help, the version or a
// usage error itself (then `exitCode` is set).
Parsed ParseArguments(int argc, char** argv, PollRequest& request, int& exitCode) {
    SnmpSessionSettings& settings = request.settings;
    settings.version = SnmpV2c;
    settings.authProtocol = AuthMD5;
    settings.privProtocol = PrivDES;

    const auto fail = [&exitCode](const std::string& message) {
        exitCode = FailUsage(message);
        return Parsed::Failed;
    };

    const std::vector<option> longOptions = LongOptions();
    const std::string shortOptions = ShortOptions();
    const CommandOption* oneDeviceOnly = nullptr;  // the first option given that a sweep refuses
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        if (c == 1) {  // a target, where it stands
            request.targets.push_back(TargetSource{false, optarg});
            continue;
        }
        if (c == ':') return fail("option " + OptionName(optopt, argv[optind - 1]) + " needs a value");
        const CommandOption* o = c != '?' ? OptionOfCode(c) : nullptr;
        if (o == nullptr) {
            // A long option that takes no value but was given one is known.
            if (optopt >= 256) return fail("option " + OptionName(optopt, nullptr) + " takes no value");
            return fail("unknown option " + OptionName(optopt, argv[optind - 1]));
        }
        std::string error;
        switch (o->take(request, optarg, error)) {
        case Taken::Yes: break;
        case Taken::Failed: return fail(error);
        case Taken::Help:
            errno = 0;
            fputs(Usage().c_str(), stdout);
            NoteOutputError();
            exitCode = kExitAnswered;
            return Parsed::Done;
        case Taken::Version:
            printf("%s %s (SNMP library %s)\n", kProgram, BRENVIK_VERSION, SnmpLibraryVersion());
            exitCode = kExitAnswered;
            return Parsed::Done;
        }
        if (o->runs == Runs::OneDevice && oneDeviceOnly == nullptr) oneDeviceOnly = o;
    }

    if (settings.version == SnmpV3) {
        // The level decides which protocols apply, as in Net-SNMP's tools;
        // privacy without authentication is refused rather than dropped.
        switch (request.level) {
        case SecurityLevel::AsProtocolsSay:
            if (settings.authProtocol == AuthNoAuth && request.privGiven)
                return fail("privacy needs authentication: give -a with a protocol, or -x NoPriv");
            break;
        case SecurityLevel::NoAuthNoPriv:
            settings.authProtocol = AuthNoAuth;
            settings.privProtocol = PrivNoPriv;
            break;
        case SecurityLevel::AuthNoPriv:
        case SecurityLevel::AuthPriv:
            if (settings.authProtocol == AuthNoAuth)
                return fail("-l " + std::string(request.level == SecurityLevel::AuthPriv ? "authPriv" : "authNoPriv") +
                            " needs an authentication protocol, not -a NoAuth");
            if (request.level == SecurityLevel::AuthNoPriv)
                settings.privProtocol = PrivNoPriv;
            else if (settings.privProtocol == PrivNoPriv)
                return fail("-l authPriv needs a privacy protocol, not -x NoPriv");
            break;
        }
    }

    // What follows "--" is targets only.
    for (int i = optind; i < argc; ++i) request.targets.push_back(TargetSource{false, argv[i]});
    if (WantsSweep(request)) {
        if (oneDeviceOnly != nullptr)
            return fail("--" + std::string(oneDeviceOnly->name) + " polls one device, not a sweep");
        return Parsed::Sweep;
    }
    if (request.targets.empty()) return fail("the device address is missing");
    return Parsed::OneDevice;
}

// The address check (for one device: each target of a sweep is checked as
// the sweep expands them) and the same completeness rule as the dialog's
// Submit; reads the passphrases.  False after printing a usage error.
bool CheckRequest(PollRequest& request, bool sweep, int& exitCode, PollDestination& destination,
                  std::optional<HostTarget>& host) {
    SnmpSessionSettings& settings = request.settings;
    const auto fail = [&exitCode](const std::string& message) {
        exitCode = FailUsage(message);
        return false;
    };
    if (!sweep) {
        const std::string& device = request.targets[0].text;
        HostTarget target;
        std::string error;
        switch (ReadHostTarget(device, target, error)) {
        case HostTargetKind::Malformed: return fail(error);
        case HostTargetKind::Host: {
            std::vector<HostTarget*> one{&target};
            if (!ResolveHostTargets(one, request.preference, std::chrono::seconds(kResolveSeconds), error))
                return fail(error);
            destination = PollDestination(target.address.Text(), target.port != 0 ? target.port : kSnmpPort);
            host = std::move(target);
            break;
        }
        case HostTargetKind::Plain: {
            in_addr address{};
            if (inet_pton(AF_INET, device.c_str(), &address) != 1)
                return fail("'" + ShownText(device) + "' is not a dotted IPv4 address");
            const std::string noDevice = NoDeviceReason(ntohl(address.s_addr));
            if (!noDevice.empty()) return fail(noDevice);
            destination = PollDestination(IpAddress::V4(address.s_addr).Text());
            break;
        }
        }
    }

    // The passphrases are read only where the protocols put them in use.
    if (settings.version == SnmpV3 && !settings.userName.empty() && settings.authProtocol != AuthNoAuth) {
        std::string error;
        if (!ResolvePassphrase(request.authSource, kAuthPassphraseVariable, "authentication",
                               settings.authPassphrase, error))
            return fail(error);
        if (!settings.authPassphrase.empty() && PassphraseUsable(settings.authPassphrase) &&
            settings.privProtocol != PrivNoPriv &&
            !ResolvePassphrase(request.privSource, kPrivPassphraseVariable, "privacy", settings.privPassphrase,
                               error))
            return fail(error);
    }
    const std::string shortPassphrase = " passphrase must have at least " + std::to_string(kMinPassphraseLength) +
                                        " characters";
    switch (FindSettingsProblem(settings)) {
    case SettingsProblem::None: return true;
    case SettingsProblem::NoVersion: return fail("unknown SNMP version");
    case SettingsProblem::NoCommunity: return fail("SNMPv1 and SNMPv2c need a community string (-c)");
    case SettingsProblem::NoUserName: return fail("SNMPv3 needs a user name (-u)");
    case SettingsProblem::NoAuthPassphrase:
        return fail(std::string("the authentication protocol needs a passphrase (-A, --auth-passphrase-file or ") +
                    kAuthPassphraseVariable + ")");
    // No key can be made from a shorter one.
    case SettingsProblem::AuthPassphraseTooShort: return fail("the authentication" + shortPassphrase);
    case SettingsProblem::NoPrivPassphrase:
        return fail(std::string("the privacy protocol needs a passphrase (-X, --priv-passphrase-file or ") +
                    kPrivPassphraseVariable + ")");
    case SettingsProblem::PrivPassphraseTooShort: return fail("the privacy" + shortPassphrase);
    }
    return true;
}

void PrintOutcome(const std::string& status, const PollOutcome& outcome, const PollRequest& request) {
    const std::string text = WithFinalLineEnd(ShownText(status));
    fwrite(text.data(), 1, text.size(), stdout);
    if (request.output.card && outcome.getAnswered) {
        // A device's texts are shown on their own line each, whatever they hold.
        for (const auto& [label, value] : CardLines(outcome.card, EnterpriseNames::System()))
            printf("%s: %s\n", label.c_str(), OneLine(value).c_str());
    }
    if (request.output.verbose) {
        if (!outcome.failure.empty()) printf("SNMP library: %s\n", ShownText(outcome.failure).c_str());
        // What the library logged during the poll, one line each.
        const std::string log = TakeSnmpLibraryLog();
        for (size_t at = 0; at < log.size();) {
            const size_t end = std::min(log.find('\n', at), log.size());
            if (end > at) printf("SNMP library log: %s\n", ShownText(log.substr(at, end - at)).c_str());
            at = end + 1;
        }
        if (outcome.attempts > 0)
            printf("Response: %d %s, %u ms\n", static_cast<int>(outcome.attempts),
                   outcome.attempts == 1 ? "attempt" : "attempts", static_cast<unsigned>(outcome.responseTime));
    }
    if ((request.output.verbose || request.output.diagnose) && !outcome.reason.empty())
        printf("Reason: %s\n", ShownText(outcome.reason).c_str());
    FlushOutput();  // shown before a diagnosis starts
}

}  // namespace

int main(int argc, char** argv) {
    PollRequest request;
    int exitCode = kExitUsage;
    const Parsed parsed = ParseArguments(argc, argv, request, exitCode);
    if (parsed != Parsed::OneDevice && parsed != Parsed::Sweep) return FinishOutput(exitCode);
    const bool sweep = parsed == Parsed::Sweep;
    PollDestination destination("");
    std::optional<HostTarget> host;
    if (!CheckRequest(request, sweep, exitCode, destination, host)) return exitCode;
    // OpenSSL's error texts reach only the library's log, shown with --verbose.
    StartCrypto(request.output.verbose);

    // The one stored setting, read once at start; a missing or unreadable
    // value leaves the built-in port.
    LoadSnmpProxyPort();
    if (sweep) return RunSweepCommand(request, SnmpProxyPort, kProgram);

    TextStatus status;
    PollOutcome outcome;
    CaptureSnmpLibraryLog(request.output.verbose);
    RunPoll(destination, request.settings, request.timing, request.output.card, status, outcome);
    CaptureSnmpLibraryLog(false);

    // A host target is named with the address and port polled, first.
    if (host)
        printf("Target: %s, address %s, port %u\n", ShownText(host->given).c_str(),
               ShownText(destination.address).c_str(), static_cast<unsigned>(destination.port));
    PrintOutcome(status.text, outcome, request);
    if (request.output.diagnose) {
        for (const std::string& finding : RunDiagnosis(destination.address, request.settings, outcome))
            printf("Diagnosis: %s\n", ShownText(finding).c_str());
    }
    return FinishOutput(outcome.getAnswered ? kExitAnswered : kExitNotAnswered);
}
