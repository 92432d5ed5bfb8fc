// SPDX-License-Identifier: BSD-3-Clause
// The engine's table from the message ID of an outstanding SNMPv3 request
// to the channel that sent it.  Open addressing with linear probing in one
// array: a request costs no allocation of its own, and looking up the
// message ID of whatever arrives reads a slot or two next to each other.
// The table is never more than half full, so every probe ends at an empty
// slot, whatever ID an incoming message carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MessageIdTable {
public:
    // Routes `id` to `channel` (not 0), in place of where it routed before.
    void Insert(long id, uint64_t channel);
    // The channel `id` routes to; 0: none.
    uint64_t Find(long id) const;
    // Forgets `id` if it routes to `channel`.
    void Erase(long id, uint64_t channel);
    size_t Size() const { return count; }

private:
    struct Slot {
        long id = 0;
        uint64_t channel = 0;  // 0: the slot is empty
    };
    size_t Home(long id) const;
    void Grow();

    std::vector<Slot> slots;  // a power of two of them, or none
    unsigned shift = 64;      // Home takes the hash's top log2(slots) bits
    size_t count = 0;
};
