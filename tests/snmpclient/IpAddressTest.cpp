// SPDX-License-Identifier: BSD-3-Clause
// IPv4 addresses written as the system's own inet_ntop writes them.
#include "IpAddress.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

class Ipv4Text : public ::testing::TestWithParam<const char*> {};

TEST_P(Ipv4Text, AsInetNtop) {
    in_addr a{};
    ASSERT_EQ(inet_pton(AF_INET, GetParam(), &a), 1);
    char expected[INET_ADDRSTRLEN] = "";
    ASSERT_NE(inet_ntop(AF_INET, &a, expected, sizeof expected), nullptr);
    EXPECT_EQ(IpAddress::V4(a.s_addr).Text(), expected);
}

// Octets of one, two and three digits, zeros in every place.
INSTANTIATE_TEST_SUITE_P(Addresses, Ipv4Text,
                         ::testing::Values("0.0.0.0", "255.255.255.255", "127.0.0.1", "10.0.100.9", "1.20.3.40",
                                           "100.10.1.0", "192.168.250.99", "127.5.15.254", "9.99.199.200"));

}  // namespace
