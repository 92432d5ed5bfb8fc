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

const char* EchoWord(const DeviceOutcome& o) {
    if (!o.echoSent) return "skipped";
    return o.echoAnswered ? "yes" : "no";
}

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

bool WantsSweep(const PollRequest& request) {
    const std::vector<TargetSource>& sources = request.targets;
    if (request.output.formatGiven || request.pace.noPing || sources.size() > 1) return true;
    if (sources.size() != 1) return false;
    if (sources[0].file) return true;
    // A range or a block; a host name may hold a '-' too.
    HostTarget host;
    std::string error;
    return sources[0].text.find_first_of("-/") != std::string::npos &&
           ReadHostTarget(sources[0].text, host, error) == HostTargetKind::Plain;
}

std::string SweepHeader(SweepFormat format) {
    return format == SweepFormat::Csv ? "address,echo,get,response_ms,proxy,sysdescr,failure,reason_code\r\n" : "";
}

// A host target's text column: as given, with the address polled after it
// where that differs.
std::string HostColumn(const DeviceOutcome& o) {
    const std::string address = PolledAddressText(o);
    return o.host->given == address ? address : o.host->given + " (" + address + ")";
}

std::string SweepLine(SweepFormat format, const DeviceOutcome& o) {
    const std::string address = PolledAddressText(o);
    const std::string ms = o.getAnswered ? std::to_string(o.responseMs) : "";
    switch (format) {
    case SweepFormat::Csv:
        return CsvField(address) + "," + EchoWord(o) + "," + (o.getAnswered ? "yes" : "no") + "," + ms + "," +
               (o.proxyUsed ? "yes" : "no") + "," + CsvField(o.getAnswered ? o.value : "") + "," +
               CsvField(o.getAnswered ? "" : o.failure) + "," + CsvField(o.getAnswered ? "" : o.reasonCode) + "\r\n";
    case SweepFormat::Json: {
        std::string line = "{\"address\":" + JsonString(address) + ",";
        if (o.host)
            line += "\"target\":" + JsonString(o.host->given) + ",\"port\":" +
                    std::to_string(o.host->port != 0 ? o.host->port : 161) + ",";
        line += "\"echo\":";
        line += o.echoSent ? (o.echoAnswered ? "true" : "false") : "null";
        line += ",\"get\":";
        line += o.getAnswered ? "true" : "false";
        line += ",\"response_ms\":" + (o.getAnswered ? ms : std::string("null"));
        line += ",\"proxy\":";
        line += o.proxyUsed ? "true" : "false";
        line += ",\"sysdescr\":" + (o.getAnswered ? JsonString(o.value) : std::string("null"));
        line += ",\"failure\":" + (o.getAnswered ? std::string("null") : JsonString(o.failure));
        line += ",\"reason_code\":" + (o.getAnswered ? std::string("null") : JsonString(o.reasonCode));
        return line + "}\n";
    }
    case SweepFormat::Text:
    default: {
        // Built in place: a sweep writes one for every device.
        std::string line;
        line.reserve(48 + address.size() + (o.getAnswered ? o.value.size() : o.failure.size()));
        if (o.host)
            AppendEscaped(line, HostColumn(o), EscapeStyle::Line);
        else
            line += address;
        if (line.size() < 15) line.append(15 - line.size(), ' ');
        line += " echo=";
        line += EchoWord(o);
        line += o.getAnswered ? " get=yes" : " get=no";
        if (o.proxyUsed) line += " proxy";
        if (o.getAnswered) {
            line += ' ';
            line += ms;
            line += "ms ";
            AppendEscaped(line, o.value, EscapeStyle::Line);
        } else {
            line += " - ";
            AppendEscaped(line, o.failure, EscapeStyle::Line);
        }
        line += '\n';
        return line;
    }
    }
}

std::string SweepHeader(SweepFormat format, bool card) {
    std::string header = SweepHeader(format);
    if (card && format == SweepFormat::Csv)
        header.insert(header.size() - 2, ",sysname,sysobjectid,vendor,uptime_s,contact,location,engine_id,engine_boots,"
                                         "engine_time,engine_shared,engine_note");
    return header;
}

std::string SweepHeader(SweepFormat format, bool card, bool hostColumns) {
    std::string header = SweepHeader(format, card);
    if (hostColumns && format == SweepFormat::Csv) header.insert(header.size() - 2, ",target,port");
    return header;
}

std::string SweepLine(SweepFormat format, const DeviceOutcome& o, bool card, uint32_t engineShared,
                      bool hostColumns) {
    std::string line = SweepLine(format, o, card, engineShared);
    if (hostColumns && format == SweepFormat::Csv) {
        const std::string more = o.host ? "," + CsvField(o.host->given) + "," +
                                              std::to_string(o.host->port != 0 ? o.host->port : 161)
                                        : ",,161";
        line.insert(line.size() - 2, more);
    }
    return line;
}

std::string SweepLine(SweepFormat format, const DeviceOutcome& o, bool card, uint32_t engineShared) {
    std::string line = SweepLine(format, o);
    if (!card) return line;
    const DeviceCard& c = o.Card();
    const bool facts = o.getAnswered && c.answered;
    const std::string vendor = facts ? VendorText(c, EnterpriseNames::System()) : "";
    const std::string uptime = facts && c.uptimeKnown ? std::to_string(c.uptimeTicks / 100) : "";
    const std::string engineId = c.engineKnown ? HexText(c.engineId) : "";
    const std::string boots = c.engineKnown ? std::to_string(c.engineBoots) : "";
    const std::string time = c.engineKnown ? std::to_string(c.engineTime) : "";
    const std::string shared = c.engineKnown ? std::to_string(engineShared) : "";
    const std::string note = BootsMayNotBeKept(c) ? kBootsNotKept : "";
    const size_t end = format == SweepFormat::Csv ? line.size() - 2 : line.size() - 1;  // before the line end
    std::string more;
    switch (format) {
    case SweepFormat::Csv:
        more = "," + CsvField(facts ? c.name : "") + "," + CsvField(facts ? c.sysObjectId : "") + "," +
               CsvField(vendor) + "," + uptime + "," + CsvField(facts ? c.contact : "") + "," +
               CsvField(facts ? c.location : "") + "," + engineId + "," + boots + "," + time + "," + shared + "," +
               CsvField(note);
        break;
    case SweepFormat::Json: {
        const auto text = [facts](const std::string& t) { return facts ? JsonString(t) : std::string("null"); };
        const auto number = [](const std::string& n) { return n.empty() ? std::string("null") : n; };
        more = ",\"sysname\":" + text(c.name) + ",\"sysobjectid\":" + text(c.sysObjectId) +
               ",\"vendor\":" + (facts ? JsonString(vendor) : "null") + ",\"uptime_s\":" + number(uptime) +
               ",\"contact\":" + text(c.contact) + ",\"location\":" + text(c.location) +
               ",\"engine_id\":" + (c.engineKnown ? JsonString(engineId) : "null") +
               ",\"engine_boots\":" + number(boots) + ",\"engine_time\":" + number(time) +
               ",\"engine_shared\":" + number(shared) +
               ",\"engine_note\":" + (note.empty() ? std::string("null") : JsonString(note));
        line.insert(line.size() - 2, more);  // before "}\n"
        return line;
    }
    case SweepFormat::Text:
    default:
        const auto quoted = [](const std::string& t) {
            std::string q = "\"";
            for (char ch : Escaped(t, EscapeStyle::Line)) q += ch == '"' ? std::string("\\\"") : std::string(1, ch);
            return q + "\"";
        };
        if (facts)
            more = " name=" + quoted(c.name) + " objectid=" + quoted(c.sysObjectId) + " vendor=" + quoted(vendor) +
                   " uptime=" + quoted(c.uptimeKnown ? UptimeText(c.uptimeTicks) : "") + " contact=" +
                   quoted(c.contact) + " location=" + quoted(c.location);
        if (c.engineKnown) {
            more += " engine=" + engineId + " boots=" + boots + " time=" + time;
            if (engineShared > 1) more += " (engine ID shared by " + shared + " devices)";
            if (!note.empty()) more += " (" + note + ")";
        }
        break;
    }
    line.insert(end, more);
    return line;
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
    if (!ResolveTargets(targets, request.preference, std::chrono::seconds(kResolveSeconds), error))
        return usage(error);
    const bool hostColumns = !targets.hosts.empty();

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
