#pragma once
// Slot hash of the compiled-in asset table, shared by the build tool that picks the seed and by the
// lookup, so both place every key in the same slot.
#include <cstdint>
#include <string_view>

namespace zelqa::config {

// FNV-1a over the key, started from the seed, then a 32-bit avalanche so that every seed spreads
// the keys differently across the low bits used for the slot.
constexpr std::uint32_t asset_slot_hash(std::string_view key, std::uint32_t seed) {
    std::uint32_t h = 2166136261u ^ seed;
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

} // namespace zelqa::config
