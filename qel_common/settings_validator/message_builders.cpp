/*
 * Turns arguments of different types into message parameters, with the overload chosen by the
 * argument's type. Numbers are formatted and UTF-16 is converted first, so that they and the plain
 * texts all end in TextParam with an explicit length; a nested message fills the parameter's
 * message field instead.
 */
#include "qel_common/settings_validator/message_builders.h"

#include <charconv>

#include "ozu/text/convert.h"

namespace qel::validators {
namespace {

TrMessage::Param TextParam(const char* text, size_t length) {
    TrMessage::Param param;
    param.text = ozu::types::string8_t(text, length);
    return param;
}

template <typename Number>
TrMessage::Param NumberParam(Number value) {
    // The longest number, a uint64_t, has 20 digits, so to_chars cannot run out of room and its
    // error code needs no test.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof(digits), value);
    // to_chars writes no terminating NUL, so the length comes from its end pointer.
    return TextParam(digits, static_cast<size_t>(written.ptr - digits));
}

}  // namespace

TrMessage::Param MessageParam(const char* text) {
    // The text must be a non-null, NUL-terminated string.
    return TextParam(text, std::char_traits<char>::length(text));
}

TrMessage::Param MessageParam(const std::string& text) {
    return TextParam(text.data(), text.size());
}

TrMessage::Param MessageParam(const ozu::types::string8_t& text) {
    return TextParam(text.data(), text.size());
}

TrMessage::Param MessageParam(const ozu::types::string16_t& text) {
    return MessageParam(ozu::text::Utf16ToMultibyte(text.data(), text.size()));
}

TrMessage::Param MessageParam(ozu::types::range_t<const char16_t*> text) {
    return MessageParam(ozu::text::Utf16ToMultibyte(text.data(), text.size()));
}

TrMessage::Param MessageParam(int32_t value) {
    return NumberParam(value);
}

TrMessage::Param MessageParam(uint32_t value) {
    return NumberParam(value);
}

TrMessage::Param MessageParam(uint64_t value) {
    return NumberParam(value);
}

TrMessage::Param MessageParam(const TrMessage& message) {
    TrMessage::Param param;
    param.message = message;
    return param;
}

}  // namespace qel::validators
