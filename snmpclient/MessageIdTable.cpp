// SPDX-License-Identifier: BSD-3-Clause
#include "MessageIdTable.h"

size_t MessageIdTable::Home(long id) const {
    // Fibonacci hashing: the library numbers its messages one after the
    // other, and consecutive IDs land far apart.
    return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> shift);
}

void MessageIdTable::Grow() {
    std::vector<Slot> old;
    old.swap(slots);
    const size_t size = old.empty() ? 16 : old.size() * 2;
    slots.assign(size, Slot{});
    shift = 64;
    for (size_t s = size; s > 1; s >>= 1) --shift;
    count = 0;
    for (const Slot& s : old)
        if (s.channel != 0) Insert(s.id, s.channel);
}

void MessageIdTable::Insert(long id, uint64_t channel) {
    if (channel == 0) return;
    if ((count + 1) * 2 > slots.size()) Grow();
    const size_t mask = slots.size() - 1;
    for (size_t i = Home(id);; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.channel == 0) {
            s = Slot{id, channel};
            ++count;
            return;
        }
        if (s.id == id) {
            s.channel = channel;
            return;
        }
    }
}

uint64_t MessageIdTable::Find(long id) const {
    if (slots.empty()) return 0;
    const size_t mask = slots.size() - 1;
    for (size_t i = Home(id);; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (s.channel == 0) return 0;
        if (s.id == id) return s.channel;
    }
}

void MessageIdTable::Erase(long id, uint64_t channel) {
    if (slots.empty()) return;
    const size_t mask = slots.size() - 1;
    size_t hole = Home(id);
    for (;; hole = (hole + 1) & mask) {
        if (slots[hole].channel == 0) return;
        if (slots[hole].id == id) break;
    }
    if (slots[hole].channel != channel) return;
    // The entries after it in the run move back into the hole when the
    // hole lies on their way from their home slot, so that no look-up
    // stops short of them at an empty slot.
    for (size_t j = (hole + 1) & mask; slots[j].channel != 0; j = (j + 1) & mask) {
        const size_t home = Home(slots[j].id);
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole] = Slot{};
    --count;
}
