#pragma once

// Splitting URL text into components without copying, and composing text from components.
// `Url` (with `user`) and `UrlParts` (with `login`) are filled by the same parser.
// Any thread may use these on its own objects; the parsed text must outlive the components.

#include <stdexcept>
#include <string>

#include "ozu/containers/range.h"
#include "ozu/strings/string.h"

namespace ozu::network {

// A refused text or an inconsistent set of components; what() is the reason.
class UrlSyntaxError : public std::logic_error {
public:
    explicit UrlSyntaxError(const char* message) : std::logic_error(message) {}
};

// URL components as ranges into the caller's text. A new object has every range empty and every
// flag clear. A failed Parse leaves what it had set already; discard the object then.
template <typename CharT>
struct Url {
    using range_t = ozu::types::range_t<const CharT*>;
    using string_t = ozu::types::basic_string_t<CharT>;

    range_t scheme{};
    range_t user{};
    range_t password{};
    range_t host{};
    range_t port{};
    range_t path{};
    range_t query{};
    range_t fragment{};
    bool emptyLogin = false;
    bool emptyPassword = false;
    bool emptyQuery = false;
    bool emptyFragment = false;

    // Drops a leading "URL:" (any letter case); an empty rest gives an empty Url. Throws UrlSyntaxError.
    static Url FromString(const string_t& text);
    // Fills `result` from [text.begin, text.end). Throws UrlSyntaxError.
    static void Parse(const range_t& text, Url& result);
    // Throws UrlSyntaxError when the components do not fit together.
    string_t ToString() const;
};

// The same components under the names the settings validators use. The caller starts from a
// default-constructed record.
template <typename CharT>
struct UrlParts {
    using range_t = ozu::types::range_t<const CharT*>;

    range_t scheme{};
    range_t login{};
    range_t password{};
    range_t host{};
    range_t port{};
    range_t path{};
    range_t query{};
    range_t fragment{};
    bool emptyLogin = false;
    bool emptyPassword = false;
    bool emptyQuery = false;
    bool emptyFragment = false;
};

// Splits [first, last) into `parts`. Throws UrlSyntaxError.
template <typename CharT>
void ParseUrl(const CharT* first, const CharT* last, UrlParts<CharT>& parts);

// The entry step for a whole setting value: drops a leading "URL:" (any letter case) and parses
// the rest, leaving `parts` untouched when nothing remains. Throws UrlSyntaxError.
template <typename CharT>
void ParseUrlValue(const CharT* first, const CharT* last, UrlParts<CharT>& parts);

extern template struct Url<char>;
extern template struct Url<char16_t>;
extern template void ParseUrl(const char*, const char*, UrlParts<char>&);
extern template void ParseUrl(const char16_t*, const char16_t*, UrlParts<char16_t>&);
extern template void ParseUrlValue(const char*, const char*, UrlParts<char>&);
extern template void ParseUrlValue(const char16_t*, const char16_t*, UrlParts<char16_t>&);

}  // namespace ozu::network
