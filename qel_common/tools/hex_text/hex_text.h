#pragma once

// The text of a 32-bit identifier or result code in traces and messages, and the hash of every hash map
// keyed by UTF-16 text. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ozu/strings/string.h"

namespace qel::tools {

// "0x" and the lower-case hexadecimal digits of the unsigned 32-bit value, without leading zeros; 0 gives
// "0". When the text cannot be built, a fixed marker text. Never throws.
std::string ToHexString(const uint32_t& value) noexcept;

// MurmurHash64A of length bytes at data (read as little-endian 8-byte blocks), started from seed.
uint64_t HashBytes(const void* data, uint64_t length, uint64_t seed) noexcept;

// The seed of the UTF-16 text hash.
inline constexpr uint64_t kUtf16TextSeed = 0xC70F6907;

// The hash of unordered maps keyed by UTF-16 framework text: HashBytes over the code units in memory
// order, 2 bytes a unit, with kUtf16TextSeed.
struct Utf16TextHash {
    std::size_t operator()(const ozu::types::string16_t& text) const noexcept {
        return static_cast<std::size_t>(HashBytes(text.data(), 2 * text.size(), kUtf16TextSeed));
    }
};

}  // namespace qel::tools
