/*
 * Turns a 32-bit value into hexadecimal text and mixes a byte range into a 64-bit hash; the two
 * functions are independent and keep no changing state.
 */
#include "qel_common/tools/hex_text/hex_text.h"

#include <cstdio>

namespace qel::tools {

std::string ToHexString(const uint32_t& value) noexcept {
    static const std::string kUnavailable = "09e9f25f-5162-469d-af78-9cdac3fdec39";
    try {
        if (value == 0) {
            return "0";
        }
        // The longest text is "0x", eight digits and the closing zero, 11 bytes in all.
        char digits[16];
        const int length = std::snprintf(digits, sizeof(digits), "0x%x", value);
        return std::string(digits, static_cast<size_t>(length));
    } catch (...) {
        return kUnavailable;
    }
}

uint64_t HashBytes(const void* data, uint64_t length, uint64_t seed) noexcept {
    constexpr uint64_t m = 0xC6A4A7935BD1E995;
    constexpr int r = 47;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t h = seed ^ (length * m);
    const uint64_t blocks = length / 8;
    for (uint64_t i = 0; i < blocks; ++i, bytes += 8) {
        // Built from the highest byte down, so byte 0 lands in the low bits on any host and the
        // data needs no alignment.
        uint64_t k = 0;
        for (int b = 7; b >= 0; --b) {
            k = (k << 8) | bytes[b];
        }
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const uint64_t rest = length % 8;
    // Three leftover bytes, for example, enter at shifts 0, 8 and 16.
    if (rest != 0) {
        for (uint64_t i = 0; i < rest; ++i) {
            h ^= static_cast<uint64_t>(bytes[i]) << (8 * i);
        }
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

}  // namespace qel::tools
