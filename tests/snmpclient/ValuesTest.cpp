// SPDX-License-Identifier: BSD-3-Clause
// Value rendering and names, over bindings built with the library's own
// PDU calls, so the texts are checked against the library's own storage.
#include "SnmpProtocols.h"
#include "SnmpRequest.h"
#include "SnmpSession.h"
#include "SnmpValues.h"
#include "ChildProcess.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fixture for building single-binding responses. The SNMP library is started once per suite under
// one application name, and stopped under that same name. Every response a test builds stays in
// `responses` until the test object is destroyed, so the references handed out remain usable for
// the whole test.
class Bindings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSnmpLibrary("BrenvikValuesTest", nullptr); }
    static void TearDownTestSuite() { StopSnmpLibrary("BrenvikValuesTest"); }

    // A response holding one binding of the given type and value.
    SnmpResponse& One(u_char type, const void* value, size_t length) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
        static const oid name[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
        snmp_pdu_add_variable(pdu, name, OID_LENGTH(name), type, value, length);
        // The response is owned through a `unique_ptr`, so its address does not change when the
        // vector grows. The reference returned below stays valid after later calls to One.
        responses.push_back(std::make_unique<SnmpResponse>(pdu));
        return *responses.back();
    }
    // Passes the string's size explicitly, so bytes after an embedded NUL, as in kBinary, reach
    // the binding. VarBind(1) is the first binding: index 0 gives the invalid placeholder.
    SnmpVarBind& Bytes(const std::string& bytes) {
        return One(ASN_OCTET_STR, bytes.data(), bytes.size()).VarBind(1);
    }

    std::vector<std::unique_ptr<SnmpResponse>> responses;
};

// One numeric case. `encoded` is the full BER value with tag and length octets. `text` is the
// expected ValueText(false, false) result, and `asInt64` is the expected ValueAsInt64 result.
struct NumberCase {
    const char* name;
    u_char type;
    std::string encoded;  // the value as BER, decoded by the library as an answer's would be
    const char* text;
    int64_t asInt64;
};

class Numbers : public Bindings, public ::testing::WithParamInterface<NumberCase> {};

// What the library keeps for an encoded value, read the way its PDU parse does.
long Decoded(const NumberCase& c) {
    u_char type = 0;
    size_t length = c.encoded.size();
    long value = 0;
    unsigned long unsignedValue = 0;
    // The parse functions take a non-const pointer, so they work on a copy of the case's bytes.
    std::string bytes = c.encoded;
    auto* data = reinterpret_cast<u_char*>(&bytes[0]);
    if (c.type == ASN_INTEGER) {
        EXPECT_NE(asn_parse_int(data, &length, &type, &value, sizeof value), nullptr);
        return value;
    }
    EXPECT_NE(asn_parse_unsigned_int(data, &length, &type, &unsignedValue, sizeof unsignedValue), nullptr);
    return static_cast<long>(unsignedValue);
}

// The binding is built from the value as the library decoded it, so the expected text depends on
// the library's parse. The name check confirms the fixed name One gives every binding.
TEST_P(Numbers, TextAndValueAgree) {
    const NumberCase& c = GetParam();
    const long value = Decoded(c);
    SnmpVarBind& b = One(c.type, &value, sizeof value).VarBind(1);
    EXPECT_STREQ(b.ValueText(false, false), c.text);
    EXPECT_EQ(b.ValueAsInt64(), c.asInt64);
    EXPECT_FALSE(b.IsException());
    EXPECT_STREQ(b.OidText(), "1.3.6.1.2.1.1.1.0");
}

// Each int is cast to char, so 0x80 to 0xff give those single bytes.
std::string Ber(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Example: TimeTicks 00 83 d6 00 is 0x83d600, which is 8640000. In IntegerInEightOctets the low 32
// bits are ff ff ff fe, which gives -2. In Counter, the leading 00 keeps 0xffffffff positive.
INSTANTIATE_TEST_SUITE_P(
    ByType, Numbers,
    ::testing::Values(
        NumberCase{"IntegerNegative", ASN_INTEGER, Ber({0x02, 0x01, 0xfb}), "-5", -5},
        NumberCase{"IntegerMax", ASN_INTEGER, Ber({0x02, 0x04, 0x7f, 0xff, 0xff, 0xff}), "2147483647", 2147483647},
        // Longer than an INTEGER's 32 bits: the library keeps the low 32 bits.
        NumberCase{"IntegerInFiveOctets", ASN_INTEGER, Ber({0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}), "-2147483648",
                   INT32_MIN},
        NumberCase{"IntegerInEightOctets", ASN_INTEGER,
                   Ber({0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xfe}), "-2", -2},
        NumberCase{"Counter", ASN_COUNTER, Ber({0x41, 0x05, 0x00, 0xff, 0xff, 0xff, 0xff}), "4294967295",
                   4294967295LL},
        NumberCase{"Gauge", ASN_GAUGE, Ber({0x42, 0x01, 0x2a}), "42", 42},
        NumberCase{"TimeTicks", ASN_TIMETICKS, Ber({0x43, 0x04, 0x00, 0x83, 0xd6, 0x00}), "8640000", 8640000},
        NumberCase{"UInteger", ASN_UINTEGER, Ber({0x47, 0x01, 0x07}), "7", 7}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// A negative INTEGER read as unsigned is sign-extended: -1 gives all 64 bits set.
TEST_F(Bindings, MinusOneAsUnsigned) {
    long minusOne = -1;
    EXPECT_EQ(One(ASN_INTEGER, &minusOne, sizeof minusOne).VarBind(1).ValueAsUInt64(), UINT64_MAX);
}

TEST_F(Bindings, Counter64) {
    // counter64 is {high, low}, so {1, 0} is 1 × 2^32 = 4294967296. Both halves at 0xffffffff give
    // the largest 64-bit value.
    counter64 c{1, 0};
    SnmpVarBind& b = One(ASN_COUNTER64, &c, sizeof c).VarBind(1);
    EXPECT_STREQ(b.ValueText(false, false), "4294967296");
    EXPECT_EQ(b.ValueAsInt64(), 4294967296LL);
    counter64 max{0xffffffffUL, 0xffffffffUL};
    SnmpVarBind& m = One(ASN_COUNTER64, &max, sizeof max).VarBind(1);
    EXPECT_STREQ(m.ValueText(false, false), "18446744073709551615");
    EXPECT_EQ(m.ValueAsUInt64(), UINT64_MAX);
}

// An IpAddress renders dotted from its four bytes but has no numeric value (0). NULL and Opaque
// both render as "UNKNOWN". Each One call adds its own response, so the two IpAddress checks use
// separate bindings.
TEST_F(Bindings, IpAddressAndOtherTypes) {
    const u_char ip[4] = {10, 0, 0, 1};
    EXPECT_STREQ(One(ASN_IPADDRESS, ip, 4).VarBind(1).ValueText(false, false), "10.0.0.1");
    EXPECT_EQ(One(ASN_IPADDRESS, ip, 4).VarBind(1).ValueAsInt64(), 0);
    EXPECT_STREQ(One(ASN_NULL, nullptr, 0).VarBind(1).ValueText(false, false), "UNKNOWN");
    const u_char opaque[2] = {1, 2};
    EXPECT_STREQ(One(ASN_OPAQUE, opaque, 2).VarBind(1).ValueText(false, false), "UNKNOWN");
}

// `hex` and `raw` are passed straight to ValueText. `text` holds the expected bytes, which may
// include NULs.
struct OctetStringCase {
    const char* name;
    std::string bytes;
    bool hex, raw;
    std::string text;
};
// Makes gtest print only the case name rather than the raw bytes.
void PrintTo(const OctetStringCase& c, std::ostream* os) { *os << c.name; }

class OctetStringForms : public Bindings, public ::testing::WithParamInterface<OctetStringCase> {};

TEST_P(OctetStringForms, GiveTheText) {
    const OctetStringCase& c = GetParam();
    // Printability of bytes above 0x7F is decided by the C locale here, whatever locale an earlier
    // test left set.
    setlocale(LC_CTYPE, "C");
    SnmpVarBind& b = Bytes(c.bytes);
    const char* text = b.ValueText(c.hex, c.raw);
    // The raw form may hold a NUL; compare the bytes the binding keeps.
    EXPECT_EQ(std::string(text, c.text.size()), c.text);
    // Checks that the terminator sits right after the expected bytes, so the text is neither cut
    // short nor longer.
    EXPECT_EQ(text[c.text.size()], '\0');
}

// The length is given because the literal starts with a NUL; without it the string would be empty.
const std::string kBinary("\x00\x1a\xff", 3);

// Printable text, including tab, CR and LF, comes back unchanged. Otherwise the text is two
// lowercase hex digits per byte. Raw returns the bytes as they are, even when hex is also asked
// for, and hex applies to printable text too ("AB" gives "4142").
INSTANTIATE_TEST_SUITE_P(
    Bindings, OctetStringForms,
    ::testing::Values(OctetStringCase{"Printable", "Linux router 5.10", false, false, "Linux router 5.10"},
                      OctetStringCase{"WhiteSpace", "tab\there\r\nline", false, false, "tab\there\r\nline"},
                      OctetStringCase{"BinaryAsHex", kBinary, false, false, "001aff"},
                      OctetStringCase{"BinaryRaw", kBinary, false, true, kBinary},
                      OctetStringCase{"RawWinsOverHex", kBinary, true, true, kBinary},
                      OctetStringCase{"PrintableAsHex", "AB", true, false, "4142"},
                      OctetStringCase{"Empty", "", false, false, ""},
                      OctetStringCase{"EmptyAsHex", "", true, false, ""},
                      OctetStringCase{"EmptyRaw", "", false, true, ""},
                      // not printable in the C locale
                      OctetStringCase{"HighByteInTheCLocale", "caf\xe9", false, false, "636166e9"}),
    [](const ::testing::TestParamInfo<OctetStringCase>& info) { return std::string(info.param.name); });

// Compiles the locale into a temporary directory and points the C library at it through LOCPATH.
// The test is skipped when localedef fails. The C locale and environment are restored before the
// last check, which shows the same bytes falling back to hex.
TEST_F(Bindings, OctetStringFollowsCharacterLocale) {
    // Bytes above 0x7F are printable where the character-type locale says
    // so: an ISO-8859-1 locale, compiled for this test.
    TempDir dir;
    std::string command = "localedef -i en_US -f ISO-8859-1 " + dir.File("en_US.ISO-8859-1") + " 2>/dev/null";
    if (system(command.c_str()) != 0) GTEST_SKIP() << "localedef could not build an ISO-8859-1 locale";
    setenv("LOCPATH", dir.Path().c_str(), 1);
    ASSERT_NE(setlocale(LC_CTYPE, "en_US.ISO-8859-1"), nullptr);
    EXPECT_STREQ(Bytes("caf\xe9").ValueText(false, false), "caf\xe9");
    setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
    EXPECT_STREQ(Bytes("caf\xe9").ValueText(false, false), "636166e9");
}

// The text produced by the first ValueText call is kept for the binding. A later call asking for
// raw still returns the hex form.
TEST_F(Bindings, FirstFormIsKept) {
    SnmpVarBind& b = Bytes("AB");
    EXPECT_STREQ(b.ValueText(true, false), "4142");
    EXPECT_STREQ(b.ValueText(false, true), "4142");
}

// For ASN_OBJECT_ID, One takes the length in bytes, so the array's sizeof is passed rather than
// its element count.
TEST_F(Bindings, ObjectIdentifiers) {
    const oid value[] = {1, 3, 6, 1, 4, 1, 9};
    EXPECT_STREQ(One(ASN_OBJECT_ID, value, sizeof value).VarBind(1).ValueText(false, false), "1.3.6.1.4.1.9");

    // A name whose text is longer than 127 characters is given whole.
    std::vector<oid> longName(40, 4294967295UL);
    std::string expected;
    for (size_t i = 0; i < longName.size(); ++i) expected += (i ? "." : "") + std::string("4294967295");
    ASSERT_GT(expected.size(), 127u);
    EXPECT_EQ(OidToText(longName.data(), longName.size()), expected);
    EXPECT_STREQ(One(ASN_OBJECT_ID, longName.data(), longName.size() * sizeof(oid)).VarBind(1).ValueText(false, false),
                 expected.c_str());
    // A zero-length name gives an empty string.
    EXPECT_EQ(OidToText(longName.data(), 0), "");
}

// Parameterised over the three SNMPv2 exception types, each added with no value.
class Exceptions : public Bindings, public ::testing::WithParamInterface<u_char> {};

// For an exception binding, both the value text and the name text come back empty, even though the
// binding carries a name.
TEST_P(Exceptions, HaveNoTextNameOrValue) {
    SnmpVarBind& b = One(GetParam(), nullptr, 0).VarBind(1);
    EXPECT_TRUE(b.IsException());
    EXPECT_STREQ(b.ValueText(false, false), "");
    EXPECT_STREQ(b.OidText(), "");
    EXPECT_EQ(b.ValueAsInt64(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bindings, Exceptions,
                         ::testing::Values(u_char(SNMP_NOSUCHOBJECT), u_char(SNMP_NOSUCHINSTANCE),
                                           u_char(SNMP_ENDOFMIBVIEW)),
                         [](const ::testing::TestParamInfo<u_char>& info) {
                             // Turns each exception type into a readable test name.
                             return std::string(info.param == SNMP_NOSUCHOBJECT     ? "NoSuchObject"
                                                : info.param == SNMP_NOSUCHINSTANCE ? "NoSuchInstance"
                                                                                     : "EndOfMibView");
                         });

// VarBind returns the same object on repeated calls with one index. Indexes 0, -1 and past `count`
// give a placeholder with no variable, "INVALID" texts and zero. An empty PDU has count 0, so even
// index 1 gives the placeholder.
TEST_F(Bindings, PlaceholderForMissingIndexes) {
    const char text[] = "x";
    SnmpResponse& r = One(ASN_OCTET_STR, text, 1);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(&r.VarBind(1), &r.VarBind(1));
    EXPECT_STREQ(r.VarBind(1).ValueText(false, false), "x");
    for (int index : {0, -1, 2}) {
        SnmpVarBind& p = r.VarBind(index);
        EXPECT_EQ(p.Variable(), nullptr);
        EXPECT_STREQ(p.ValueText(false, false), "INVALID");
        EXPECT_STREQ(p.OidText(), "INVALID");
        EXPECT_FALSE(p.IsException());
        EXPECT_EQ(p.ValueAsInt64(), 0);
    }
    SnmpResponse empty(snmp_pdu_create(SNMP_MSG_RESPONSE));
    EXPECT_EQ(empty.count, 0);
    EXPECT_STREQ(empty.VarBind(1).ValueText(false, false), "INVALID");
}

// The 5000-byte value checks that LibraryText returns long values whole rather than cut.
TEST_F(Bindings, LibraryTextShowsNameAndValue) {
    const char text[] = "hello";
    std::string s = One(ASN_OCTET_STR, text, 5).VarBind(1).LibraryText();
    EXPECT_NE(s.find("1.3.6.1.2.1.1.1.0"), std::string::npos) << s;
    EXPECT_NE(s.find("hello"), std::string::npos) << s;
    std::string big(5000, 'a');
    EXPECT_NE(Bytes(big).LibraryText().find(big), std::string::npos);
}

struct ErrorStatusCase {
    const char* name;
    int32_t status;
    const char* text;
};
void PrintTo(const ErrorStatusCase& c, std::ostream* os) { *os << c.name; }

class ErrorStatusNames : public ::testing::TestWithParam<ErrorStatusCase> {};

// The buffer is sized by kErrorStatusNameSize, and the INT32_MIN case checks that the longest
// number still fits. The format is "#number (name)": known statuses run from 0 to 18, and anything
// else, including negatives, is "unknown".
TEST_P(ErrorStatusNames, GiveNumberAndName) {
    char buffer[kErrorStatusNameSize];
    EXPECT_STREQ(ErrorStatusName(buffer, GetParam().status), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ErrorStatusNames,
    ::testing::Values(ErrorStatusCase{"NoError", 0, "#0 (noError)"},
                      ErrorStatusCase{"NoSuchName", 2, "#2 (noSuchName)"},
                      ErrorStatusCase{"GenErr", 5, "#5 (genErr)"},
                      ErrorStatusCase{"ResourceUnavailable", 13, "#13 (resourceUnavailable)"},
                      ErrorStatusCase{"InconsistentName", 18, "#18 (inconsistentName)"},
                      ErrorStatusCase{"PastTheLast", 19, "#19 (unknown)"},
                      ErrorStatusCase{"Negative", -1, "#-1 (unknown)"},
                      ErrorStatusCase{"Lowest", INT32_MIN, "#-2147483648 (unknown)"}),
    [](const ::testing::TestParamInfo<ErrorStatusCase>& info) { return std::string(info.param.name); });

// Values one past the last choice, and -1, give "UNKNOWN". SnmpVersionNumber maps an unknown
// choice such as 7 to SNMP_VERSION_1.
TEST(Names, Choices) {
    EXPECT_STREQ(AuthProtocolName(AuthNoAuth), "NoAuth");
    EXPECT_STREQ(AuthProtocolName(AuthSHA1), "SHA1");
    EXPECT_STREQ(AuthProtocolName(AuthSHA224), "SHA224");
    EXPECT_STREQ(AuthProtocolName(AuthSHA512), "SHA512");
    EXPECT_STREQ(AuthProtocolName(AuthSHA512 + 1), "UNKNOWN");
    EXPECT_STREQ(PrivProtocolName(PrivNoPriv), "NoPriv");
    EXPECT_STREQ(PrivProtocolName(PrivDES), "DES");
    EXPECT_STREQ(PrivProtocolName(PrivAES), "AES");
    EXPECT_STREQ(PrivProtocolName(Priv3DES), "3DES");
    EXPECT_STREQ(PrivProtocolName(PrivAES192), "AES192");
    EXPECT_STREQ(PrivProtocolName(PrivAES256), "AES256");
    EXPECT_STREQ(PrivProtocolName(PrivAES192B), "AES192B");
    EXPECT_STREQ(PrivProtocolName(PrivAES256B), "AES256B");
    EXPECT_STREQ(PrivProtocolName(PrivAES256B + 1), "UNKNOWN");
    EXPECT_STREQ(PrivProtocolName(-1), "UNKNOWN");
    EXPECT_STREQ(VersionName(SnmpV2c), "v2c");
    EXPECT_STREQ(VersionName(-1), "UNKNOWN");
    EXPECT_EQ(SnmpVersionNumber(SnmpV1), SNMP_VERSION_1);
    EXPECT_EQ(SnmpVersionNumber(SnmpV2c), SNMP_VERSION_2c);
    EXPECT_EQ(SnmpVersionNumber(SnmpV3), SNMP_VERSION_3);
    EXPECT_EQ(SnmpVersionNumber(7), SNMP_VERSION_1);
}

// `elapsed` and `responseTime` are in milliseconds, and the timeout is in microseconds.
struct AttemptsCase {
    const char* name;
    uint32_t elapsed;
    long timeoutUs;
    int32_t attempts;
    uint32_t responseTime;
};
void PrintTo(const AttemptsCase& c, std::ostream* os) { *os << c.name; }

class Attempts : public ::testing::TestWithParam<AttemptsCase> {};

// From the cases: the timeout is truncated to whole seconds in milliseconds. Attempts is elapsed /
// timeout + 1, and responseTime is the remainder. For example, 4200 ms with 3 s gives 1 + 1 = 2
// attempts and 1200 ms, and 4200 with 2 s gives 3 and 200. Timeouts under a second count as one
// attempt with the whole elapsed time.
TEST_P(Attempts, EstimatedFromElapsedTime) {
    const AttemptsCase& c = GetParam();
    int32_t attempts = 0;
    uint32_t responseTime = 0;
    EstimateAttempts(c.elapsed, c.timeoutUs, attempts, responseTime);
    EXPECT_EQ(attempts, c.attempts) << c.elapsed << " " << c.timeoutUs;
    EXPECT_EQ(responseTime, c.responseTime) << c.elapsed << " " << c.timeoutUs;
}

// The empty prefix leaves the instantiation unnamed, so test names carry only the suite and the
// case name.
INSTANTIATE_TEST_SUITE_P(
    , Attempts,
    ::testing::Values(AttemptsCase{"WithinTheFirst", 800, 3000000, 1, 800},
                      AttemptsCase{"InTheSecond", 4200, 3000000, 2, 1200},
                      // 2.5 s counts as whole seconds: 2000 ms
                      AttemptsCase{"FractionalTimeout", 4200, 2500000, 3, 200},
                      AttemptsCase{"NoTimeElapsed", 0, 1000000, 1, 0},
                      // under a second: no division, one attempt
                      AttemptsCase{"TimeoutUnderASecond", 700, 500000, 1, 700},
                      AttemptsCase{"NoTimeout", 700, 0, 1, 700}),
    [](const ::testing::TestParamInfo<AttemptsCase>& info) { return std::string(info.param.name); });

}  // namespace
