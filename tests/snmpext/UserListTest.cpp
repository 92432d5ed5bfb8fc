// SPDX-License-Identifier: BSD-3-Clause
// The security model's list of users: whatever the order in
// which users come and go, every user is found, none that left is, and the
// list stays sorted and linked both ways (the agent walks it in order).
#include "Library.h"
#include "SnmpSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

const char* const kApp = "BrenvikUserListTest";

struct Key {
    std::string engineId;  // empty: no engine identifier (NULL), as discovery's user has
    std::string name;
};

// The list's order: engine identifier length, its octets, name length, name.
bool Before(const usmUser& a, const usmUser& b) {
    const std::string ae(reinterpret_cast<const char*>(a.engineID), a.engineID != nullptr ? a.engineIDLen : 0);
    const std::string be(reinterpret_cast<const char*>(b.engineID), b.engineID != nullptr ? b.engineIDLen : 0);
    const std::string an = a.name, bn = b.name;
    return std::make_tuple(ae.size(), ae, an.size(), an) < std::make_tuple(be.size(), be, bn.size(), bn);
}

usmUser* Make(const Key& k) {
    usmUser* u = usm_create_user();
    u->name = strdup(k.name.c_str());
    u->secName = strdup(k.name.c_str());
    if (!k.engineId.empty()) {
        u->engineID = static_cast<u_char*>(malloc(k.engineId.size()));
        memcpy(u->engineID, k.engineId.data(), k.engineId.size());
        u->engineIDLen = k.engineId.size();
    }
    return u;
}

usmUser* Find(const Key& k) {
    return usm_get_user(k.engineId.empty() ? nullptr : reinterpret_cast<const u_char*>(k.engineId.data()),
                        k.engineId.size(), k.name.c_str());
}

void ExpectSortedAndLinked() {
    size_t n = 0;
    const usmUser* previous = nullptr;
    for (const usmUser* u = usm_get_userList(); u != nullptr; previous = u, u = u->next, ++n) {
        ASSERT_EQ(u->prev, previous) << "user " << n;
        if (previous != nullptr) EXPECT_TRUE(Before(*previous, *u)) << "user " << n << " out of order";
    }
}

enum class Order { Ascending, Descending, Shuffled };
void PrintTo(Order o, std::ostream* os) {
    *os << (o == Order::Ascending ? "Ascending" : o == Order::Descending ? "Descending" : "Shuffled");
}

class UserList : public ::testing::TestWithParam<Order> {
protected:
    void SetUp() override { StartSnmpLibrary(kApp, nullptr); }
    void TearDown() override { StopSnmpLibrary(kApp); }
};

// Users of many peers (engine identifiers of two lengths, names of two
// lengths), added, replaced, removed and added again.
TEST_P(UserList, FindsEveryUserAndKeepsItsOrder) {
    std::vector<Key> keys{{"", ""}};
    for (int i = 0; i < 400; ++i) {
        std::string id = std::string("\x80\x00\x1f\x88", 4) + (i % 3 == 0 ? "long" : "") + std::to_string(i / 7);
        // the peer's suffix: its address and port
        id += std::string{static_cast<char>(127), 5, static_cast<char>(i >> 8), static_cast<char>(i),
                          static_cast<char>(161), 0};
        keys.push_back({id, i % 2 ? "shaaes" : "md5"});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::make_tuple(a.engineId.size(), a.engineId, a.name.size(), a.name) <
               std::make_tuple(b.engineId.size(), b.engineId, b.name.size(), b.name);
    });
    if (GetParam() == Order::Descending) std::reverse(keys.begin(), keys.end());
    if (GetParam() == Order::Shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(17));

    std::vector<usmUser*> users;
    for (const Key& k : keys) {
        users.push_back(Make(k));
        usm_add_user(users.back());
    }
    ExpectSortedAndLinked();
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(Find(keys[i]), users[i]) << i;

    // The same engine identifier and name again: the new record replaces the old.
    for (size_t i = 0; i < keys.size(); i += 5) {
        users[i] = Make(keys[i]);
        usm_add_user(users[i]);
    }
    ExpectSortedAndLinked();

    // Every third leaves, the last ones among them; then they come back.
    for (size_t i = 0; i < keys.size(); i += 3) {
        ASSERT_NE(usm_remove_user(users[i]), nullptr);
        usm_free_user(users[i]);
        users[i] = nullptr;
    }
    ExpectSortedAndLinked();
    for (size_t i = 0; i < keys.size(); ++i)
        if (users[i] != nullptr || !keys[i].name.empty())  // the nameless user stands in for a missing one
            EXPECT_EQ(Find(keys[i]), users[i]) << i;
    usmUser stranger{};
    EXPECT_EQ(usm_remove_user(&stranger), nullptr);  // not in the list: the list is left as it is
    for (size_t i = 0; i < keys.size(); i += 3) {
        users[i] = Make(keys[i]);
        usm_add_user(users[i]);
    }
    ExpectSortedAndLinked();
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(Find(keys[i]), users[i]) << i;

    // Another name or another engine identifier finds no user.
    EXPECT_EQ(Find({keys[1].engineId, "nobody"}), nullptr);
    EXPECT_EQ(Find({keys[1].engineId.substr(1), keys[1].name}), nullptr);
}

INSTANTIATE_TEST_SUITE_P(AddedInOrder, UserList,
                         ::testing::Values(Order::Ascending, Order::Descending, Order::Shuffled));

// The library's shutdown frees every user: after a restart none is found,
// and new ones are.
TEST(UserListRestart, ForgetsEveryUser) {
    StartSnmpLibrary(kApp, nullptr);
    const Key k{std::string("\x80\x00\x1f\x88", 4) + "restart", "shaaes"};
    usm_add_user(Make(k));
    ASSERT_NE(Find(k), nullptr);
    StopSnmpLibrary(kApp);
    StartSnmpLibrary(kApp, nullptr);
    EXPECT_EQ(Find(k), nullptr);
    usmUser* again = Make(k);
    usm_add_user(again);
    EXPECT_EQ(Find(k), again);
    ExpectSortedAndLinked();
    StopSnmpLibrary(kApp);
}

}  // namespace
