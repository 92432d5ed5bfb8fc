// Value rendering and names, over bindings built with the library's own
// PDU calls, so the texts are checked against the library's own storage.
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

class Bindings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSnmpLibrary("BrenvikValuesTest", nullptr); }
    static void TearDownTestSuite() { StopSnmpLibrary("BrenvikValuesTest"); }

    // A response holding one binding of the given type and value.
    SnmpResponse& One(u_char type, const void* value, size_t length) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
        static const oid name[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
        snmp_pdu_add_variable(pdu, name, OID_LENGTH(name), type, value, length);
        responses.push_back(std::make_unique<SnmpResponse>(pdu));
        return *responses.back();
    }
    SnmpVarBind& Bytes(const std::string& bytes) {
        return One(ASN_OCTET_STR, bytes.data(), bytes.size()).VarBind(1);
    }

    std::vector<std::unique_ptr<SnmpResponse>> responses;
};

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
    std::string bytes = c.encoded;
    auto* data = reinterpret_cast<u_char*>(&bytes[0]);
    if (c.type == ASN_INTEGER) {
        EXPECT_NE(asn_parse_int(data, &length, &type, &value, sizeof value), nullptr);
        return value;
    }
    EXPECT_NE(asn_parse_unsigned_int(data, &length, &type, &unsignedValue, sizeof unsignedValue), nullptr);
    return static_cast<long>(unsignedValue);
}

TEST_P(Numbers, TextAndValueAgree) {
    const NumberCase& c = GetParam();
    const long value = Decoded(c);
    SnmpVarBind& b = One(c.type, &value, sizeof value).VarBind(1);
    EXPECT_STREQ(b.ValueText(false, false), c.text);
    EXPECT_EQ(b.ValueAsInt64(), c.asInt64);
    EXPECT_FALSE(b.IsException());
    EXPECT_STREQ(b.OidText(), "1.3.6.1.2.1.1.1.0");
}

std::string Ber(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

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

TEST_F(Bindings, MinusOneAsUnsigned) {
    long minusOne = -1;
    EXPECT_EQ(One(ASN_INTEGER, &minusOne, sizeof minusOne).VarBind(1).ValueAsUInt64(), UINT64_MAX);
}

TEST_F(Bindings, Counter64) {
    counter64 c{1, 0};
    SnmpVarBind& b = One(ASN_COUNTER64, &c, sizeof c).VarBind(1);
    EXPECT_STREQ(b.ValueText(false, false), "4294967296");
    EXPECT_EQ(b.ValueAsInt64(), 4294967296LL);
    counter64 max{0xffffffffUL, 0xffffffffUL};
    SnmpVarBind& m = One(ASN_COUNTER64, &max, sizeof max).VarBind(1);
    EXPECT_STREQ(m.ValueText(false, false), "18446744073709551615");
    EXPECT_EQ(m.ValueAsUInt64(), UINT64_MAX);
}

TEST_F(Bindings, IpAddressAndOtherTypes) {
    const u_char ip[4] = {10, 0, 0, 1};
    EXPECT_STREQ(One(ASN_IPADDRESS, ip, 4).VarBind(1).ValueText(false, false), "10.0.0.1");
    EXPECT_EQ(One(ASN_IPADDRESS, ip, 4).VarBind(1).ValueAsInt64(), 0);
    EXPECT_STREQ(One(ASN_NULL, nullptr, 0).VarBind(1).ValueText(false, false), "UNKNOWN");
    const u_char opaque[2] = {1, 2};
    EXPECT_STREQ(One(ASN_OPAQUE, opaque, 2).VarBind(1).ValueText(false, false), "UNKNOWN");
}

TEST_F(Bindings, OctetStringForms) {
    setlocale(LC_CTYPE, "C");
    struct Case {
        std::string bytes;
        bool hex, raw;
        std::string text;
    } cases[] = {
        {"Linux router 5.10", false, false, "Linux router 5.10"},
        {"tab\there\r\nline", false, false, "tab\there\r\nline"},
        {std::string("\x00\x1a\xff", 3), false, false, "001aff"},
        {std::string("\x00\x1a\xff", 3), false, true, std::string("\x00\x1a\xff", 3)},
        {std::string("\x00\x1a\xff", 3), true, true, std::string("\x00\x1a\xff", 3)},
        {"AB", true, false, "4142"},
        {"", false, false, ""},
        {"", true, false, ""},
        {"", false, true, ""},
        {"caf\xe9", false, false, "636166e9"},  // not printable in the C locale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SnmpVarBind& b = Bytes(c.bytes);
        const char* text = b.ValueText(c.hex, c.raw);
        // The raw form may hold a NUL; compare the bytes the binding keeps.
        EXPECT_EQ(std::string(text, c.text.size()), c.text);
        EXPECT_EQ(text[c.text.size()], '\0');
    }
}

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

TEST_F(Bindings, FirstFormIsKept) {
    SnmpVarBind& b = Bytes("AB");
    EXPECT_STREQ(b.ValueText(true, false), "4142");
    EXPECT_STREQ(b.ValueText(false, true), "4142");
}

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
    EXPECT_EQ(OidToText(longName.data(), 0), "");
}

TEST_F(Bindings, Exceptions) {
    for (u_char type : {SNMP_NOSUCHOBJECT, SNMP_NOSUCHINSTANCE, SNMP_ENDOFMIBVIEW}) {
        SCOPED_TRACE(static_cast<int>(type));
        SnmpVarBind& b = One(type, nullptr, 0).VarBind(1);
        EXPECT_TRUE(b.IsException());
        EXPECT_STREQ(b.ValueText(false, false), "");
        EXPECT_STREQ(b.OidText(), "");
        EXPECT_EQ(b.ValueAsInt64(), 0);
    }
}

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

TEST_F(Bindings, LibraryTextShowsNameAndValue) {
    const char text[] = "hello";
    std::string s = One(ASN_OCTET_STR, text, 5).VarBind(1).LibraryText();
    EXPECT_NE(s.find("1.3.6.1.2.1.1.1.0"), std::string::npos) << s;
    EXPECT_NE(s.find("hello"), std::string::npos) << s;
    std::string big(5000, 'a');
    EXPECT_NE(Bytes(big).LibraryText().find(big), std::string::npos);
}

TEST(Names, ErrorStatus) {
    struct Case {
        int32_t status;
        const char* text;
    } cases[] = {{0, "#0 (noError)"}, {2, "#2 (noSuchName)"}, {5, "#5 (genErr)"},
                 {13, "#13 (resourceUnavailable)"}, {18, "#18 (inconsistentName)"},
                 {19, "#19 (unknown)"}, {-1, "#-1 (unknown)"}, {INT32_MIN, "#-2147483648 (unknown)"}};
    for (const Case& c : cases) {
        char buffer[kErrorStatusNameSize];
        EXPECT_STREQ(ErrorStatusName(buffer, c.status), c.text);
    }
}

TEST(Names, Choices) {
    EXPECT_STREQ(AuthProtocolName(0), "NoAuth");
    EXPECT_STREQ(AuthProtocolName(2), "SHA1");
    EXPECT_STREQ(AuthProtocolName(3), "SHA224");
    EXPECT_STREQ(AuthProtocolName(6), "SHA512");
    EXPECT_STREQ(AuthProtocolName(7), "UNKNOWN");
    const char* priv[] = {"NoPriv", "DES", "AES", "3DES", "AES192", "AES256"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(PrivProtocolName(i), priv[i]);
    EXPECT_STREQ(PrivProtocolName(6), "UNKNOWN");
    EXPECT_STREQ(PrivProtocolName(-1), "UNKNOWN");
    EXPECT_STREQ(VersionName(1), "v2c");
    EXPECT_STREQ(VersionName(-1), "UNKNOWN");
    EXPECT_EQ(SnmpVersionNumber(0), 0);
    EXPECT_EQ(SnmpVersionNumber(1), 1);
    EXPECT_EQ(SnmpVersionNumber(2), 3);
    EXPECT_EQ(SnmpVersionNumber(7), 0);
}

TEST(Attempts, EstimatedFromElapsedTime) {
    struct Case {
        uint32_t elapsed;
        long timeoutUs;
        int32_t attempts;
        uint32_t responseTime;
    } cases[] = {
        {800, 3000000, 1, 800},
        {4200, 3000000, 2, 1200},
        {4200, 2500000, 3, 200},   // 2.5 s counts as whole seconds: 2000 ms
        {0, 1000000, 1, 0},
        {700, 500000, 1, 700},     // under a second: no division, one attempt
        {700, 0, 1, 700},
    };
    for (const Case& c : cases) {
        int32_t attempts = 0;
        uint32_t responseTime = 0;
        EstimateAttempts(c.elapsed, c.timeoutUs, attempts, responseTime);
        EXPECT_EQ(attempts, c.attempts) << c.elapsed << " " << c.timeoutUs;
        EXPECT_EQ(responseTime, c.responseTime) << c.elapsed << " " << c.timeoutUs;
    }
}

}  // namespace
