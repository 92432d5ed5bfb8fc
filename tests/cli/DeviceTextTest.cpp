// SPDX-License-Identifier: BSD-3-Clause
// Text from outside with control characters (C0, DEL, C1 as octets and as
// UTF-8) and octets that are not UTF-8, in every field a device and the
// enterprises file fill: sysDescr, sysName, sysContact, sysLocation, the
// vendor of sysObjectID and the SNMPv3 engine's data.  A device of our own
// (an SNMPv3 responder on 127.0.0.140) sends it; a poll of one device and a
// sweep as text, CSV and JSON print it.  No output carries a raw control
// character or an octet that is not UTF-8, JSON parses, CSV rows keep the
// header's width, and each field shows its text in the writer's escapes.
// The zone of a link-local address (an interface's name) is such text too.
#include "Ber.h"
#include "ChildProcess.h"
#include "HostileResponder.h"
#include "PollProgram.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char* const kDevice = "127.0.0.140";
const std::string kEnterprise = "99999";
const char* const kUnknownEngineIds = "1.3.6.1.6.3.15.1.1.4.0";

using Datagram = HostileResponder::Datagram;

// Where the output first holds a raw control character or an octet that is
// not UTF-8, as text for a failure message; empty when it holds none.  LF
// ends lines, and CSV's CR goes before one.
std::string RawControl(const std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(out.data());
    const size_t size = out.size();
    for (size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        size_t n = 1;
        uint32_t cp = c;
        if (c >= 0x80) {
            n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
            cp = c & (0x3f >> (n - 1));
            bool ok = c >= 0xc2 && c <= 0xf4 && i + n <= size;
            for (size_t k = 1; ok && k < n; ++k) {
                ok = (p[i + k] & 0xc0) == 0x80;
                cp = cp << 6 | (p[i + k] & 0x3f);
            }
            const uint32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
            if (!ok || cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                return "an octet that is not UTF-8 at " + std::to_string(i);
        }
        const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < size && p[i + 1] == '\n');
        if ((cp < 0x20 && !lineEnd) || (cp >= 0x7f && cp <= 0x9f))
            return "control character " + std::to_string(cp) + " at " + std::to_string(i);
        i += n;
    }
    return "";
}

// The rows of CSV (RFC 4180, CR LF line ends); false when it is not CSV.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> row(1);
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"' && row.back().empty()) {
            for (++i;; ++i) {
                if (i >= text.size()) return false;
                if (text[i] == '"' && (i + 1 >= text.size() || text[i + 1] != '"')) break;
                if (text[i] == '"') ++i;
                row.back() += text[i];
            }
            ++i;
            if (i < text.size() && text[i] != ',' && text[i] != '\r') return false;
        } else if (text[i] == ',') {
            row.emplace_back();
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            rows.push_back(row);
            row.assign(1, "");
            i += 2;
        } else if (text[i] == '"' || text[i] == '\r' || text[i] == '\n') {
            return false;
        } else {
            row.back() += text[i++];
        }
    }
    return row.size() == 1 && row[0].empty();
}

// Whether every line of the output parses as JSON (Python's parser, which
// refuses raw control characters in strings and input that is not UTF-8).
std::string JsonProblem(const std::string& out) {
    TempDir dir;
    dir.Write("out.json", out);
    const Result r = RunProgram({"/usr/bin/python3", "-c",
                                 "import json, sys\n"
                                 "lines = open(sys.argv[1], 'rb').read().split(b'\\n')\n"
                                 "assert lines[-1] == b'' and len(lines) > 1\n"
                                 "for line in lines[:-1]: json.loads(line.decode('utf-8'))\n",
                                 dir.File("out.json")});
    return r.exit == 0 ? "" : r.err;
}

// One text in every field, and how the writers spell it: as a line (the
// sweep's text lines and CSV cells), in JSON, as a line of the poll of one
// device.
struct TextCase {
    const char* name;
    std::string text;  // at most 23 octets: it goes into the engine ID too
    std::string line, json, message;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

enum class Writer { OneDevice, Text, Csv, Json };
const char* const kWriterNames[] = {"OneDevice", "Text", "Csv", "Json"};
void PrintTo(Writer w, std::ostream* os) { *os << kWriterNames[static_cast<int>(w)]; }

// The device: engine discovery answered with its engine ID (enterprise
// 8072, format text: "eng:" and the text), then the card's GET with the
// text after a label in every field.
HostileResponder::Script Device(const std::string& text) {
    const std::string engineId = std::string("\x80\x00\x1f\x88\x04", 5) + "eng:" + text;
    return [engineId, text](int, const std::string& request) {
        long version = -1, msgId = -1, requestId = 0;
        ber::MessageIds(request, version, msgId);
        ber::V3Fields f;
        f.msgId = msgId;
        f.engineId = engineId;
        f.boots = 5;
        f.time = 5000;
        if (request.find("hostile") == std::string::npos)  // the discovery's probe names no user
            return std::vector<Datagram>{{ber::V3Message(
                f, ber::ScopedPdu(engineId, ber::Pdu(ber::kReport, 0, {ber::VarBind(kUnknownEngineIds,
                                                                                  ber::Unsigned(ber::kCounter, 1))})))}};
        ber::Element pdu;
        if (ber::FindPdu(request, version, pdu)) ber::RequestIdOf(request, pdu, requestId);
        f.user = "hostile";
        const std::string card = ber::Pdu(
            ber::kResponse, requestId,
            {ber::VarBind("1.3.6.1.2.1.1.1.0", ber::Octets("descr:" + text)),
             ber::VarBind("1.3.6.1.2.1.1.2.0", ber::Oid(("1.3.6.1.4.1." + kEnterprise + ".1").c_str())),
             ber::VarBind("1.3.6.1.2.1.1.3.0", ber::Unsigned(0x43, 12345)),
             ber::VarBind("1.3.6.1.2.1.1.4.0", ber::Octets("contact:" + text)),
             ber::VarBind("1.3.6.1.2.1.1.5.0", ber::Octets("name:" + text)),
             ber::VarBind("1.3.6.1.2.1.1.6.0", ber::Octets("location:" + text))});
        return std::vector<Datagram>{{ber::V3Message(f, ber::ScopedPdu(engineId, card))}};
    };
}

class DeviceText : public ::testing::TestWithParam<std::tuple<TextCase, Writer>> {};

TEST_P(DeviceText, NoRawControlInAnyField) {
    const TextCase& c = std::get<0>(GetParam());
    const Writer writer = std::get<1>(GetParam());
    HostileResponder device;
    ASSERT_TRUE(device.Start(kDevice, 161, Device(c.text)));
    TempDir dir;
    dir.Write("enterprises.tsv", kEnterprise + "\tvendor:" + c.text + "\n");
    std::vector<std::string> args = {"--card", "-v", "3", "-u", "hostile", "-l", "noAuthNoPriv", "-t", "1"};
    if (writer != Writer::OneDevice)
        args.insert(args.end(), {"--format", writer == Writer::Text ? "text" : writer == Writer::Csv ? "csv" : "json"});
    args.push_back(kDevice);
    const Result r = RunPoll(args, {"BRENVIK_ENTERPRISES_FILE=" + dir.File("enterprises.tsv")});
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(RawControl(r.out), "") << r.out;
    EXPECT_EQ(RawControl(r.err), "") << r.err;

    // Each field in the writer's spelling.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"sysname", "name:"}, {"vendor", "vendor:"}, {"contact", "contact:"}, {"location", "location:"}};
    switch (writer) {
    case Writer::OneDevice:
        for (const std::string& line : {"Name: name:" + c.message, "Vendor: vendor:" + c.message + " (99999)",
                                        "Contact: contact:" + c.message, "Location: location:" + c.message,
                                        "Engine data: eng:" + c.message})
            EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << r.out;
        break;
    case Writer::Text: {
        std::string quoted;  // the text line's quotes
        for (char ch : c.line) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        for (const char* key : {"name", "vendor", "contact", "location"})
            EXPECT_NE(r.out.find(std::string(" ") + key + "=\"" + key + ":" + quoted + "\""), std::string::npos)
                << key << "\n" << r.out;
        break;
    }
    case Writer::Csv: {
        std::vector<std::vector<std::string>> rows;
        ASSERT_TRUE(ParseCsv(r.out, rows)) << r.out;
        ASSERT_EQ(rows.size(), 2u) << r.out;
        ASSERT_EQ(rows[1].size(), rows[0].size()) << r.out;
        for (const auto& [column, label] : fields) {
            const auto at = std::find(rows[0].begin(), rows[0].end(), column);
            ASSERT_NE(at, rows[0].end()) << column;
            EXPECT_EQ(rows[1][at - rows[0].begin()], label + c.line) << column;
        }
        break;
    }
    case Writer::Json:
        EXPECT_EQ(JsonProblem(r.out), "") << r.out;
        for (const auto& [key, label] : fields)
            EXPECT_NE(r.out.find("\"" + key + "\":\"" + label + c.json + "\""), std::string::npos)
                << key << "\n" << r.out;
        break;
    }
}

// sysDescr holds what the value text makes of it (hex where the text is
// not printable ASCII); the other fields hold the text as sent.
const TextCase kTexts[] = {
    {"TerminalSequences", "\x1b[2J\x1b]52;c;SGk=\x07", "\\x1b[2J\\x1b]52;c;SGk=\\x07",
     "\\u001b[2J\\u001b]52;c;SGk=\\u0007", "\\x1b[2J\\x1b]52;c;SGk=\\x07"},
    // Printable to the value text: sysDescr keeps them too.
    {"VerticalTabAndFormFeed", "a\x0b\x0c" "b", "a\\x0b\\x0cb", "a\\u000b\\u000cb", "a\\x0b\\x0cb"},
    {"Delete", "a\x7f" "b", "a\\x7fb", "a\\u007fb", "a\\x7fb"},
    {"C1Octets", "\x9b" "2J\x9d" "52;c;SGk=\x9c\x85", "\\x9b2J\\x9d52;c;SGk=\\x9c\\x85",
     "\\u009b2J\\u009d52;c;SGk=\\u009c\\u0085", "\\x9b2J\\x9d52;c;SGk=\\x9c\\x85"},
    {"C1Utf8", "\xc2\x9b" "2J\xc2\x9d" "52;c;SGk=\xc2\x9c\xc2\x85", "\\xc2\\x9b2J\\xc2\\x9d52;c;SGk=\\xc2\\x9c\\xc2\\x85",
     "\\u009b2J\\u009d52;c;SGk=\\u009c\\u0085", "\\xc2\\x9b2J\\xc2\\x9d52;c;SGk=\\xc2\\x9c\\xc2\\x85"},
    {"NotUtf8", "\xff\xc0\xaf\xed\xa0\x80" "ok\xe2\x82", "\\xff\\xc0\\xaf\\xed\\xa0\\x80ok\\xe2\\x82",
     "\\u00ff\\u00c0\\u00af\\u00ed\\u00a0\\u0080ok\\u00e2\\u0082", "\\xff\\xc0\\xaf\\xed\\xa0\\x80ok\\xe2\\x82"},
    // What CSV and JSON quote: a quote, a comma, a backslash.
    {"QuoteCommaBackslash", "\"=1,\\x", "\"=1,\\\\x", "\\\"=1,\\\\x", "\"=1,\\x"},
};

INSTANTIATE_TEST_SUITE_P(Fields, DeviceText,
                         ::testing::Combine(::testing::ValuesIn(kTexts),
                                            ::testing::Values(Writer::OneDevice, Writer::Text, Writer::Csv,
                                                              Writer::Json)),
                         [](const ::testing::TestParamInfo<std::tuple<TextCase, Writer>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    kWriterNames[static_cast<int>(std::get<1>(info.param))];
                         });

// The zone of a link-local address is an interface's name, which may hold
// a quote, a comma and control characters: the address and the target are
// escaped as any other text.  Nothing answers on the interface (it is not
// up); the lines are what is checked.
TEST(OutsideText, LinkLocalAddressIsEscaped) {
    const std::string zone = "z\"q,\x1b[2J\xc2\x9b";
    ASSERT_EQ(RunProgram({"/usr/sbin/ip", "tuntap", "add", "dev", zone, "mode", "tap"}).exit, 0);
    const std::string target = "fe80::1%" + zone;
    const std::string line = "fe80::1%z\"q,\\x1b[2J\\xc2\\x9b";
    for (const char* format : {"", "text", "csv", "json"}) {
        std::vector<std::string> args = {"-c", "public", "-t", "0.2", target};
        if (*format != '\0') args.insert(args.begin(), {"--no-ping", "--format", format});
        const Result r = RunPoll(args);
        EXPECT_EQ(RawControl(r.out), "") << format << "\n" << r.out;
        EXPECT_EQ(RawControl(r.err), "") << format << "\n" << r.err;
        if (std::string(format) == "csv") {
            std::vector<std::vector<std::string>> rows;
            ASSERT_TRUE(ParseCsv(r.out, rows)) << r.out;
            ASSERT_EQ(rows.size(), 2u) << r.out;
            EXPECT_EQ(rows[1].size(), rows[0].size()) << r.out;
            EXPECT_EQ(rows[1].front(), line) << r.out;        // address
            EXPECT_EQ(rows[1][rows[1].size() - 2], line) << r.out;  // target
        } else if (std::string(format) == "json") {
            EXPECT_EQ(JsonProblem(r.out), "") << r.out;
            EXPECT_EQ(r.out.rfind("{\"address\":\"fe80::1%z\\\"q,\\u001b[2J\\u009b\",\"target\":\"fe80::1%z\\\"q,"
                                  "\\u001b[2J\\u009b\",",
                                  0),
                      0u)
                << r.out;
        } else {
            EXPECT_NE(r.out.find(line), std::string::npos) << format << "\n" << r.out;
        }
    }
    RunProgram({"/usr/sbin/ip", "tuntap", "del", "dev", zone, "mode", "tap"});
}

// An option's value is echoed in its error escaped, as any other.
TEST(OutsideText, OptionErrorsEscapeTheValue) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--format", "\x1b[2J\xc2\x9b"}, {"--rate", "\x1b[2J\xc2\x9b"}, {"-v", "\x1b[2J\xc2\x9b"}}) {
        std::vector<std::string> all = args;
        all.push_back("127.0.0.1");
        const Result r = RunPoll(all);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(RawControl(r.err), "") << r.err;
        EXPECT_NE(r.err.find("'\\x1b[2J\\xc2\\x9b'"), std::string::npos) << r.err;
    }
}

}  // namespace
