// SPDX-License-Identifier: BSD-3-Clause
// The locale names whose character classes for single octets are the C
// locale's, so that starting the library loads no locale for them.
#include "snmp_ctypelocale.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

namespace {

struct NameCase {
    const char* name;
    bool cLike;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << (c.name[0] != '\0' ? c.name : "(empty)"); }

class LocaleName : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocaleName, GivesTheCLocalesClassesOrNot) {
    EXPECT_EQ(snmp_ctype_locale_is_c_like(GetParam().name) != 0, GetParam().cLike) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, LocaleName,
                         ::testing::Values(NameCase{"", true}, NameCase{"C", true}, NameCase{"POSIX", true},
                                           NameCase{"C.UTF-8", true}, NameCase{"C.utf8", true},
                                           NameCase{"en_US.UTF-8", true}, NameCase{"de_DE.utf8@euro", true},
                                           NameCase{"de_DE.ISO-8859-1", false}, NameCase{"de_DE@euro", false},
                                           NameCase{"en_US", false}, NameCase{"en_US.UTF-16", false},
                                           NameCase{"en_US.utf-88", false}, NameCase{"c", false}));

// What the shortcut relies on: in every UTF-8 locale the system has, no
// octet above 0x7f is printable or space, as in the C locale.
TEST(LocaleName, Utf8LocalesClassifyOctetsAsTheCLocaleDoes) {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (setlocale(LC_CTYPE, name) == nullptr) continue;  // not installed here
        for (int c = 0; c < 256; ++c) {
            const bool utf8 = isprint(c) || isspace(c);
            setlocale(LC_CTYPE, "C");
            EXPECT_EQ(utf8, isprint(c) || isspace(c)) << name << " " << c;
            setlocale(LC_CTYPE, name);
        }
    }
    setlocale(LC_CTYPE, "C");
}

}  // namespace
