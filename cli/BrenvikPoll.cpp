// brenvik-poll: the command-line front end to the device poll.  It runs the
// same poll as the dialog's Submit and prints the final status text.
#include "RunPoll.h"
#include "SettingsStore.h"
#include "SnmpSession.h"
#include "StatusText.h"
#include "SweepOutput.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

constexpr int kExitAnswered = 0;
constexpr int kExitNotAnswered = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: brenvik-poll [OPTIONS] DEVICE-ADDRESS\n"
    "Sends up to three ICMP echoes to the device, then one SNMP GET for sysDescr.0\n"
    "(1.3.6.1.2.1.1.1.0), and prints the outcome.\n"
    "\n"
    "  -v 1|2c|3                    SNMP version (default 2c)\n"
    "  -c COMMUNITY                 community string (SNMPv1, SNMPv2c)\n"
    "  -u USER                      SNMPv3 user name\n"
    "  -a NoAuth|MD5|SHA1           SNMPv3 authentication protocol (SHA = SHA1; default MD5)\n"
    "  -A PASSPHRASE                SNMPv3 authentication passphrase\n"
    "  -x NoPriv|DES|AES|3DES|AES192|AES256\n"
    "                               SNMPv3 privacy protocol (default DES)\n"
    "  -X PASSPHRASE                SNMPv3 privacy passphrase\n"
    "  --auth-passphrase-file FILE  read the authentication passphrase from FILE\n"
    "  --priv-passphrase-file FILE  read the privacy passphrase from FILE\n"
    "  --verbose                    after the status, what the SNMP library said about\n"
    "                               a failed GET, and the response's attempts and time\n"
    "  --help                       show this help\n"
    "  --version                    show the program's and the SNMP library's versions\n"
    "\n"
    "Passphrases given with -A and -X are visible in the process list; the files\n"
    "above or the environment variables BRENVIK_AUTH_PASSPHRASE and\n"
    "BRENVIK_PRIV_PASSPHRASE keep them out of it.  A passphrase on the command line\n"
    "takes precedence over the environment.\n"
    "\n"
    "With the device address 127.0.0.1 and SNMPv1 or SNMPv2c the GET goes to the\n"
    "local SNMP proxy (port SNMPProxyPort in Harlund/Ostvale.conf below\n"
    "$XDG_CONFIG_DIRS, default 4747), and the community string has the form\n"
    "TARGET/COMMUNITY.\n"
    "\n"
    "Exit status: 0 the GET was answered, 1 it was not, 2 a usage error.\n";

// The status text as a plain buffer; the poll's refreshes have nothing to show.
class TextStatus : public StatusTextHolder {
public:
    void ReplaceStatus(const std::string& t) override { text = t; }
    void AppendStatus(const std::string& t) override { text += t; }
    void RefreshStatus() override {}
    std::string text;
};

int FailUsage(const std::string& message) {
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(), kProgram);
    return kExitUsage;
}

// A choice given by name, matched without regard to case.
struct Choice {
    const char* name;
    int32_t value;
};

std::optional<int32_t> ParseChoice(const char* text, const Choice* choices, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (strcasecmp(text, choices[i].name) == 0) return choices[i].value;
    return std::nullopt;
}

const Choice kVersions[] = {{"1", SnmpV1}, {"2c", SnmpV2c}, {"3", SnmpV3}};
const Choice kAuthProtocols[] = {{"NoAuth", 0}, {"MD5", 1}, {"SHA1", 2}, {"SHA", 2}};
const Choice kPrivProtocols[] = {{"NoPriv", 0}, {"DES", 1},    {"AES", 2},
                                 {"3DES", 3},   {"AES192", 4}, {"AES256", 5}};

// Reads a passphrase file: its whole content without one final line end.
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
    if (!content.empty() && content.back() == '\n') content.pop_back();
    if (!content.empty() && content.back() == '\r') content.pop_back();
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

std::string WithUnixLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    if (out.empty() || out.back() != '\n') out += '\n';
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    enum LongOnly { kAuthFile = 256, kPrivFile, kVerbose, kHelp, kVersion };
    const option longOptions[] = {
        {"auth-passphrase-file", required_argument, nullptr, kAuthFile},
        {"priv-passphrase-file", required_argument, nullptr, kPrivFile},
        {"verbose", no_argument, nullptr, kVerbose},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {"format", required_argument, nullptr, kSweepFormat},
        {"concurrency", required_argument, nullptr, kSweepConcurrency},
        {"rate", required_argument, nullptr, kSweepRate},
        {"no-ping", no_argument, nullptr, kSweepNoPing},
        {"allow-large", no_argument, nullptr, kSweepAllowLarge},
        {nullptr, 0, nullptr, 0},
    };

    SnmpSessionSettings settings;
    settings.version = SnmpV2c;
    settings.authProtocol = 1;  // MD5
    settings.privProtocol = 1;  // DES
    PassphraseSource authSource;
    PassphraseSource privSource;
    bool verbose = false;
    SweepCommandOptions sweep;
    std::string sweepError;

    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":v:c:u:a:A:x:X:f:", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'v':
            if (auto v = ParseChoice(optarg, kVersions, std::size(kVersions)))
                settings.version = *v;
            else
                return FailUsage(std::string("unknown SNMP version '") + optarg + "' (1, 2c or 3)");
            break;
        case 'c': settings.community = optarg; break;
        case 'u': settings.userName = optarg; break;
        case 'a':
            if (auto v = ParseChoice(optarg, kAuthProtocols, std::size(kAuthProtocols)))
                settings.authProtocol = *v;
            else
                return FailUsage(std::string("unknown authentication protocol '") + optarg +
                                 "' (NoAuth, MD5 or SHA1)");
            break;
        case 'x':
            if (auto v = ParseChoice(optarg, kPrivProtocols, std::size(kPrivProtocols)))
                settings.privProtocol = *v;
            else
                return FailUsage(std::string("unknown privacy protocol '") + optarg +
                                 "' (NoPriv, DES, AES, 3DES, AES192 or AES256)");
            break;
        case 'A':
            authSource.text = optarg;
            HideArgument(optarg);
            break;
        case 'X':
            privSource.text = optarg;
            HideArgument(optarg);
            break;
        case kAuthFile: authSource.file = optarg; break;
        case kPrivFile: privSource.file = optarg; break;
        case kVerbose: verbose = true; break;
        case kSweepFile:
        case kSweepFormat:
        case kSweepConcurrency:
        case kSweepRate:
        case kSweepNoPing:
        case kSweepAllowLarge:
            if (!ParseSweepOption(c, optarg, sweep, sweepError)) return FailUsage(sweepError);
            break;
        case kHelp:
            fputs(kUsage, stdout);
            fputs(kSweepUsage, stdout);
            return kExitAnswered;
        case kVersion:
            printf("%s %s (SNMP library %s)\n", kProgram, BRENVIK_VERSION, SnmpLibraryVersion());
            return kExitAnswered;
        case ':':
            if (optopt != 0)
                return FailUsage(std::string("option -") + static_cast<char>(optopt) + " needs a value");
            return FailUsage(std::string("option ") + argv[optind - 1] + " needs a value");
        default:
            if (optopt != 0) return FailUsage(std::string("unknown option -") + static_cast<char>(optopt));
            return FailUsage(std::string("unknown option ") + argv[optind - 1]);
        }
    }

    // Several devices, a range, a block or a target file: the sweep.
    const std::vector<std::string> targets(argv + optind, argv + argc);
    const bool sweeping = WantsSweep(sweep, targets);
    if (optind >= argc && !sweeping) return FailUsage("the device address is missing");
    in_addr address{};
    if (!sweeping && inet_pton(AF_INET, argv[optind], &address) != 1)
        return FailUsage(std::string("'") + argv[optind] + "' is not a dotted IPv4 address");
    const uint32_t value = ntohl(address.s_addr);
    if (!sweeping && value == 0) return FailUsage("the device address must not be 0.0.0.0");

    // The same completeness rule as the dialog's Submit.
    std::string error;
    if (settings.version == SnmpV3) {
        if (settings.userName.empty()) return FailUsage("SNMPv3 needs a user name (-u)");
        if (settings.authProtocol != 0) {
            if (!ResolvePassphrase(authSource, kAuthPassphraseVariable, "authentication", settings.authPassphrase,
                                   error))
                return FailUsage(error);
            if (settings.authPassphrase.empty())
                return FailUsage(std::string("the authentication protocol needs a passphrase (-A, "
                                             "--auth-passphrase-file or ") +
                                 kAuthPassphraseVariable + ")");
            if (settings.privProtocol != 0) {
                if (!ResolvePassphrase(privSource, kPrivPassphraseVariable, "privacy", settings.privPassphrase,
                                       error))
                    return FailUsage(error);
                if (settings.privPassphrase.empty())
                    return FailUsage(std::string("the privacy protocol needs a passphrase (-X, "
                                                 "--priv-passphrase-file or ") +
                                     kPrivPassphraseVariable + ")");
            }
        }
    } else if (settings.community.empty()) {
        return FailUsage("SNMPv1 and SNMPv2c need a community string (-c)");
    }

    // The one stored setting, read once at start; a missing or unreadable
    // value leaves the built-in port.
    ReadRegistryDword("Software\\Harlund\\Ostvale", "SNMPProxyPort", SnmpProxyPort);
    if (sweeping) return RunSweepCommand(targets, sweep, settings, SnmpProxyPort, kProgram);

    char deviceAddress[16];
    snprintf(deviceAddress, sizeof deviceAddress, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xff,
             (value >> 8) & 0xff, value & 0xff);

    TextStatus status;
    PollOutcome outcome;
    RunPoll(deviceAddress, settings, status, outcome);

    const std::string text = WithUnixLineEnds(status.text);
    fwrite(text.data(), 1, text.size(), stdout);
    if (verbose) {
        if (!outcome.failure.empty()) printf("SNMP library: %s\n", outcome.failure.c_str());
        if (outcome.attempts > 0)
            printf("Response: %d %s, %u ms\n", static_cast<int>(outcome.attempts),
                   outcome.attempts == 1 ? "attempt" : "attempts", static_cast<unsigned>(outcome.responseTime));
    }
    fflush(stdout);
    return outcome.getAnswered ? kExitAnswered : kExitNotAnswered;
}
