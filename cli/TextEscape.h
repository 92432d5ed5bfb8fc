// SPDX-License-Identifier: BSD-3-Clause
// The one place that decides how text brenvik-poll did not write itself (a
// device's, a file's, the user's) is printed: control characters (C0, DEL,
// and C1 whether a raw octet or its UTF-8 form) and octets that are not
// UTF-8 never reach the output as they are; every writer, text, CSV, JSON
// and the poll of one device, spells them in its own way.
#pragma once

#include <string>
#include <string_view>

enum class EscapeStyle {
    // One line that gives back the octets: '\' as \\, LF, CR and TAB as
    // \n, \r and \t, every other escaped octet as \xNN (a C1 code point as
    // its two octets, \xc2\xNN).  The sweep's text lines and CSV cells.
    Line,
    // Inside a JSON string (RFC 8259): '"' and '\' backslashed, controls as
    // \u00NN, an octet that is not UTF-8 as the code point of its value, so
    // that the line is valid UTF-8 and parses.
    Json,
    // The status text of a poll of one device, several lines: LF and TAB
    // stay, a CR before an LF is dropped (the status text's own line ends),
    // any other CR is \r, the rest \xNN; '\' stays as it is.
    Status,
    // One line of a message or of the card: as Status, with LF as \n.
    Message,
};

// Adds `text` to `out` as `style` writes it.
void AppendEscaped(std::string& out, std::string_view text, EscapeStyle style);
std::string Escaped(std::string_view text, EscapeStyle style);

// A CSV cell (RFC 4180) of such text: escaped as a line, with a leading
// apostrophe where a spreadsheet would read a formula, quoted where it
// holds a comma or a quote.
std::string CsvField(std::string_view text);

// A JSON string of such text, in its quotes.
std::string JsonString(std::string_view text);
