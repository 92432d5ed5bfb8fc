// SPDX-License-Identifier: BSD-3-Clause
// The sweep's lines as CSV and JSON: cells a spreadsheet would run as a
// formula are neutralised, numbers stay numbers, and a failure carries its
// reason code.
#include "SweepOutput.h"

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
        CellCase{"Tab", "\t=1", "'\t=1"},
        CellCase{"CarriageReturn", "\r=1", "\"'\r=1\""},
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
