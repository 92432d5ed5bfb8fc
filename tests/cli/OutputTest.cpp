// SPDX-License-Identifier: BSD-3-Clause
// The sweep's lines as CSV and JSON: cells a spreadsheet would run as a
// formula are neutralised, numbers stay numbers, and a failure carries its
// reason code.  Text from outside in each writer's spelling: no control
// character and no octet that is not UTF-8 leaves as it is.
#include "SweepOutput.h"
#include "TextEscape.h"

#include <gtest/gtest.h>

namespace {

DeviceOutcome Answered(const std::string& descr) {
    DeviceOutcome o;
    o.address = 0x7f000105;  // 127.0.1.5
    o.echoSent = o.echoAnswered = o.getAnswered = true;
    o.responseMs = 7;
    o.value = descr;
    return o;
}

struct CellCase {
    const char* name;
    std::string descr;
    std::string cell;  // the sysdescr cell as the CSV line has it
};
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class CsvCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(CsvCells, FormulasNeutralisedNumbersKept) {
    const CellCase& c = GetParam();
    EXPECT_EQ(SweepLine(SweepFormat::Csv, Answered(c.descr)), "127.0.1.5,yes,yes,7,no," + c.cell + ",,\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Output, CsvCells,
    ::testing::Values(
        CellCase{"Equals", "=1+2", "'=1+2"},
        CellCase{"Plus", "+SUM(A1:A9)", "'+SUM(A1:A9)"},
        CellCase{"Minus", "-2+3", "'-2+3"},
        CellCase{"At", "@SUM(1)", "'@SUM(1)"},
        // A tab or a carriage return is escaped: it no longer leads the cell.
        CellCase{"Tab", "\t=1", "\\t=1"},
        CellCase{"CarriageReturn", "\r=1", "\\r=1"},
        CellCase{"ControlInQuotedCell", "a,\x1b[2J", "\"a,\\x1b[2J\""},
        CellCase{"DashAlone", "-", "'-"},
        CellCase{"FormulaWithQuotesAndComma", "=HYPERLINK(\"http://x\",\"y\")",
                 "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        CellCase{"NegativeNumber", "-42", "-42"},
        CellCase{"NegativeDecimal", "-0.5", "-0.5"},
        CellCase{"SignedExponent", "+1.5e-3", "+1.5e-3"},
        CellCase{"NumberWithTrailingText", "-1 dBm", "'-1 dBm"},
        CellCase{"ExponentWithoutDigits", "-1e", "'-1e"},
        CellCase{"PlainText", "Linux rack-4 6.1", "Linux rack-4 6.1"},
        CellCase{"FormulaSignLater", "Linux =1", "Linux =1"}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

// One text as each writer spells it.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string line, json, status, message;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, EachStyle) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(Escaped(c.text, EscapeStyle::Line), c.line);
    EXPECT_EQ(Escaped(c.text, EscapeStyle::Json), c.json);
    EXPECT_EQ(Escaped(c.text, EscapeStyle::Status), c.status);
    EXPECT_EQ(Escaped(c.text, EscapeStyle::Message), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Output, Escapes,
    ::testing::Values(
        // UTF-8 from U+00A0 on (a no-break space, a euro sign, an emoji) is text.
        EscapeCase{"Utf8Text", "R\xc3\xa4" "ck\xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80", "R\xc3\xa4" "ck\xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80",
                   "R\xc3\xa4" "ck\xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80", "R\xc3\xa4" "ck\xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80",
                   "R\xc3\xa4" "ck\xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80"},
        EscapeCase{"BackslashAndQuote", "a\\b\"c", "a\\\\b\"c", "a\\\\b\\\"c", "a\\b\"c", "a\\b\"c"},
        EscapeCase{"TerminalSequences", std::string("\x1b[2J\x1b]52;c;SGk=\x07\x00", 17), "\\x1b[2J\\x1b]52;c;SGk=\\x07\\x00",
                   "\\u001b[2J\\u001b]52;c;SGk=\\u0007\\u0000", "\\x1b[2J\\x1b]52;c;SGk=\\x07\\x00",
                   "\\x1b[2J\\x1b]52;c;SGk=\\x07\\x00"},
        EscapeCase{"LineEnds", "a\r\nb\rc\nd\te", "a\\r\\nb\\rc\\nd\\te",
                   "a\\u000d\\u000ab\\u000dc\\u000ad\\u0009e", "a\nb\\rc\nd\te", "a\\r\\nb\\rc\\nd\te"},
        EscapeCase{"Delete", "a\x7f", "a\\x7f", "a\\u007f", "a\\x7f", "a\\x7f"},
        // C1 as raw octets (not UTF-8) and as UTF-8: CSI, OSC, ST, NEL.
        EscapeCase{"C1Octets", "\x9b" "2J\x9d\x9c\x85", "\\x9b2J\\x9d\\x9c\\x85", "\\u009b2J\\u009d\\u009c\\u0085",
                   "\\x9b2J\\x9d\\x9c\\x85", "\\x9b2J\\x9d\\x9c\\x85"},
        EscapeCase{"C1Utf8", "\xc2\x9b" "2J\xc2\x9d\xc2\x85\xc2\x80", "\\xc2\\x9b2J\\xc2\\x9d\\xc2\\x85\\xc2\\x80",
                   "\\u009b2J\\u009d\\u0085\\u0080", "\\xc2\\x9b2J\\xc2\\x9d\\xc2\\x85\\xc2\\x80",
                   "\\xc2\\x9b2J\\xc2\\x9d\\xc2\\x85\\xc2\\x80"},
        // Overlong, a surrogate, past U+10FFFF, a stray continuation octet,
        // a sequence cut short at the end.
        EscapeCase{"NotUtf8", "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xa9x\xe2\x82",
                   "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xa9x\\xe2\\x82",
                   "\\u00c0\\u00af\\u00ed\\u00a0\\u0080\\u00f4\\u0090\\u0080\\u0080\\u00a9x\\u00e2\\u0082",
                   "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xa9x\\xe2\\x82",
                   "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xa9x\\xe2\\x82"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// JSON is no spreadsheet: the text stays as the device sent it.
TEST(Output, JsonKeepsTheTextAsSent) {
    const std::string line = SweepLine(SweepFormat::Json, Answered("=1+2"));
    EXPECT_NE(line.find("\"sysdescr\":\"=1+2\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"reason_code\":null"), std::string::npos) << line;
}

// A failure's reason code is the last column and the last key; the failure
// text is neutralised like any other cell.
TEST(Output, FailureCarriesItsReasonCode) {
    DeviceOutcome o;
    o.address = 0x7f000106;
    o.echoSent = true;
    o.failure = "-no answer";
    o.reasonCode = "silent";
    EXPECT_EQ(SweepHeader(SweepFormat::Csv), "address,echo,get,response_ms,proxy,sysdescr,failure,reason_code\r\n");
    EXPECT_EQ(SweepLine(SweepFormat::Csv, o), "127.0.1.6,no,no,,no,,'-no answer,silent\r\n");
    EXPECT_EQ(SweepLine(SweepFormat::Json, o),
              "{\"address\":\"127.0.1.6\",\"echo\":false,\"get\":false,\"response_ms\":null,\"proxy\":false,"
              "\"sysdescr\":null,\"failure\":\"-no answer\",\"reason_code\":\"silent\"}\n");
}

}  // namespace
