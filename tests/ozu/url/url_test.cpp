/*
 * Sends tables of URL texts through two ways of splitting, the Url class and free functions
 * filling UrlParts, and compares each split as one line of text. Describe writes that line for
 * either type, so both must match the same expected string. Accepted texts are composed back with
 * ToString, and refused ones must throw UrlSyntaxError with the exact message. The last tests set
 * components by hand. Components are pointer ranges, so the buffers behind them must outlive the
 * split.
 */
#include "ozu/url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ozu::network {
namespace {

// The components of a split, written as one line so a case reads as a row of a table.
template <typename CharT, typename Parts, typename Range>
std::string Describe(const Parts& parts, Range Parts::*user) {
    // Each unit is cut down to a char, which loses nothing for the plain ASCII used in the tables,
    // even when CharT is char16_t.
    auto text = [](const Range& r) {
        std::string out;
        for (const CharT* p = r.begin(); p != r.end(); ++p) {
            out += static_cast<char>(*p);
        }
        return out;
    };
    std::string out;
    auto field = [&](const char* name, const Range& r) {
        if (!r.empty()) {
            out += std::string(out.empty() ? "" : " ") + name + "=" + text(r);
        }
    };
    field("scheme", parts.scheme);
    // Url calls this range user and UrlParts calls it login; the member pointer lets one template
    // read both.
    field("user", parts.*user);
    field("password", parts.password);
    field("host", parts.host);
    field("port", parts.port);
    field("path", parts.path);
    field("query", parts.query);
    field("fragment", parts.fragment);
    for (auto [set, name] : {std::pair{parts.emptyLogin, "+emptyLogin"},
                             {parts.emptyPassword, "+emptyPassword"},
                             {parts.emptyQuery, "+emptyQuery"},
                             {parts.emptyFragment, "+emptyFragment"}}) {
        if (set) {
            out += std::string(out.empty() ? "" : " ") + name;
        }
    }
    return out;
}

template <typename CharT>
std::basic_string<CharT> Widen(const std::string& text) {
    // Each char becomes one CharT with no decoding, so case texts have to stay ASCII.
    return std::basic_string<CharT>(text.begin(), text.end());
}

template <typename CharT>
std::string Narrow(const ozu::types::basic_string_t<CharT>& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += static_cast<char>(text.data()[i]);
    }
    return out;
}

struct SplitCase {
    const char* text;
    const char* parts;     // Describe() of the split
    const char* composed;  // ToString() of the split; null when composing fails
};

const SplitCase kSplits[] = {
    {"abc://user:secret@h:8080/a/b?x=1#top",
     "scheme=abc user=user password=secret host=h port=8080 path=a/b query=x=1 fragment=top",
     "abc://user:secret@h:8080/a/b?x=1#top"},
    {"h:8080/p", "host=h port=8080 path=p", "h:8080/p"},
    {"h:8080", "host=h port=8080", "h:8080"},
    {"abc://h:", "scheme=abc host=h", "abc://h"},
    {"abc://h:/", "scheme=abc host=h", "abc://h"},
    {"urn:isbn:123", "scheme=urn path=isbn:123", "urn:/isbn:123"},
    {"h:8080?q", "scheme=h path=8080 query=q", "h:/8080?q"},
    {"MAILTO:a@b", "scheme=MAILTO path=a@b", "MAILTO:a@b"},
    {"mailto:", "scheme=mailto", nullptr},
    {"file:///etc/hosts", "scheme=file path=etc/hosts", "file:///etc/hosts"},
    {"unix:///run/engine.sock", "scheme=unix path=run/engine.sock", "unix:/run/engine.sock"},
    {"file:dir/name", "scheme=file path=dir/name", "file:///dir/name"},
    {"urn:word:42", "scheme=urn path=word:42", "urn:/word:42"},
    {"abc://[::1]:443/", "scheme=abc host=[::1] port=443", "abc://[::1]:443"},
    {"[::1]:443", "host=[::1] port=443", "[::1]:443"},
    {"abc://[::1]x:1", "scheme=abc host=[::1]", "abc://[::1]"},
    {"abc://@h/", "scheme=abc host=h +emptyLogin", "abc://@h"},
    {"abc://u:@h", "scheme=abc user=u host=h +emptyPassword", "abc://u:@h"},
    {"abc://h/?", "scheme=abc host=h +emptyQuery", "abc://h/?"},
    {"abc://h/#", "scheme=abc host=h +emptyFragment", "abc://h/#"},
    {"abc://h/a#b?c", "scheme=abc host=h path=a fragment=b?c", "abc://h/a#b?c"},
    {"u:p@h", "user=u password=p host=h", "u:p@h"},
    {"a@b@h", "user=b host=h", "b@h"},
    {"u:p@v@h", "user=v password=p host=h", "v:p@h"},
    {"/etc/hosts", "path=etc/hosts", "/etc/hosts"},
    {"h", "host=h", "h"},
    {"1a:b", "host=1a port=b", "1a:b"},
    {"?q", "query=q", "/?q"},
};

// Puts each row through both routes against one expected string, so a difference between Url and
// ParseUrl fails one of the two Describe checks.
template <typename CharT>
void CheckSplits() {
    for (const SplitCase& c : kSplits) {
        SCOPED_TRACE(c.text);
        const auto text = Widen<CharT>(c.text);
        Url<CharT> url;
        Url<CharT>::Parse({text.data(), text.data() + text.size()}, url);
        EXPECT_EQ(Describe<CharT>(url, &Url<CharT>::user), c.parts);

        UrlParts<CharT> parts;
        ParseUrl(text.data(), text.data() + text.size(), parts);
        EXPECT_EQ(Describe<CharT>(parts, &UrlParts<CharT>::login), c.parts);

        if (c.composed != nullptr) {
            EXPECT_EQ(Narrow(url.ToString()), c.composed);
        } else {
            // The row that gets here is mailto:, which splits into a scheme alone. ToString needs
            // an authority or a path after a scheme, so it must throw.
            EXPECT_THROW(url.ToString(), UrlSyntaxError);
        }
    }
}

TEST(UrlTest, SplitsAndComposesNarrowText) {
    CheckSplits<char>();
}
TEST(UrlTest, SplitsAndComposesUtf16Text) {
    CheckSplits<char16_t>();
}

struct RefusalCase {
    const char* text;
    const char* message;
};

const RefusalCase kRefusals[] = {
    {"", "No authority information or path present after URL scheme"},
    {"abc://", "No authority information or path present after URL scheme"},
    {"h:", "If URL without scheme contains a colon after host it must contain a port after colon"},
    {"unix:/run/engine.sock",
     "If URL without scheme contains a colon after host it must contain a port after colon"},
    {"file:/etc/hosts",
     "If URL without scheme contains a colon after host it must contain a port after colon"},
    {"[::1]:", "If URL without scheme contains a colon after host it must contain a port after colon"},
    {"abc://[::1", "Host name is specified the IPv6 address, which is not closed by ']'"},
    {"abc://[::1/]", "Host name is specified the IPv6 address, which is not closed by ']'"},
    {"abc://:secret@h", "URL string can not contain password without a user name"},
    {"abc://:8080", "URL string can not contain port without a host name or address"},
    {"abc://u@/p", "URL string con not contain user information without a host name or address"},
    {"abc://u@", "URL string con not contain user information without a host name or address"},
    {"abc://u@?q", "URL string con not contain user information without a host name or address"},
};

// Runs f and expects it to throw UrlSyntaxError with message.
template <typename F>
void ExpectRefusal(F&& f, const char* message) {
    try {
        f();
        // Reached only when f returns without throwing. The failure is not fatal, so later cases
        // still run, but an exception of another type is not caught here.
        ADD_FAILURE() << "accepted";
    } catch (const UrlSyntaxError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Both routes must refuse a text with the same words, and each call fills a fresh object, so no
// earlier row can affect it.
template <typename CharT>
void CheckRefusals() {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.text);
        const auto text = Widen<CharT>(c.text);
        ExpectRefusal(
            [&] {
                Url<CharT> url;
                Url<CharT>::Parse({text.data(), text.data() + text.size()}, url);
            },
            c.message);
        ExpectRefusal(
            [&] {
                UrlParts<CharT> parts;
                ParseUrl(text.data(), text.data() + text.size(), parts);
            },
            c.message);
    }
}

TEST(UrlTest, RefusesMalformedNarrowText) {
    CheckRefusals<char>();
}
TEST(UrlTest, RefusesMalformedUtf16Text) {
    CheckRefusals<char16_t>();
}

TEST(UrlTest, EntryStepDropsUrlPrefix) {
    // The url: prefix is dropped in any letter case, so uRl:h:1 is split as h:1, while urn:x keeps
    // its scheme. A text that is empty, or empty once the prefix is gone, yields no components
    // here, whereas Parse and ParseUrl throw for an empty text.
    struct Case {
        const char* text;
        const char* parts;
    } cases[] = {
        {"", ""},
        {"url:", ""},
        {"URL:abc://h", "scheme=abc host=h"},
        {"uRl:h:1", "host=h port=1"},
        {"urn:x", "scheme=urn path=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ozu::types::string16_t wide(Widen<char16_t>(c.text).c_str());
        const auto url = Url<char16_t>::FromString(wide);
        EXPECT_EQ(Describe<char16_t>(url, &Url<char16_t>::user), c.parts);

        const std::string text = c.text;
        UrlParts<char> parts;
        ParseUrlValue(text.data(), text.data() + text.size(), parts);
        EXPECT_EQ(Describe<char>(parts, &UrlParts<char>::login), c.parts);
    }
}

// Components pointed at other buffers, as the settings code does to mask or restore a password.
TEST(UrlTest, ComposesEditedComponents) {
    const std::string mask = "***";
    const std::string v6 = "::1";
    struct Case {
        const char* text;
        void (*edit)(Url<char>&, const std::string&);
        const std::string* buffer;
        const char* composed;
    } cases[] = {
        {"abc://u:secret@h/p",
         [](Url<char>& u, const std::string& b) {
             u.password = {b.data(), b.data() + b.size()};
         },
         &mask, "abc://u:***@h/p"},
        {"abc://h:1",
         [](Url<char>& u, const std::string& b) {
             u.host = {b.data(), b.data() + b.size()};
         },
         &v6, "abc://[::1]:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        Url<char> url;
        Url<char>::Parse({text.data(), text.data() + text.size()}, url);
        // Only a range is redirected and text stays unchanged, so ToString reads from two buffers
        // that must both still be alive.
        c.edit(url, *c.buffer);
        EXPECT_EQ(Narrow(url.ToString()), c.composed);
    }
}

TEST(UrlTest, RefusesInconsistentComponents) {
    const std::string a = "a";
    // The checks turn on whether a component is empty, so one letter serves for each. The stored
    // Url copies point into a, which outlives them.
    const Url<char>::range_t word{a.data(), a.data() + 1};
    struct Case {
        Url<char> url;
        const char* message;
    };
    std::vector<Case> cases;
    auto add = [&](auto edit, const char* message) {
        Url<char> url;
        edit(url);
        cases.push_back({url, message});
    };
    add([&](Url<char>& u) { u.scheme = word; },
        "URL scheme must be followed by authority or path, witch are both absent");
    add(
        [&](Url<char>& u) {
            u.port = word;
            u.path = word;
        },
        "URL string can not contain port without a host name or address");
    add(
        [&](Url<char>& u) {
            u.user = word;
            u.path = word;
        },
        "URL string can not contain user information without host information");
    add(
        [&](Url<char>& u) {
            u.password = word;
            u.host = word;
        },
        "URL string can not contain password without a user name");
    add(
        [&](Url<char>& u) {
            u.host = word;
            u.user = word;
            u.emptyLogin = true;
        },
        "URL login information is not consistent, empty login flag is set with non-empty login");
    add(
        [&](Url<char>& u) {
            u.host = word;
            u.user = word;
            u.password = word;
            u.emptyPassword = true;
        },
        "URL password information is not consistent, empty password flag is set with non-empty password");
    add(
        [&](Url<char>& u) {
            u.host = word;
            u.query = word;
            u.emptyQuery = true;
        },
        "URL query information is not consistent, empty query flag is set with non-empty query");
    // Repeats the query check with a path present, so the contradiction must be caught with and
    // without one.
    add(
        [&](Url<char>& u) {
            u.host = word;
            u.path = word;
            u.query = word;
            u.emptyQuery = true;
        },
        "URL query information is not consistent, empty query flag is set with non-empty query");
    add(
        [&](Url<char>& u) {
            u.host = word;
            u.fragment = word;
            u.emptyFragment = true;
        },
        "URL fragment information is not consistent, empty fragment flag is set with non-empty fragment");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectRefusal([&] { c.url.ToString(); }, c.message);
    }
    // A path needs neither scheme nor host, and it is written with a leading slash that the range
    // itself does not contain.
    Url<char> onlyPath;
    onlyPath.path = word;
    EXPECT_EQ(Narrow(onlyPath.ToString()), "/a");
}

}  // namespace
}  // namespace ozu::network
