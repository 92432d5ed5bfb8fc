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

const char* const kUsage =
    "usage: brenvik-poll [OPTIONS] DEVICE\n"
    "Sends up to three ICMP echoes to the device, then one SNMP GET for sysDescr.0\n"
    "(1.3.6.1.2.1.1.1.0), and prints the outcome.\n"
    "\n"
    "DEVICE is an IPv4 address (10.0.0.5), a host name, an IPv6 address (::1,\n"
    "fe80::1%%eth0), any of these with a port (10.0.0.5:1161, router1:1161,\n"
    "[2001:db8::1]:1161), or with the transport prefix udp: or udp6:\n"
    "(udp6:[::1]:161).  The port is 161 unless given.\n"
    "\n"
    "  -4, -6                       poll a host name at its first IPv4 (IPv6) address\n"
    "                               (default: the address the resolver orders first)\n"
    "  -v 1|2c|3                    SNMP version (default 2c)\n"
    "  -c COMMUNITY                 community string (SNMPv1, SNMPv2c)\n"
    "  -u USER                      SNMPv3 user name\n"
    "  -l noAuthNoPriv|authNoPriv|authPriv\n"
    "                               SNMPv3 security level: which of -a and -x apply\n"
    "                               (default: as -a and -x say)\n"
    "  -a %s\n"
    "                               SNMPv3 authentication protocol (default MD5;\n"
    "                               SHA and SHA-1 = SHA1, SHA-224 = SHA224 and so on)\n"
    "  -A PASSPHRASE                SNMPv3 authentication passphrase (at least 8 characters)\n"
    "  -x %s\n"
    "                               SNMPv3 privacy protocol (default DES; AES128 and\n"
    "                               AES-128 = AES); privacy needs authentication\n"
    "  -X PASSPHRASE                SNMPv3 privacy passphrase (at least 8 characters)\n"
    "  --auth-passphrase-file FILE  read the authentication passphrase from FILE\n"
    "  --priv-passphrase-file FILE  read the privacy passphrase from FILE\n"
    "  -t SECONDS                   time-out of the GET, per transmission (default 3)\n"
    "  -r RETRIES                   transmissions of the GET after the first (default 0)\n"
    "  --verbose                    after the status, what the SNMP library said about\n"
    "                               a failed GET and what it logged, and the response's\n"
    "                               attempts and time;\n"
    "                               after a failed poll also \"Reason: \" and why it\n"
    "                               failed, in plain words with what to check\n"
    "  --diagnose                   after a failed poll, print the reason and run a\n"
    "                               deeper diagnosis (at most 12 more requests and 15 s)\n"
    "                               that finds which SNMPv3 authentication or privacy\n"
    "                               protocol the agent expects; it never tries other\n"
    "                               passphrases.  Each finding is a \"Diagnosis: \" line\n"
    "  --card                       the GET also asks for the device card: sysObjectID,\n"
    "                               sysUpTime, sysContact, sysName and sysLocation; the\n"
    "                               card follows the status lines (name, vendor, object\n"
    "                               ID, uptime, contact, location, and for SNMPv3 the\n"
    "                               engine ID taken apart, its boots and time).  Vendor\n"
    "                               names come from /usr/share/wireshark/enterprises.tsv\n"
    "                               (or the file BRENVIK_ENTERPRISES_FILE names) when\n"
    "                               installed\n"
    "  -h, --help                   show this help\n"
    "  -V, --version                show the program's and the SNMP library's versions\n"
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

// Where a passphrase came from on the command line, if anywhere.
struct PassphraseSource {
    std::optional<std::string> text;  // -A / -X
    const char* file = nullptr;  // --auth-passphrase-file / --priv-passphrase-file
};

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

// The SNMPv3 security level -l names.
enum class SecurityLevel { AsProtocolsSay, NoAuthNoPriv, AuthNoPriv, AuthPriv };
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

// What the command line asks for.
struct Request {
    SnmpSessionSettings settings;
    SecurityLevel level = SecurityLevel::AsProtocolsSay;
    bool privGiven = false;  // -x named a privacy protocol
    PollTiming timing;
    PassphraseSource authSource;
    PassphraseSource privSource;
    bool verbose = false;
    bool diagnose = false;
    bool card = false;
    std::string device;  // as written
    bool preferenceGiven = false;
    // Several devices, a range, a block or a target file: the sweep.
    SweepCommandOptions sweep;  // the targets too, in the order given
    bool sweeping = false;
};

enum class Parsed { Poll, Done, Failed };
enum LongOnly { kAuthFile = 256, kPrivFile, kVerbose, kDiagnose, kCard };

const option kLongOptions[] = {
    {"auth-passphrase-file", required_argument, nullptr, kAuthFile},
    {"priv-passphrase-file", required_argument, nullptr, kPrivFile},
    {"verbose", no_argument, nullptr, kVerbose},
    {"diagnose", no_argument, nullptr, kDiagnose},
    {"card", no_argument, nullptr, kCard},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"format", required_argument, nullptr, kSweepFormat},
    {"concurrency", required_argument, nullptr, kSweepConcurrency},
    {"rate", required_argument, nullptr, kSweepRate},
    {"no-ping", no_argument, nullptr, kSweepNoPing},
    {"allow-large", no_argument, nullptr, kSweepAllowLarge},
    {nullptr, 0, nullptr, 0},
};

// The option getopt complained about, as the user wrote it: "-c" for a
// letter, "--name" for a long option, else the argument itself (up to '=').
std::string OptionName(int code, const char* argument) {
    if (code > 0 && code < 256) return std::string("-") + static_cast<char>(code);
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
        if (o->val == code && code != 0) return std::string("--") + o->name;
    std::string text = argument != nullptr ? argument : "";
    const size_t equals = text.find('=');
    if (equals != std::string::npos) text.erase(equals);
    return ShownText(text);
}

// Reads the options and the device address; prints help, the version or a
// usage error itself (then `exitCode` is set).
Parsed ParseArguments(int argc, char** argv, Request& request, int& exitCode) {
    SnmpSessionSettings& settings = request.settings;
    settings.version = SnmpV2c;
    settings.authProtocol = AuthMD5;
    settings.privProtocol = PrivDES;

    const auto fail = [&exitCode](const std::string& message) {
        exitCode = FailUsage(message);
        return Parsed::Failed;
    };

    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "-:hVq46v:c:u:l:a:A:x:X:t:r:f:", kLongOptions, nullptr)) != -1) {
        switch (c) {
        case 'v':
            if (auto v = ParseVersion(optarg))
                settings.version = *v;
            else
                return fail("unknown SNMP version '" + ShownText(optarg) + "' (1, 2c or 3)");
            break;
        case 'c': settings.community = optarg; break;
        case 'u': settings.userName = optarg; break;
        case 'a':
        case 'x': {
            const bool auth = c == 'a';
            const std::string error = ParseProtocol(auth ? AuthProtocols() : PrivProtocols(),
                                                    auth ? "authentication" : "privacy", optarg,
                                                    auth ? settings.authProtocol : settings.privProtocol);
            if (!error.empty()) return fail(error);
            if (!auth) request.privGiven = settings.privProtocol != PrivNoPriv;
            break;
        }
        case 'l': {
            const LevelName* found = nullptr;
            for (const LevelName& l : kLevels)
                if (strcasecmp(optarg, l.name) == 0) found = &l;
            if (found == nullptr)
                return fail("unknown security level '" + ShownText(optarg) +
                            "' (noAuthNoPriv, authNoPriv or authPriv)");
            request.level = found->level;
            break;
        }
        case 't':
            if (!ParseSeconds(optarg, kMinTimeoutSeconds, kMaxTimeoutSeconds, request.timing.getTimeoutSeconds))
                return fail("-t needs seconds from 0.01 to 3600, not '" + ShownText(optarg) + "'");
            break;
        case 'r':
            if (!ParseWholeNumber(optarg, kMaxRetries, request.timing.retries))
                return fail("-r needs a number of retries from 0 to 100, not '" + ShownText(optarg) + "'");
            break;
        case 'q': request.sweep.quiet = true; break;
        case '4':
        case '6': {
            const AddressPreference p = c == '4' ? AddressPreference::IPv4 : AddressPreference::IPv6;
            if (request.preferenceGiven && request.sweep.preference != p) return fail("give -4 or -6, not both");
            request.preferenceGiven = true;
            request.sweep.preference = p;
            break;
        }
        case 1: request.sweep.sources.push_back(TargetSource{false, optarg}); break;  // a target, where it stands
        case 'A':
            request.authSource.text = optarg;
            HideArgument(optarg);
            break;
        case 'X':
            request.privSource.text = optarg;
            HideArgument(optarg);
            break;
        case kAuthFile: request.authSource.file = optarg; break;
        case kPrivFile: request.privSource.file = optarg; break;
        case kVerbose: request.verbose = true; break;
        case kDiagnose: request.diagnose = true; break;
        case kCard: request.card = request.sweep.card = true; break;
        case kSweepFile:
        case kSweepFormat:
        case kSweepConcurrency:
        case kSweepRate:
        case kSweepNoPing:
        case kSweepAllowLarge: {
            std::string error;
            if (!ParseSweepOption(c, optarg, request.sweep, error)) return fail(error);
            break;
        }
        case 'h':
            errno = 0;
            printf(kUsage, ProtocolNames(AuthProtocols(), false).c_str(),
                   ProtocolNames(PrivProtocols(), false).c_str());
            fputs(kSweepUsage, stdout);
            NoteOutputError();
            exitCode = kExitAnswered;
            return Parsed::Done;
        case 'V':
            printf("%s %s (SNMP library %s)\n", kProgram, BRENVIK_VERSION, SnmpLibraryVersion());
            exitCode = kExitAnswered;
            return Parsed::Done;
        case ':': return fail("option " + OptionName(optopt, argv[optind - 1]) + " needs a value");
        default:
            // A long option that takes no value but was given one is known.
            if (optopt >= 256) return fail("option " + OptionName(optopt, nullptr) + " takes no value");
            return fail("unknown option " + OptionName(optopt, argv[optind - 1]));
        }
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

    request.sweep.timing = request.timing;
    // What follows "--" is targets only.
    for (int i = optind; i < argc; ++i) request.sweep.sources.push_back(TargetSource{false, argv[i]});
    request.sweeping = WantsSweep(request.sweep);
    if (request.sweeping && request.diagnose) return fail("--diagnose polls one device, not a sweep");
    if (request.sweeping) return Parsed::Poll;
    if (request.sweep.sources.empty()) return fail("the device address is missing");
    request.device = request.sweep.sources[0].text;
    return Parsed::Poll;
}

// The address check and the same completeness rule as the dialog's Submit;
// reads the passphrases.  False after printing a usage error.
bool CheckRequest(Request& request, int& exitCode, PollDestination& destination, std::optional<HostTarget>& host) {
    SnmpSessionSettings& settings = request.settings;
    const auto fail = [&exitCode](const std::string& message) {
        exitCode = FailUsage(message);
        return false;
    };
    // Each target of a sweep is checked as the sweep expands them.
    if (!request.sweeping) {
        HostTarget target;
        std::string error;
        switch (ReadHostTarget(request.device, target, error)) {
        case HostTargetKind::Malformed: return fail(error);
        case HostTargetKind::Host: {
            std::vector<HostTarget*> one{&target};
            if (!ResolveHostTargets(one, request.sweep.preference, std::chrono::seconds(kResolveSeconds), error))
                return fail(error);
            destination = PollDestination(target.address.Text(), target.port != 0 ? target.port : kSnmpPort);
            host = std::move(target);
            break;
        }
        case HostTargetKind::Plain: {
            in_addr address{};
            if (inet_pton(AF_INET, request.device.c_str(), &address) != 1)
                return fail("'" + ShownText(request.device) + "' is not a dotted IPv4 address");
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

void PrintOutcome(const std::string& status, const PollOutcome& outcome, const Request& request) {
    const std::string text = WithFinalLineEnd(ShownText(status));
    fwrite(text.data(), 1, text.size(), stdout);
    if (request.card && outcome.getAnswered) {
        // A device's texts are shown on their own line each, whatever they hold.
        for (const auto& [label, value] : CardLines(outcome.card, EnterpriseNames::System()))
            printf("%s: %s\n", label.c_str(), OneLine(value).c_str());
    }
    if (request.verbose) {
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
    if ((request.verbose || request.diagnose) && !outcome.reason.empty())
        printf("Reason: %s\n", ShownText(outcome.reason).c_str());
    FlushOutput();  // shown before a diagnosis starts
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    int exitCode = kExitUsage;
    if (ParseArguments(argc, argv, request, exitCode) != Parsed::Poll) return FinishOutput(exitCode);
    PollDestination destination("");
    std::optional<HostTarget> host;
    if (!CheckRequest(request, exitCode, destination, host)) return exitCode;
    // OpenSSL's error texts reach only the library's log, shown with --verbose.
    StartCrypto(request.verbose);

    // The one stored setting, read once at start; a missing or unreadable
    // value leaves the built-in port.
    LoadSnmpProxyPort();
    if (request.sweeping) return RunSweepCommand(request.sweep, request.settings, SnmpProxyPort, kProgram);

    TextStatus status;
    PollOutcome outcome;
    CaptureSnmpLibraryLog(request.verbose);
    RunPoll(destination, request.settings, request.timing, request.card, status, outcome);
    CaptureSnmpLibraryLog(false);

    // A host target is named with the address and port polled, first.
    if (host)
        printf("Target: %s, address %s, port %u\n", ShownText(host->given).c_str(),
               ShownText(destination.address).c_str(), static_cast<unsigned>(destination.port));
    PrintOutcome(status.text, outcome, request);
    if (request.diagnose) {
        for (const std::string& finding : RunDiagnosis(destination.address, request.settings, outcome))
            printf("Diagnosis: %s\n", ShownText(finding).c_str());
    }
    return FinishOutput(outcome.getAnswered ? kExitAnswered : kExitNotAnswered);
}
