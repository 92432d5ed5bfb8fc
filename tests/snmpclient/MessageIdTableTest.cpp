// SPDX-License-Identifier: BSD-3-Clause
#include "MessageIdTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

// The table against a map doing the same, over many insertions and
// removals: consecutive IDs (as the library numbers its messages), IDs
// that share a home slot, negative ones and ones a hostile answer might
// carry.  Removal moves entries back across the array's end too.
TEST(MessageIdTable, AgreesWithAMapThroughInsertsAndErases) {
    MessageIdTable table;
    std::unordered_map<long, uint64_t> model;
    std::mt19937_64 random(17);
    std::vector<long> ids;
    for (long id = 1000; id < 1600; ++id) ids.push_back(id);              // one after the other
    for (long k = 0; k < 200; ++k) ids.push_back(k << 40);                // alike in their low bits
    for (long id : {0L, -1L, -2147483648L, 2147483647L, 9223372036854775807L}) ids.push_back(id);
    for (int step = 0; step < 200000; ++step) {
        const long id = ids[random() % ids.size()];
        const uint64_t channel = 1 + random() % 8;
        if (random() % 3 != 0) {
            table.Insert(id, channel);
            model[id] = channel;
        } else {
            table.Erase(id, channel);
            const auto it = model.find(id);
            if (it != model.end() && it->second == channel) model.erase(it);
        }
        if (step % 997 == 0) {
            ASSERT_EQ(table.Size(), model.size()) << "after step " << step;
            for (long probe : ids) {
                const auto it = model.find(probe);
                ASSERT_EQ(table.Find(probe), it == model.end() ? 0u : it->second)
                    << "ID " << probe << " after step " << step;
            }
        }
    }
}

TEST(MessageIdTable, ForgetsAnIdOnlyForItsOwnChannel) {
    MessageIdTable table;
    EXPECT_EQ(table.Find(5), 0u);  // empty: nothing to probe
    table.Erase(5, 1);
    table.Insert(5, 1);
    table.Insert(5, 2);  // a later request took the ID over
    table.Erase(5, 1);
    EXPECT_EQ(table.Find(5), 2u);
    table.Erase(5, 2);
    EXPECT_EQ(table.Find(5), 0u);
    EXPECT_EQ(table.Size(), 0u);
}
