// SPDX-License-Identifier: BSD-3-Clause
#include "TextEscape.h"

#include <cctype>
#include <cstdint>

namespace {

const char kHex[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence of a code point from U+0080 at
// `p`, and that code point; 0 when there is none (a stray continuation
// octet, an overlong form, a surrogate, past U+10FFFF, cut short).
size_t Utf8Sequence(const unsigned char* p, size_t left, uint32_t& codePoint) {
    const unsigned char c = p[0];
    size_t n;
    uint32_t min;
    if (c >= 0xc2 && c <= 0xdf) n = 2, min = 0x80;
    else if (c >= 0xe0 && c <= 0xef) n = 3, min = 0x800;
    else if (c >= 0xf0 && c <= 0xf4) n = 4, min = 0x10000;
    else return 0;
    if (left < n) return 0;
    uint32_t cp = c & (0x3f >> (n - 1));
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xc0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    codePoint = cp;
    return n;
}

// \xNN, or \u00NN in JSON.
void AppendCode(std::string& out, uint32_t value, bool json) {
    out += json ? "\\u00" : "\\x";
    out += kHex[(value >> 4) & 15];
    out += kHex[value & 15];
}

// A decimal number as a spreadsheet reads one: sign, digits, one point,
// an exponent.
bool IsNumber(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < n && isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == n;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, EscapeStyle style) {
    const bool json = style == EscapeStyle::Json;
    const bool ownBackslash = style == EscapeStyle::Line || json;  // '\' itself escaped
    const bool keepTab = style == EscapeStyle::Status || style == EscapeStyle::Message;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t start = 0;  // the first octet not yet added
    for (size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7f && c != '\\' && (c != '"' || !json)) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            uint32_t codePoint = 0;
            const size_t n = Utf8Sequence(p + i, size - i, codePoint);
            if (n != 0 && codePoint >= 0xa0) {
                i += n;
                continue;
            }
            out.append(text, start, i - start);
            if (n == 0) {
                AppendCode(out, c, json);  // not UTF-8
                ++i;
            } else if (json) {
                AppendCode(out, codePoint, true);  // C1
                i += n;
            } else {
                AppendCode(out, p[i], false);
                AppendCode(out, p[i + 1], false);
                i += n;
            }
            start = i;
            continue;
        }
        out.append(text, start, i - start);
        start = ++i;
        switch (c) {
        case '\\': out += ownBackslash ? "\\\\" : "\\"; break;
        case '"': out += "\\\""; break;  // JSON only
        case '\n':
            if (json) AppendCode(out, c, true);
            else out += style == EscapeStyle::Status ? "\n" : "\\n";
            break;
        case '\r':
            if (json) AppendCode(out, c, true);
            else if (style != EscapeStyle::Status || i >= size || p[i] != '\n') out += "\\r";
            break;
        case '\t':
            if (json) AppendCode(out, c, true);
            else out += keepTab ? "\t" : "\\t";
            break;
        default: AppendCode(out, c, json);  // the other C0 controls and DEL
        }
    }
    out.append(text, start, std::string_view::npos);
}

std::string Escaped(std::string_view text, EscapeStyle style) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, style);
    return out;
}

// Quoted when it holds a comma or a quote (its line ends are escaped),
// quotes doubled.  A cell that a spreadsheet would take for a formula (it
// starts with '=', '+', '-' or '@' and is no number) gets a leading
// apostrophe, as OWASP advises for CSV injection; a tab or a carriage
// return, the other two it names, never leads an escaped cell.
std::string CsvField(std::string_view text) {
    std::string cell = Escaped(text, EscapeStyle::Line);
    if (!cell.empty() && std::string_view("=+-@").find(cell[0]) != std::string_view::npos && !IsNumber(cell))
        cell.insert(0, 1, '\'');
    if (cell.find_first_of(",\"") == std::string::npos) return cell;
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    AppendEscaped(out, text, EscapeStyle::Json);
    return out + "\"";
}
