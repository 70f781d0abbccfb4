/*
 * Converts between 16 bytes and their 36-character hex text, taking the bytes in text order with
 * no swapping for endianness. A parse either fills every byte or throws.
 */
#include "ozu/guid/guid.h"

#include <stdexcept>

#include "ozu/text/hex_digit.h"

namespace ozu {
namespace {

constexpr std::size_t kPlainLength = 36;

bool IsDashPosition(std::size_t i) noexcept {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

[[noreturn]] void ThrowBadSyntax() {
    throw std::runtime_error("Bad guid syntax");
}

}  // namespace

guid_t GuidFromString(std::string_view text) {
    if (text.size() == kPlainLength + 2) {
        if (text.front() != '{' || text.back() != '}') {
            ThrowBadSyntax();
        }
        text = text.substr(1, kPlainLength);
    } else if (text.size() != kPlainLength) {
        ThrowBadSyntax();
    }
    guid_t guid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < kPlainLength;) {
        if (IsDashPosition(i)) {
            if (text[i] != '-') {
                ThrowBadSyntax();
            }
            ++i;
            continue;
        }
        // The groups have even lengths, so a pair never straddles a dash, and the last one starts
        // at 34, which keeps i + 1 in range.
        const int high = ozu::text::HexDigitValue(text[i]);
        const int low = ozu::text::HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            ThrowBadSyntax();
        }
        // 'A' and 'b' give 10 << 4 | 11, that is 0xAB.
        guid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return guid;
}

std::string GuidToString(const guid_t& guid) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kPlainLength);
    for (std::size_t byte = 0; byte < guid.bytes.size(); ++byte) {
        // Dashes after 4, 6, 8 and 10 bytes fall at text positions 8, 13, 18 and 23, where
        // IsDashPosition expects them.
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10) {
            text += '-';
        }
        text += kDigits[guid.bytes[byte] >> 4];
        text += kDigits[guid.bytes[byte] & 0xF];
    }
    return text;
}

}  // namespace ozu
