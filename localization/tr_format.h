#pragma once
// TrFormat: the catalogue text of a message in the current interface language with arguments put
// into its positional placeholders ("%1$s", "%2$x"). Texts go in as they are, numbers in decimal
// unless the placeholder asks otherwise. Arguments beyond the placeholders are ignored; a malformed
// text or a placeholder left without an argument gives kBadFormatText. Never throws; any thread
// (see translator.h).

#include <string>
#include <string_view>

#include <boost/format.hpp>

#include "localization/translator.h"
#include "ozu/strings/string.h"
#include "ozu/text/convert.h"

namespace qel {
namespace detail {

inline std::string_view FormatArgument(const char* text) {
    return text ? text : "";
}
inline std::string_view FormatArgument(const ozu::types::string8_t& text) {
    return {text.data(), text.size()};
}
inline std::string FormatArgument(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToMultibyte(text);
}
template <class T>
const T& FormatArgument(const T& value) {
    return value;
}

}  // namespace detail

template <class... Args>
std::string TrFormat(Msg id, unsigned form, const Args&... args) noexcept {
    try {
        boost::format format(TranslationInnards::Tr(id, form));
        format.exceptions(boost::io::all_error_bits & ~boost::io::too_many_args_bit);
        ((format % detail::FormatArgument(args)), ...);
        return format.str();
    } catch (...) {
        return kBadFormatText;
    }
}

namespace remote_actions {
using qel::TrFormat;
}

}  // namespace qel
