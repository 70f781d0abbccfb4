/*
 * Re-encodes UTF-8 text one code point at a time: one helper decodes and moves the index forward,
 * the other appends the locale's bytes or reports failure, and the loop then tries a question mark
 * instead.
 */
#include "localization/utf8_to_multibyte.h"

#include <climits>
#include <cwchar>
#include <typeinfo>

namespace qel {
namespace {

// The code point that starts at `at`; advances `at` past it.
char32_t DecodeOne(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t following;
    char32_t point;
    if (lead < 0x80) {
        following = 0;
        point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        following = 1;
        point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        following = 2;
        point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        following = 3;
        point = lead & 0x07;
    } else {
        ++at;
        return U'?';
    }
    // The index is below the size, so the subtraction cannot wrap. With size 7, index 5 and lead
    // 0xE2, one byte remains where two are needed, so only the lead is consumed.
    if (text.size() - at - 1 < following) {
        ++at;
        return U'?';
    }
    // Each step makes room for six more bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
    for (std::size_t i = 1; i <= following; ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += following + 1;
    return point;
}

// Appends the locale's bytes for the code point; false when it has none.
bool AppendConverted(char32_t point, std::string& out) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(point), &state);
    if (length == static_cast<std::size_t>(-1) || length == 0)
        return false;
    out.append(bytes, length);
    return true;
}

}  // namespace

std::string Utf8ToMultibyte(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t point = DecodeOne(text, at);
        if (!AppendConverted(point, out) && !AppendConverted(U'?', out))
            throw std::bad_cast();
    }
    return out;
}

}  // namespace qel
