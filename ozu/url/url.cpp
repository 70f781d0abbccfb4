/*
 * Splits URL text into ranges that point into the caller's buffer, and joins such ranges back into
 * text. Parsing runs through one splitter, which first decides whether the text opens with a
 * scheme or with an authority, then hands the rest on from authority to host and port to path,
 * query and fragment. Each step writes straight into the caller's record, and later steps read
 * what earlier ones set, so their order matters. The empty flags record a separator with nothing
 * behind it, which an empty range alone cannot show. Composing reads the same record and throws
 * where the components contradict each other.
 */
#include "ozu/url/url.h"

#include <algorithm>

namespace ozu::network {
namespace {

const char kNoAuthority[] = "No authority information or path present after URL scheme";
const char kPasswordWithoutUser[] = "URL string can not contain password without a user name";
const char kUserWithoutHostName[] =
    "URL string con not contain user information without a host name or address";
const char kUnclosedIpv6[] = "Host name is specified the IPv6 address, which is not closed by ']'";
const char kColonWithoutPort[] =
    "If URL without scheme contains a colon after host it must contain a port after colon";
const char kPortWithoutHost[] = "URL string can not contain port without a host name or address";
// Thrown when composing; the splitter reports the same state with kUserWithoutHostName.
const char kUserWithoutHostInfo[] = "URL string can not contain user information without host information";
const char kNothingAfterScheme[] = "URL scheme must be followed by authority or path, witch are both absent";
const char kInconsistentLogin[] =
    "URL login information is not consistent, empty login flag is set with non-empty login";
const char kInconsistentPassword[] =
    "URL password information is not consistent, empty password flag is set with non-empty password";
const char kInconsistentQuery[] =
    "URL query information is not consistent, empty query flag is set with non-empty query";
const char kInconsistentFragment[] =
    "URL fragment information is not consistent, empty fragment flag is set with non-empty fragment";

// These characters decide how the text's opening is read; '[' is not among them, so a bracketed
// address is first cut at its inner colon and told apart later by failing IsScheme.
template <typename CharT>
bool IsDelimiter(CharT c) {
    return c == ':' || c == '?' || c == '/' || c == '@' || c == '#';
}

template <typename CharT>
bool IsLetter(CharT c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

template <typename CharT>
bool IsDigit(CharT c) {
    return c >= '0' && c <= '9';
}

template <typename CharT>
CharT ToLowerAscii(CharT c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<CharT>(c - 'A' + 'a') : c;
}

// True when [first, last) begins with `lower` (ASCII, compared without letter case).
template <typename CharT>
bool StartsWithNoCase(const CharT* first, const CharT* last, const char* lower) {
    // The end check comes before the read, so text shorter than `lower` fails without reading past
    // `last`. `lower` must already be lower case, since only the text is folded.
    for (; *lower != 0; ++lower, ++first) {
        if (first == last || ToLowerAscii(*first) != static_cast<CharT>(*lower)) {
            return false;
        }
    }
    return true;
}

template <typename CharT>
bool EqualsNoCase(const ozu::types::range_t<const CharT*>& text, const char* lower) {
    return text.size() == std::char_traits<char>::length(lower) &&
           StartsWithNoCase(text.begin(), text.end(), lower);
}

template <typename CharT>
bool IsEmpty(const ozu::types::range_t<const CharT*>& range) {
    return range.empty();
}

template <typename CharT>
bool IsScheme(const CharT* first, const CharT* last) {
    if (first == last || !IsLetter(*first)) {
        return false;
    }
    return std::all_of(first + 1, last,
                       [](CharT c) { return IsLetter(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// The one splitter behind Url::Parse and ParseUrl; `User` names the user-name member of Parts.
template <typename CharT, typename Parts, ozu::types::range_t<const CharT*> Parts::*User>
class Splitter {
public:
    // `parts` is not cleared here: components absent from the text keep their old values.
    Splitter(const CharT* last, Parts& parts) : m_last(last), m_parts(parts) {}

    void Run(const CharT* first) {
        // Must come before the general rules: in "mailto:bob@h" the '@' after the colon would
        // otherwise make "mailto" a user name and "bob" its password.
        if (m_last - first >= 7 && StartsWithNoCase(first, m_last, "mailto:")) {
            Set(m_parts.scheme, first, first + 6);
            PathQueryFragment(first + 7);
            return;
        }
        if (first == m_last) {
            throw UrlSyntaxError(kNoAuthority);
        }
        const CharT* colon = std::find_if(first, m_last, IsDelimiter<CharT>);
        // Without a colon as the first delimiter there is no scheme: "example.com/a" gives host
        // "example.com" and path "a".
        if (colon == m_last || *colon != ':') {
            Authority(first);
            return;
        }
        if (m_last - colon >= 3 && colon[1] == '/' && colon[2] == '/') {
            Set(m_parts.scheme, first, colon);
            if (colon + 3 == m_last) {
                throw UrlSyntaxError(kNoAuthority);
            }
            Authority(colon + 3);
            return;
        }
        // The text up to the next delimiter settles what a colon without "//" means.
        // "news:comp.lang" is scheme and path, "localhost:8080/x" is host and port, and "bob:pw@h"
        // is user and password.
        const CharT* next = std::find_if(colon + 1, m_last, IsDelimiter<CharT>);
        // Also true when nothing stands between the colon and `next`, so "h:" goes to Authority
        // and is refused there as a colon without a port.
        const bool hostAndPort =
            (next == m_last || *next == '/') && std::all_of(colon + 1, next, IsDigit<CharT>);
        if ((next != m_last && *next == '@') || hostAndPort || !IsScheme(first, colon)) {
            Authority(first);
            return;
        }
        Set(m_parts.scheme, first, colon);
        PathQueryFragment(colon + 1);
    }

private:
    static void Set(ozu::types::range_t<const CharT*>& range, const CharT* first, const CharT* last) {
        range = ozu::types::range_t<const CharT*>(first, last);
    }

    void Authority(const CharT* start) {
        // User, host and port are searched for only up to here, so an '@' or ':' in the path or
        // query cannot be taken for part of the authority.
        const CharT* end =
            std::find_if(start, m_last, [](CharT c) { return c == '/' || c == '?' || c == '#'; });
        const CharT* segment = start;
        for (const CharT* at = std::find(segment, end, '@'); at != end; at = std::find(segment, end, '@')) {
            // With no colon the search returns `at`, and the whole segment becomes the user name.
            // "bob:@h" sets emptyPassword, while "bob@h" leaves it clear.
            const CharT* colon = std::find(segment, at, ':');
            Set(m_parts.*User, segment, colon);
            if (IsEmpty(m_parts.*User)) {
                m_parts.emptyLogin = true;
            }
            if (colon != at) {
                Set(m_parts.password, colon + 1, at);
                if (IsEmpty(m_parts.password)) {
                    m_parts.emptyPassword = true;
                }
            }
            if (IsEmpty(m_parts.*User) && !IsEmpty(m_parts.password)) {
                throw UrlSyntaxError(kPasswordWithoutUser);
            }
            segment = at + 1;
        }
        HostAndPort(segment, end);
    }

    void HostAndPort(const CharT* segment, const CharT* end) {
        if (segment != end) {
            const CharT* hostEnd;
            const CharT* colon = nullptr;
            // An IPv6 address has colons of its own, so the port colon is looked for only right
            // after ']'. The brackets stay in the host: "[::1]:80" gives host "[::1]" and port
            // "80".
            if (*segment == '[') {
                const CharT* close = std::find(segment + 1, end, ']');
                if (close == end) {
                    throw UrlSyntaxError(kUnclosedIpv6);
                }
                hostEnd = close + 1;
                if (hostEnd != end && *hostEnd == ':') {
                    colon = hostEnd;
                }
            } else {
                hostEnd = std::find(segment, end, ':');
                if (hostEnd != end) {
                    colon = hostEnd;
                }
            }
            Set(m_parts.host, segment, hostEnd);
            if (colon != nullptr) {
                if (colon + 1 == end && IsEmpty(m_parts.scheme)) {
                    throw UrlSyntaxError(kColonWithoutPort);
                }
                Set(m_parts.port, colon + 1, end);
            }
            if (IsEmpty(m_parts.host) && !IsEmpty(m_parts.port)) {
                throw UrlSyntaxError(kPortWithoutHost);
            }
        }
        // Outside the block above because the segment after the last '@' can be empty, as in
        // "bob@".
        if (IsEmpty(m_parts.host) && !IsEmpty(m_parts.*User)) {
            throw UrlSyntaxError(kUserWithoutHostName);
        }
        // A '?' or '#' that ends the authority is passed on, because the next step searches for
        // it; a '/' is skipped.
        if (end == m_last) {
            return;
        }
        // The '/' that ends the authority is not part of the path.
        PathQueryFragment(*end == '/' ? end + 1 : end);
    }

    void PathQueryFragment(const CharT* start) {
        if (start == m_last) {
            return;
        }
        // A missing mark yields m_last, so the smaller position always ends the path. A '?' behind
        // the '#' belongs to the fragment: "a#b?c" has path "a", no query and fragment "b?c".
        const CharT* question = std::find(start, m_last, '?');
        const CharT* hash = std::find(start, m_last, '#');
        Set(m_parts.path, start, std::min(question, hash));
        if (question < hash) {
            Set(m_parts.query, question + 1, hash);
            m_parts.emptyQuery = IsEmpty(m_parts.query);
        }
        if (hash != m_last) {
            Set(m_parts.fragment, hash + 1, m_last);
            m_parts.emptyFragment = IsEmpty(m_parts.fragment);
        }
    }

    // End of the whole text, whereas `end` in the authority steps may come earlier.
    const CharT* m_last;
    Parts& m_parts;
};

// Drops a leading "URL:"; returns false when nothing is left to parse.
template <typename CharT>
bool SkipUrlPrefix(const CharT*& first, const CharT* last) {
    if (first == last) {
        return false;
    }
    if (last - first >= 4 && StartsWithNoCase(first, last, "url:")) {
        first += 4;
    }
    return first != last;
}

template <typename CharT>
void Append(ozu::types::basic_string_t<CharT>& out, const ozu::types::range_t<const CharT*>& range) {
    out.append(range.begin(), range.size());
}

// Widens an ASCII character to the string's unit, so one ToString body serves both character
// types.
template <typename CharT>
void Append(ozu::types::basic_string_t<CharT>& out, char c) {
    const CharT unit = static_cast<CharT>(c);
    out.append(&unit, 1);
}

}  // namespace

// The result points into `text`, so passing a temporary string leaves its ranges dangling once the
// full expression ends.
template <typename CharT>
Url<CharT> Url<CharT>::FromString(const string_t& text) {
    Url result;
    const CharT* first = text.data();
    const CharT* last = first + text.size();
    if (SkipUrlPrefix(first, last)) {
        Parse(range_t{first, last}, result);
    }
    return result;
}

// Unlike FromString, this throws on empty text and keeps a leading "URL:" as part of the input.
// Pass a new `result`, since flags set earlier are not all cleared.
template <typename CharT>
void Url<CharT>::Parse(const range_t& text, Url& result) {
    Splitter<CharT, Url, &Url::user>(text.end(), result).Run(text.begin());
}

template <typename CharT>
typename Url<CharT>::string_t Url<CharT>::ToString() const {
    string_t out;
    if (!IsEmpty(scheme)) {
        Append(out, scheme);
        Append(out, ':');
    }
    // Whether anything follows the authority; the first component that answers decides.
    bool followed = !IsEmpty(path);
    // Looked at only when the path is empty, so a contradictory query beside a path passes here
    // and is caught when the query is written.
    if (!followed && (!IsEmpty(query) || emptyQuery)) {
        if (!IsEmpty(query) && emptyQuery) {
            throw UrlSyntaxError(kInconsistentQuery);
        }
        followed = true;
    }
    if (!followed && (!IsEmpty(fragment) || emptyFragment)) {
        if (!IsEmpty(fragment) && emptyFragment) {
            throw UrlSyntaxError(kInconsistentFragment);
        }
        followed = true;
    }
    if (IsEmpty(user) && !IsEmpty(password)) {
        throw UrlSyntaxError(kPasswordWithoutUser);
    }
    if (IsEmpty(host)) {
        if (!IsEmpty(port)) {
            throw UrlSyntaxError(kPortWithoutHost);
        }
        if (!IsEmpty(user)) {
            throw UrlSyntaxError(kUserWithoutHostInfo);
        }
        if (!followed) {
            throw UrlSyntaxError(kNothingAfterScheme);
        }
        if (EqualsNoCase(scheme, "file")) {
            Append(out, '/');
            Append(out, '/');
        }
    } else {
        if (!IsEmpty(scheme)) {
            Append(out, '/');
            Append(out, '/');
        }
        if (!IsEmpty(user)) {
            if (emptyLogin) {
                throw UrlSyntaxError(kInconsistentLogin);
            }
            Append(out, user);
            if (!IsEmpty(password) && emptyPassword) {
                throw UrlSyntaxError(kInconsistentPassword);
            }
            if (!IsEmpty(password) || emptyPassword) {
                Append(out, ':');
                Append(out, password);
            }
            Append(out, '@');
        } else if (emptyLogin) {
            Append(out, '@');
        }
        // A host filled in by hand as "::1" needs brackets, or its colons would read as the start
        // of a port; a parsed one already has them. Reading host[0] relies on the host being
        // non-empty in this branch.
        const bool bracket = host[0] != '[' && std::find(host.begin(), host.end(), ':') != host.end();
        if (bracket) {
            Append(out, '[');
        }
        Append(out, host);
        if (bracket) {
            Append(out, ']');
        }
        if (!IsEmpty(port)) {
            Append(out, ':');
            Append(out, port);
        }
        if (!followed) {
            return out;
        }
    }
    if (!EqualsNoCase(scheme, "mailto")) {
        Append(out, '/');
    }
    Append(out, path);
    if (!IsEmpty(query)) {
        if (emptyQuery) {
            throw UrlSyntaxError(kInconsistentQuery);
        }
        Append(out, '?');
        Append(out, query);
    } else if (emptyQuery) {
        Append(out, '?');
    }
    if (!IsEmpty(fragment)) {
        if (emptyFragment) {
            throw UrlSyntaxError(kInconsistentFragment);
        }
        Append(out, '#');
        Append(out, fragment);
    } else if (emptyFragment) {
        Append(out, '#');
    }
    return out;
}

template <typename CharT>
void ParseUrl(const CharT* first, const CharT* last, UrlParts<CharT>& parts) {
    Splitter<CharT, UrlParts<CharT>, &UrlParts<CharT>::login>(last, parts).Run(first);
}

template <typename CharT>
void ParseUrlValue(const CharT* first, const CharT* last, UrlParts<CharT>& parts) {
    // Advances the local `first` past the prefix, so "URL:h:80" is parsed as "h:80".
    if (SkipUrlPrefix(first, last)) {
        ParseUrl(first, last, parts);
    }
}

// The template bodies are visible only here, so a further character type needs its own
// instantiations or callers will not link.
template struct Url<char>;
template struct Url<char16_t>;
template void ParseUrl(const char*, const char*, UrlParts<char>&);
template void ParseUrl(const char16_t*, const char16_t*, UrlParts<char16_t>&);
template void ParseUrlValue(const char*, const char*, UrlParts<char>&);
template void ParseUrlValue(const char16_t*, const char16_t*, UrlParts<char16_t>&);

}  // namespace ozu::network
