#pragma once
// ozu::guid_t, a 16-byte identifier, and its usual text form "01234567-89ab-cdef-0123-456789abcdef"
// (optionally in braces when read). Stateless; any thread.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace ozu {

struct guid_t {
    std::array<std::uint8_t, 16> bytes{};  // byte i is the i-th pair of hex digits of the text form

    friend bool operator==(const guid_t&, const guid_t&) = default;
    // Byte by byte from the first, as unsigned values: the order of the upper-case texts.
    friend auto operator<=>(const guid_t&, const guid_t&) = default;
};

// Exactly 36 characters in groups of 8, 4, 4, 4 and 12 hex digits of either case joined by "-", or
// exactly 38 characters that are "{", such a text and "}". Nothing is trimmed. Any other text throws
// std::runtime_error "Bad guid syntax".
guid_t GuidFromString(std::string_view text);

// The 36-character form with upper-case digits and no braces. Throws only std::bad_alloc.
std::string GuidToString(const guid_t& guid);

}  // namespace ozu
