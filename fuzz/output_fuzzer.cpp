// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the output writers: a device's outcome whose every
// text (sysDescr, the failure, the card's fields, a host target as given)
// comes from the input, written as the sweep's text, CSV and JSON lines,
// with and without the card and the host columns, and as the poll of one
// device shows its card.  No line may carry a raw control character (C0
// but its own line end, DEL, C1 as an octet or as UTF-8) or an octet that
// is not UTF-8; a JSON line must parse (RFC 8259) and give back every text
// that was UTF-8; a CSV row must have the header's width and give back each
// text; a text line is one line.  The vendor comes from an enterprises
// table of hostile names.
//
// Input: one octet of flags, one that picks the vendor, then the texts
// separated by "<|>": sysDescr, failure, reason code, sysName, sysContact,
// sysLocation, sysObjectID, the target as given, the engine ID's octets.
#include "CardText.h"
#include "FuzzInput.h"
#include "Enterprises.h"
#include "SweepOutput.h"
#include "TextEscape.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kVendorNames[] = {
    "\x1b[2J\x1b]52;c;SGk=\x07vendor", "\xc2\x9b" "2Jvendor\xc2\x85", "\x9b" "2J raw\x9d", "bad \xff\xfe\xc0\xaf",
    "\"quote\",comma\\", "del\x7f\x0b\x0c", "=HYPERLINK(\"x\")",
};
constexpr uint32_t kFirstVendor = 70000;
std::string tablePath;

void RemoveTable() { unlink(tablePath.c_str()); }

[[noreturn]] void Fail(const char* what, const std::string& line) {
    fprintf(stderr, "%s in: ", what);
    for (unsigned char c : line) {
        if (c == '\\') fputs("\\\\", stderr);
        else fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    }
    fputc('\n', stderr);
    abort();
}

// Decodes UTF-8; false at an octet that is not UTF-8.
bool NextCodePoint(const std::string& s, size_t& i, uint32_t& cp) {
    const unsigned char c = s[i];
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    size_t n;
    uint32_t min;
    if (c >= 0xc2 && c <= 0xdf) n = 2, min = 0x80;
    else if (c >= 0xe0 && c <= 0xef) n = 3, min = 0x800;
    else if (c >= 0xf0 && c <= 0xf4) n = 4, min = 0x10000;
    else return false;
    if (i + n > s.size()) return false;
    cp = c & (0x3f >> (n - 1));
    for (size_t k = 1; k < n; ++k) {
        const unsigned char d = s[i + k];
        if ((d & 0xc0) != 0x80) return false;
        cp = cp << 6 | (d & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
    return true;
}

bool IsUtf8(const std::string& s) {
    uint32_t cp;
    for (size_t i = 0; i < s.size();)
        if (!NextCodePoint(s, i, cp)) return false;
    return true;
}

// The text is UTF-8 without a control character; `passes` names the ones
// that may stay (the poll of one device keeps TAB, and LF in its status).
void CheckClean(const std::string& text, const char* passes, const std::string& line) {
    uint32_t cp = 0;
    for (size_t i = 0; i < text.size();) {
        if (!NextCodePoint(text, i, cp)) Fail("an octet that is not UTF-8", line);
        if ((cp < 0x20 && (cp == 0 || strchr(passes, static_cast<int>(cp)) == nullptr)) || (cp >= 0x7f && cp <= 0x9f))
            Fail("a raw control character", line);
    }
}

// The octets an escaped line stands for: \\ \n \r \t \xNN.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        if (e == 'n') out += '\n';
        else if (e == 'r') out += '\r';
        else if (e == 't') out += '\t';
        else if (e == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else out += e;
    }
    return out;
}

// ---- a strict JSON reader (RFC 8259), enough for one flat object ----------

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s(text) {}

    // The object's members: strings decoded, other values as written.
    bool Object(std::map<std::string, std::optional<std::string>>& members) {
        Space();
        if (!Take('{')) return false;
        Space();
        if (Take('}')) return End();
        for (;;) {
            std::string key;
            Space();
            if (!String(key)) return false;
            Space();
            if (!Take(':')) return false;
            Space();
            std::optional<std::string> value;
            if (Peek() == '"') {
                std::string text;
                if (!String(text)) return false;
                value = text;
            } else if (!Literal()) {
                return false;
            }
            if (members.count(key) != 0) return false;  // a key twice
            members[key] = value;
            Space();
            if (Take('}')) return End();
            if (!Take(',')) return false;
        }
    }

private:
    char Peek() const { return i < s.size() ? s[i] : '\0'; }
    bool Take(char c) {
        if (Peek() != c || i >= s.size()) return false;
        ++i;
        return true;
    }
    void Space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    bool End() {
        Space();
        return i == s.size();
    }
    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    static void Put(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    bool Hex4(uint32_t& v) {
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = i < s.size() ? Hex(s[i]) : -1;
            if (h < 0) return false;
            v = v << 4 | static_cast<uint32_t>(h);
            ++i;
        }
        return true;
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (i < s.size()) {
            const unsigned char c = s[i];
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                const size_t start = i;
                uint32_t cp;
                if (!NextCodePoint(s, i, cp)) return false;
                out.append(s, start, i - start);
                continue;
            }
            ++i;
            const char e = Peek();
            ++i;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!Hex4(cp)) return false;
                if (cp >= 0xdc00 && cp <= 0xdfff) return false;
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    uint32_t low;
                    if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                Put(out, cp);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool Word(const char* w) {
        const size_t n = strlen(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    // true, false, null or a number.
    bool Literal() {
        if (Word("true") || Word("false") || Word("null")) return true;
        Take('-');
        if (Take('0')) {
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9') ++i;
        } else {
            return false;
        }
        if (Take('.')) {
            if (!(Peek() >= '0' && Peek() <= '9')) return false;
            while (Peek() >= '0' && Peek() <= '9') ++i;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++i;
            if (Peek() == '+' || Peek() == '-') ++i;
            if (!(Peek() >= '0' && Peek() <= '9')) return false;
            while (Peek() >= '0' && Peek() <= '9') ++i;
        }
        return true;
    }

    const std::string& s;
    size_t i = 0;
};

// The cells of one CSV row (RFC 4180) without its CR LF; false when it is
// not one.
bool CsvRow(const std::string& row, std::vector<std::string>& cells) {
    cells.assign(1, "");
    for (size_t i = 0; i < row.size();) {
        if (row[i] == '"' && cells.back().empty()) {
            for (++i;; ++i) {
                if (i >= row.size()) return false;
                if (row[i] == '"') {
                    if (i + 1 < row.size() && row[i + 1] == '"') ++i;
                    else break;
                }
                cells.back() += row[i];
            }
            ++i;
            if (i < row.size() && row[i] != ',') return false;
        } else if (row[i] == ',') {
            cells.emplace_back();
            ++i;
        } else if (row[i] == '"' || row[i] == '\r' || row[i] == '\n') {
            return false;
        } else {
            cells.back() += row[i++];
        }
    }
    return true;
}

// What a CSV cell gives back: the text, or the text behind the formula
// guard's apostrophe.
bool CellGivesBack(const std::string& cell, const std::string& text) {
    const std::string back = Unescape(cell);
    return back == text || back == "'" + text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char path[] = "/tmp/brenvik-output-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) abort();
    tablePath = path;
    atexit(RemoveTable);
    std::string table;
    for (size_t k = 0; k < sizeof kVendorNames / sizeof kVendorNames[0]; ++k)
        table += std::to_string(kFirstVendor + k) + "\t" + kVendorNames[k] + "\n";
    if (write(fd, table.data(), table.size()) != static_cast<ssize_t>(table.size())) abort();
    close(fd);
    setenv(kEnterprisesVariable, path, 1);
    if (EnterpriseNames::System().Empty()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const uint8_t vendor = data[1];
    std::vector<std::string> texts = fuzz::SplitMessages(data + 2, size - 2);
    texts.resize(9);

    DeviceOutcome o;
    o.address = 0x0a000005;
    o.getAnswered = flags & 1;
    o.echoSent = flags & 2;
    o.echoAnswered = o.echoSent && (flags & 4);
    o.proxyUsed = flags & 64;
    o.responseMs = 7;
    o.value = texts[0];
    o.failure = texts[1];
    o.reasonCode = texts[2];
    if (flags & 8) {
        auto host = std::make_shared<HostTarget>();
        host->given = texts[7];
        host->port = static_cast<uint16_t>(vendor) * 257;
        in6_addr v6{};
        memcpy(&v6, texts[8].data(), std::min(texts[8].size(), sizeof v6));
        host->address = texts[8].size() % 2 ? IpAddress::V6(v6) : IpAddress::V4(0x0100007f);
        o.host = host;
    }
    auto card = std::make_shared<DeviceCard>();
    card->answered = flags & 32;
    card->name = texts[3];
    card->contact = texts[4];
    card->location = texts[5];
    // Mostly an object ID under an enterprise of the hostile table.
    card->sysObjectId = vendor < 200 ? "1.3.6.1.4.1." + std::to_string(kFirstVendor + vendor % 8) + ".1" : texts[6];
    card->uptimeKnown = flags & 128;
    card->uptimeTicks = 123456;
    card->engineKnown = flags & 16;
    card->engineId.assign(texts[8].begin(), texts[8].end());
    card->engineBoots = vendor;
    card->engineTime = 99;
    o.card = card;

    const bool facts = o.getAnswered && card->answered;
    const std::string vendorText = facts ? VendorText(*card, EnterpriseNames::System()) : "";
    for (const SweepFormat format : {SweepFormat::Text, SweepFormat::Csv, SweepFormat::Json}) {
        for (const bool withCard : {false, true}) {
            for (const bool hostColumns : {false, true}) {
                const std::string line = SweepLine(format, o, withCard, 1 + (vendor & 1), hostColumns);
                const std::string ending = format == SweepFormat::Csv ? "\r\n" : "\n";
                if (line.size() < ending.size() || line.compare(line.size() - ending.size(), ending.size(), ending) != 0)
                    Fail("no line end", line);
                const std::string body = line.substr(0, line.size() - ending.size());
                CheckClean(body, "", line);
                if (format == SweepFormat::Json) {
                    std::map<std::string, std::optional<std::string>> members;
                    if (!JsonReader(body).Object(members)) Fail("JSON that does not parse", line);
                    // Every text that was UTF-8 comes back as it was.
                    const auto same = [&](const char* key, const std::string& text, bool shown) {
                        const auto it = members.find(key);
                        if (it == members.end()) Fail("a key missing", line);
                        if (shown && IsUtf8(text) && it->second != text) Fail("a text changed", line);
                    };
                    same("sysdescr", o.value, o.getAnswered);
                    same("failure", o.failure, !o.getAnswered);
                    if (o.host) same("target", o.host->given, true);
                    if (withCard) {
                        same("sysname", card->name, facts);
                        same("contact", card->contact, facts);
                        same("location", card->location, facts);
                        same("vendor", vendorText, facts);
                    }
                } else if (format == SweepFormat::Csv) {
                    std::vector<std::string> cells, header;
                    const std::string head = SweepHeader(format, withCard, hostColumns);
                    if (!CsvRow(head.substr(0, head.size() - 2), header)) Fail("a header that is not CSV", head);
                    if (!CsvRow(body, cells)) Fail("a row that is not CSV", line);
                    if (cells.size() != header.size()) Fail("a row not as wide as the header", line);
                    if (!CellGivesBack(cells[5], o.getAnswered ? o.value : "")) Fail("sysdescr changed", line);
                    if (!CellGivesBack(cells[6], o.getAnswered ? "" : o.failure)) Fail("failure changed", line);
                    if (withCard && !CellGivesBack(cells[8], facts ? card->name : "")) Fail("sysname changed", line);
                    if (withCard && !CellGivesBack(cells[10], vendorText)) Fail("vendor changed", line);
                    if (hostColumns && o.host && !CellGivesBack(cells[cells.size() - 2], o.host->given))
                        Fail("target changed", line);
                }
            }
        }
    }

    // The line escapes give back every octet.
    for (const std::string& text : texts)
        if (Unescape(Escaped(text, EscapeStyle::Line)) != text) Fail("a line escape that loses octets", text);

    // The poll of one device: its card's lines, and its status text.
    for (const auto& [label, value] : CardLines(*card, EnterpriseNames::System()))
        CheckClean(Escaped(value, EscapeStyle::Message), "\t", value);
    CheckClean(Escaped(o.value, EscapeStyle::Status), "\t\n", o.value);
    return 0;
}
