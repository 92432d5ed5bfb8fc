// SPDX-License-Identifier: BSD-3-Clause
#include "SweepOutput.h"

#include "CardText.h"
#include "Enterprises.h"
#include "ExitCodes.h"
#include "Targets.h"
#include "TextEscape.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The devices of a run by what answered them.
class SweepSummary {
public:
    void Count(const DeviceOutcome& o) {
        ++devices;
        if (o.getAnswered)
            ++answered;
        else if (o.echoAnswered)
            ++echoOnly;
        else
            ++silent;
    }
    bool AllAnswered() const { return answered == devices; }
    std::string Text() const {
        return std::to_string(devices) + (devices == 1 ? " device: " : " devices: ") + std::to_string(answered) +
               " answered, " + std::to_string(echoOnly) + " echo only, " + std::to_string(silent) + " silent";
    }

private:
    size_t devices = 0, answered = 0, echoOnly = 0, silent = 0;
};

// A progress line on standard error, when that is a terminal and it is
// not asked to be quiet.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet) : shown(!quiet && isatty(STDERR_FILENO) == 1) {}
    void Update(size_t done, size_t total) {
        if (!shown) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total && now - last < std::chrono::milliseconds(100)) return;
        last = now;
        fprintf(stderr, "\r%zu/%zu devices done", done, total);
        fflush(stderr);
        dirty = true;
    }
    void Clear() {
        if (shown && dirty) fputs("\r\033[K", stderr);
        dirty = false;
    }

private:
    bool shown;
    bool dirty = false;
    std::chrono::steady_clock::time_point last{};
};

}  // namespace

namespace {

const char* EchoWord(const DeviceOutcome& o) {
    if (!o.echoSent) return "skipped";
    return o.echoAnswered ? "yes" : "no";
}

// One device's line as the fields see it.
struct LineSubject {
    const DeviceOutcome& o;
    const DeviceCard& card;
    bool facts;             // the card's texts are the device's (it answered the card)
    uint32_t engineShared;  // devices of the run with its engine ID
    const std::string& address;
};

// A field's value before a writer spells it: CSV writes null as the
// field's own word (mostly empty), a flag as yes or no; JSON as null, true
// or false.  Text is escaped by the writer.
struct FieldValue {
    enum Kind { Null, Flag, Number, Text } kind = Null;
    bool yes = false;
    std::string text;  // a number's digits, or the text
};
FieldValue NullValue() { return {}; }
FieldValue FlagValue(bool yes) { return {FieldValue::Flag, yes, {}}; }
template <typename N>
FieldValue NumberValue(N n) { return {FieldValue::Number, false, std::to_string(n)}; }
FieldValue TextValue(std::string text) { return {FieldValue::Text, false, std::move(text)}; }
FieldValue TextWhen(bool known, const std::string& text) { return known ? TextValue(text) : NullValue(); }

// Which fields a line holds: those of every device, the device card's
// (with --card), those of a host target (a run with host targets).
enum class FieldSet { Device, Card, Host };

// One field of a device's line: its name (the CSV column, the JSON key),
// its set, its value, and its part of a text line (none where the text
// line leaves it out or another field writes it).
struct OutputField {
    const char* name;
    FieldSet set;
    FieldValue (*value)(const LineSubject&);
    void (*text)(std::string& line, const LineSubject&);
    const char* csvNull;  // how CSV writes a null value
};

std::string Quoted(const std::string& t) {
    std::string q = "\"";
    for (char ch : Escaped(t, EscapeStyle::Line)) q += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    return q + "\"";
}

// A card text in a text line, name="value", when the card's texts are the device's.
template <const char* Label, std::string DeviceCard::*Member>
void CardTextPart(std::string& line, const LineSubject& s) {
    if (s.facts) line += std::string(" ") + Label + "=" + Quoted(s.card.*Member);
}
constexpr char kNameLabel[] = "name", kObjectIdLabel[] = "objectid", kContactLabel[] = "contact",
               kLocationLabel[] = "location";

std::string Vendor(const LineSubject& s) { return s.facts ? VendorText(s.card, EnterpriseNames::System()) : ""; }
std::string Note(const LineSubject& s) { return BootsMayNotBeKept(s.card) ? kBootsNotKept : ""; }
uint32_t Port(const DeviceOutcome& o) { return o.host && o.host->port != 0 ? o.host->port : kSnmpPort; }

// A host target's text column: as given, with the address polled after it
// where that differs.
std::string HostColumn(const DeviceOutcome& o, const std::string& address) {
    return o.host->given == address ? address : o.host->given + " (" + address + ")";
}

// The fields in the order of a JSON line.  CSV has the same order except
// that the host columns come last, so that a run without host targets has
// the first columns of one with them.
const OutputField kFields[] = {
    {"address", FieldSet::Device, [](const LineSubject& s) { return TextValue(s.address); },
     [](std::string& line, const LineSubject& s) {
         if (s.o.host)
             AppendEscaped(line, HostColumn(s.o, s.address), EscapeStyle::Line);
         else
             line += s.address;
         if (line.size() < 15) line.append(15 - line.size(), ' ');
     },
     ""},
    {"target", FieldSet::Host, [](const LineSubject& s) { return s.o.host ? TextValue(s.o.host->given) : NullValue(); },
     nullptr, ""},
    {"port", FieldSet::Host, [](const LineSubject& s) { return NumberValue(Port(s.o)); }, nullptr, ""},
    {"echo", FieldSet::Device, [](const LineSubject& s) { return s.o.echoSent ? FlagValue(s.o.echoAnswered) : NullValue(); },
     [](std::string& line, const LineSubject& s) {
         line += " echo=";
         line += EchoWord(s.o);
     },
     "skipped"},
    {"get", FieldSet::Device, [](const LineSubject& s) { return FlagValue(s.o.getAnswered); },
     [](std::string& line, const LineSubject& s) { line += s.o.getAnswered ? " get=yes" : " get=no"; }, ""},
    // The text line writes the response time with the value.
    {"response_ms", FieldSet::Device,
     [](const LineSubject& s) { return s.o.getAnswered ? NumberValue(s.o.responseMs) : NullValue(); }, nullptr, ""},
    {"proxy", FieldSet::Device, [](const LineSubject& s) { return FlagValue(s.o.proxyUsed); },
     [](std::string& line, const LineSubject& s) {
         if (s.o.proxyUsed) line += " proxy";
     },
     ""},
    {"sysdescr", FieldSet::Device, [](const LineSubject& s) { return TextWhen(s.o.getAnswered, s.o.value); },
     [](std::string& line, const LineSubject& s) {
         if (!s.o.getAnswered) return;
         line += ' ';
         line += std::to_string(s.o.responseMs);
         line += "ms ";
         AppendEscaped(line, s.o.value, EscapeStyle::Line);
     },
     ""},
    {"failure", FieldSet::Device, [](const LineSubject& s) { return TextWhen(!s.o.getAnswered, s.o.failure); },
     [](std::string& line, const LineSubject& s) {
         if (s.o.getAnswered) return;
         line += " - ";
         AppendEscaped(line, s.o.failure, EscapeStyle::Line);
     },
     ""},
    {"reason_code", FieldSet::Device, [](const LineSubject& s) { return TextWhen(!s.o.getAnswered, s.o.reasonCode); },
     nullptr, ""},
    {"sysname", FieldSet::Card, [](const LineSubject& s) { return TextWhen(s.facts, s.card.name); },
     CardTextPart<kNameLabel, &DeviceCard::name>, ""},
    {"sysobjectid", FieldSet::Card, [](const LineSubject& s) { return TextWhen(s.facts, s.card.sysObjectId); },
     CardTextPart<kObjectIdLabel, &DeviceCard::sysObjectId>, ""},
    {"vendor", FieldSet::Card, [](const LineSubject& s) { return TextWhen(s.facts, Vendor(s)); },
     [](std::string& line, const LineSubject& s) {
         if (s.facts) line += " vendor=" + Quoted(Vendor(s));
     },
     ""},
    {"uptime_s", FieldSet::Card,
     [](const LineSubject& s) {
         return s.facts && s.card.uptimeKnown ? NumberValue(s.card.uptimeTicks / 100) : NullValue();
     },
     [](std::string& line, const LineSubject& s) {
         if (s.facts) line += " uptime=" + Quoted(s.card.uptimeKnown ? UptimeText(s.card.uptimeTicks) : "");
     },
     ""},
    {"contact", FieldSet::Card, [](const LineSubject& s) { return TextWhen(s.facts, s.card.contact); },
     CardTextPart<kContactLabel, &DeviceCard::contact>, ""},
    {"location", FieldSet::Card, [](const LineSubject& s) { return TextWhen(s.facts, s.card.location); },
     CardTextPart<kLocationLabel, &DeviceCard::location>, ""},
    {"engine_id", FieldSet::Card,
     [](const LineSubject& s) { return s.card.engineKnown ? TextValue(HexText(s.card.engineId)) : NullValue(); },
     [](std::string& line, const LineSubject& s) {
         if (s.card.engineKnown) line += " engine=" + HexText(s.card.engineId);
     },
     ""},
    {"engine_boots", FieldSet::Card,
     [](const LineSubject& s) { return s.card.engineKnown ? NumberValue(s.card.engineBoots) : NullValue(); },
     [](std::string& line, const LineSubject& s) {
         if (s.card.engineKnown) line += " boots=" + std::to_string(s.card.engineBoots);
     },
     ""},
    {"engine_time", FieldSet::Card,
     [](const LineSubject& s) { return s.card.engineKnown ? NumberValue(s.card.engineTime) : NullValue(); },
     [](std::string& line, const LineSubject& s) {
         if (s.card.engineKnown) line += " time=" + std::to_string(s.card.engineTime);
     },
     ""},
    {"engine_shared", FieldSet::Card,
     [](const LineSubject& s) { return s.card.engineKnown ? NumberValue(s.engineShared) : NullValue(); },
     [](std::string& line, const LineSubject& s) {
         if (s.card.engineKnown && s.engineShared > 1)
             line += " (engine ID shared by " + std::to_string(s.engineShared) + " devices)";
     },
     ""},
    {"engine_note", FieldSet::Card, [](const LineSubject& s) { return TextWhen(!Note(s).empty(), Note(s)); },
     [](std::string& line, const LineSubject& s) {
         if (s.card.engineKnown && !Note(s).empty()) line += " (" + Note(s) + ")";
     },
     ""},
};

// Which sets a line of a run holds.
struct LineSets {
    bool card;
    bool hostColumns;  // CSV: the run has host targets
};

// The fields CSV writes, in its order.
template <typename Visit>
void ForEachCsvField(const LineSets& sets, Visit visit) {
    for (const FieldSet set : {FieldSet::Device, FieldSet::Card, FieldSet::Host}) {
        if ((set == FieldSet::Card && !sets.card) || (set == FieldSet::Host && !sets.hostColumns)) continue;
        for (const OutputField& f : kFields)
            if (f.set == set) visit(f);
    }
}

void AppendCsv(std::string& line, const OutputField& f, const FieldValue& v) {
    switch (v.kind) {
    case FieldValue::Null: line += f.csvNull; break;
    case FieldValue::Flag: line += v.yes ? "yes" : "no"; break;
    case FieldValue::Number: line += v.text; break;
    case FieldValue::Text: line += CsvField(v.text); break;
    }
}

void AppendJson(std::string& line, const FieldValue& v) {
    switch (v.kind) {
    case FieldValue::Null: line += "null"; break;
    case FieldValue::Flag: line += v.yes ? "true" : "false"; break;
    case FieldValue::Number: line += v.text; break;
    case FieldValue::Text:
        line += '"';
        AppendEscaped(line, v.text, EscapeStyle::Json);
        line += '"';
        break;
    }
}

std::string WriteLine(SweepFormat format, const LineSubject& s, const LineSets& sets) {
    std::string line;
    switch (format) {
    case SweepFormat::Csv: {
        bool first = true;
        ForEachCsvField(sets, [&](const OutputField& f) {
            if (!first) line += ',';
            first = false;
            AppendCsv(line, f, f.value(s));
        });
        return line + "\r\n";
    }
    case SweepFormat::Json:
        // A device's host fields when it is a host target.
        line += '{';
        for (const OutputField& f : kFields) {
            if ((f.set == FieldSet::Card && !sets.card) || (f.set == FieldSet::Host && !s.o.host)) continue;
            if (line.size() > 1) line += ',';
            line += '"';
            line += f.name;
            line += "\":";
            AppendJson(line, f.value(s));
        }
        return line + "}\n";
    case SweepFormat::Text:
    default:
        // Built in place: a sweep writes one for every device.
        line.reserve(64 + s.address.size() + (s.o.getAnswered ? s.o.value.size() : s.o.failure.size()));
        for (const OutputField& f : kFields)
            if (f.text != nullptr && (f.set != FieldSet::Card || sets.card)) f.text(line, s);
        return line + '\n';
    }
}

}  // namespace

bool WantsSweep(const PollRequest& request) {
    const std::vector<TargetSource>& sources = request.targets;
    if (request.output.formatGiven || request.pace.noPing || sources.size() > 1) return true;
    if (request.selection.excluding || request.selection.shards != 0) return true;
    if (sources.size() != 1) return false;
    if (sources[0].file) return true;
    // A range or a block; a host name may hold a '-' too.
    HostTarget host;
    std::string error;
    return sources[0].text.find_first_of("-/") != std::string::npos &&
           ReadHostTarget(sources[0].text, host, error) == HostTargetKind::Plain;
}

std::string SweepHeader(SweepFormat format, bool card, bool hostColumns) {
    if (format != SweepFormat::Csv) return "";
    std::string header;
    ForEachCsvField(LineSets{card, hostColumns}, [&header](const OutputField& f) {
        if (!header.empty()) header += ',';
        header += f.name;
    });
    return header + "\r\n";
}

std::string SweepLine(SweepFormat format, const DeviceOutcome& o, bool card, uint32_t engineShared,
                      bool hostColumns) {
    const DeviceCard& c = o.Card();
    const std::string address = PolledAddressText(o);
    return WriteLine(format, LineSubject{o, c, o.getAnswered && c.answered, engineShared, address},
                     LineSets{card, hostColumns});
}

int RunSweepCommand(const PollRequest& request, uint32_t proxyPort, const char* program) {
    const SnmpSessionSettings& settings = request.settings;
    const OutputOptions& output = request.output;
    auto usage = [program](const std::string& message) {
        fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
                Escaped(message, EscapeStyle::Message).c_str(), program);
        return kExitUsage;
    };

    // Every target is read and checked before anything is sent.
    TargetOptions targetOptions;
    targetOptions.allowLarge = request.pace.allowLarge;
    TargetList targets;
    std::string error;
    if (!ExpandTargets(request.targets, targetOptions, targets, error)) return usage(error);
    if (targets.empty()) return usage("no targets");
    // Every part of a split run has the same columns, whichever devices
    // it gets.
    const bool hostColumns = !targets.hosts.empty();
    // Exclusions first, then the split, both by what the command line
    // says: the parts are the same on every machine whatever the names
    // resolve to there.  Each part resolves only its own names, and leaves
    // out a name whose address is excluded.
    const TargetSelection& selection = request.selection;
    LeaveOutExcluded(targets, selection.exclusions);
    KeepShard(targets, selection.shard, selection.shards);
    if (!ResolveTargets(targets, request.preference, std::chrono::seconds(kResolveSeconds), error))
        return usage(error);
    LeaveOutExcluded(targets, selection.exclusions);
    if (targets.empty()) {
        // Everything was left out: nothing is sent, and nothing failed.
        if (!output.quiet) fprintf(stderr, "%s: %s\n", program, SweepSummary().Text().c_str());
        return kExitAnswered;
    }

    SweepOptions sweep;
    sweep.rate = request.pace.rate;
    sweep.noPing = request.pace.noPing;
    sweep.proxyPort = proxyPort;
    sweep.getTimeoutSeconds = request.timing.getTimeoutSeconds;
    sweep.retries = request.timing.retries;
    sweep.concurrency = request.pace.concurrency;
    sweep.card = output.card;
    // How many devices share an engine ID is known only at the end: the
    // lines of an SNMPv3 run with the card wait for it.
    const bool holdLines = output.card && settings.version == SnmpV3;
    std::vector<DeviceOutcome> held;

    // A line that cannot be written ends the run: nobody would see the rest.
    bool outputFailed = false;
    int outputError = 0;
    sweep.stop = &outputFailed;
    const auto checkOutput = [&](bool written) {
        if (written && ferror(stdout) == 0) return;
        if (!outputFailed) outputError = errno;
        outputFailed = true;
    };

    ProgressLine progressLine(output.quiet);
    SweepSummary summary;
    bool first = true;
    const bool ok = RunSweep(
        targets, settings, sweep,
        [&](size_t, const DeviceOutcome& o) {
            summary.Count(o);
            if (holdLines) {
                held.push_back(o);
                return;
            }
            std::string line = SweepLine(output.format, o, output.card, o.Card().engineKnown ? 1 : 0, hostColumns);
            if (first) line = SweepHeader(output.format, output.card, hostColumns) + line;  // once the run has started
            first = false;
            progressLine.Clear();
            if (!outputFailed) checkOutput(fwrite(line.data(), 1, line.size(), stdout) == line.size());
        },
        [&](size_t done, size_t total) { progressLine.Update(done, total); }, error);
    progressLine.Clear();
    if (holdLines && !held.empty()) {
        std::map<std::vector<uint8_t>, uint32_t> sharing;
        for (const DeviceOutcome& o : held)
            if (o.Card().engineKnown) ++sharing[o.Card().engineId];
        std::string text = SweepHeader(output.format, true, hostColumns);
        for (const DeviceOutcome& o : held) {
            text += SweepLine(output.format, o, true, o.Card().engineKnown ? sharing[o.Card().engineId] : 0, hostColumns);
            if (text.size() >= 65536 && !outputFailed) {
                checkOutput(fwrite(text.data(), 1, text.size(), stdout) == text.size());
                text.clear();
            }
        }
        if (!outputFailed) checkOutput(fwrite(text.data(), 1, text.size(), stdout) == text.size());
    }
    if (!outputFailed) checkOutput(fflush(stdout) == 0);
    if (!ok) return usage(error);
    if (outputFailed) {
        fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                outputError != 0 ? strerror(outputError) : "write error");
        return kExitOutput;
    }
    if (!output.quiet) fprintf(stderr, "%s: %s\n", program, summary.Text().c_str());
    return summary.AllAnswered() ? kExitAnswered : kExitNotAnswered;
}
