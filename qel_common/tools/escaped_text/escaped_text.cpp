/*
 * Makes control characters visible as escapes; the check and the replacement share one predicate,
 * so they agree on which bytes count. Backslashes are not doubled, so the result cannot be
 * reliably turned back into the original.
 */
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::tools {

namespace {

constexpr unsigned char kDelete = 0x7F;

// The parameter is unsigned because a signed char holding a multibyte character's byte, such as
// 0xC3, would be negative and pass as below 0x20.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == kDelete;
}

}  // namespace

bool HasControlCharacters(std::string_view text) noexcept {
    for (const char c : text) {
        if (IsControl(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}

std::string EscapeControlCharacters(std::string_view text) {
    static constexpr char kLetters[] = "abtnvfr";  // '\a' to '\r'
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t plain = 0; plain < text.size();) {
        std::size_t end = plain;
        while (end < text.size() && !IsControl(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        // Copies the whole run before the control character at once; the run may be empty.
        escaped.append(text.data() + plain, end - plain);
        if (end == text.size()) {
            break;
        }
        plain = end + 1;
        const auto byte = static_cast<unsigned char>(text[end]);
        if (byte >= '\a' && byte <= '\r') {
            escaped += '\\';
            // Line feed is 10 and '\a' is 7, so index 3 picks 'n'. A byte outside this range, such
            // as 27, becomes "\x1b".
            escaped += kLetters[byte - '\a'];
        } else {
            escaped += "\\x";
            escaped += kDigits[byte >> 4];
            escaped += kDigits[byte & 0xF];
        }
    }
    return escaped;
}

}  // namespace qel::tools
