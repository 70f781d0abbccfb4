/*
 * Runs a wildcard matcher through a table of patterns and flags, then checks the mask helpers that
 * compare one mask with one name, one mask with many names or one name with many masks. The
 * matcher returns 0 for a match and 1 otherwise, while most helpers give result codes and
 * MatchesAnyMask a bool. An empty list matches nothing, not even for "*".
 */
#include "qel_common/tools/masks/masks.h"

#include <gtest/gtest.h>

#include "qel_common/tools/masks/wildcard.h"

namespace qel::tools {
namespace {

struct WildcardCase {
    const char* pattern;
    const char* text;
    uint32_t flags;
    bool matches;
};

// With this flag "*" and "?" stop at "/"; without it they cross it.
constexpr uint32_t kPath = kWildcardPathName;
// Makes the backslash an ordinary character instead of a quote for the next one.
constexpr uint32_t kNoEscape = kWildcardNoEscape;
constexpr uint32_t kPeriod = kWildcardPeriod;

// A pattern must cover the whole text. For "*.log" on "trace.log.log" the star can't stop at the
// first ".log", since four characters would be left over; it has to grow to "trace.log". A
// backslash at the end of a pattern stands for itself.
const WildcardCase kWildcardCases[] = {
    {"*", "", 0, true},
    {"*", "any/thing.txt", 0, true},
    {"", "", 0, true},
    {"", "a", 0, false},
    {"?", "", 0, false},
    {"?", "a", 0, true},
    {"a?c", "abc", 0, true},
    {"a?c", "ac", 0, false},
    {"abc", "abd", 0, false},
    {"abc", "ABC", 0, false},
    {"abc", "abcd", 0, false},
    {"a*b", "a", 0, false},
    {"a*b", "axxb", 0, true},
    {"a*b", "axxbc", 0, false},
    {"*.log", "trace.log.log", 0, true},
    {"**.log", "trace.log", 0, true},
    {"**.log", "trace.txt", 0, false},
    // Without path mode "*" and "?" cross "/".
    {"/tmp/*", "/tmp/a/b", 0, true},
    {"/tmp/?", "/tmp//", 0, true},
    {"/tmp/*", "/tmp/a/b", kPath, false},
    {"/tmp/*", "/tmp/a", kPath, true},
    {"/tmp/?", "/tmp//", kPath, false},
    {"/*/x", "/a/x", kPath, true},
    {"/*/x", "/a/b/x", kPath, false},
    {"/*/x", "/a", kPath, false},
    {"/a*c/x", "/abc/x", kPath, true},
    {"/a*c/x", "/ab/c/x", kPath, false},
    // Leading periods.
    {"*", ".hidden", kPeriod, false},
    {".*", ".hidden", kPeriod, true},
    {"?hidden", ".hidden", kPeriod, false},
    {"*", ".hidden", 0, true},
    {"dir/*", "dir/.hidden", kPath | kPeriod, false},
    {"dir/.*", "dir/.hidden", kPath | kPeriod, true},
    {"dir/*", "dir/.hidden", kPeriod, true},
    {"a*", "a.b", kPeriod, true},
    // Escapes.
    {"a\\*b", "a*b", 0, true},
    {"a\\*b", "axb", 0, false},
    {"a\\?", "a?", 0, true},
    {"a\\?", "ab", 0, false},
    {"x\\*", "x*", 0, true},
    {"x\\", "x\\", 0, true},
    {"x\\", "x", 0, false},
    {"a\\b", "a\\b", kNoEscape, true},
    {"a\\b", "ab", kNoEscape, false},
    {"a\\b", "ab", 0, true},
    {"a\\*", "a\\xyz", kNoEscape, true},
    // No bracket expressions; bytes above 0x7F compare as they are.
    {"[ab]", "[ab]", 0, true},
    {"[ab]", "a", 0, false},
    {"\xD0\x90*", "\xD0\x90\xD0\x91", 0, true},
    {"\xD0\x90", "\xD0\xB0", 0, false},
};

TEST(WildcardMatchTest, MatchesTableOfCases) {
    for (const auto& c : kWildcardCases) {
        // The sense is inverted: 0 is the match.
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, c.flags), c.matches ? 0 : 1)
            << "pattern '" << c.pattern << "' text '" << c.text << "' flags " << c.flags;
    }
}

TEST(MaskTest, MatchMaskAnswersWithResultCodes) {
    using S = ozu::types::string8_t;
    EXPECT_EQ(MatchMask(S("/tmp/*"), S("/tmp/a/b")), ozu::sOk);
    EXPECT_EQ(MatchMask(S("/tmp/*"), S("/var/a")), ozu::eFail);
    // No flags: a backslash quotes.
    EXPECT_EQ(MatchMask(S("a\\*"), S("a*")), ozu::sOk);
    // The quoted star stands for a star only, so a backslash in the name does not fit it.
    EXPECT_EQ(MatchMask(S("a\\*"), S("a\\b")), ozu::eFail);
}

// One mask against a list of names; a single matching name is enough.
TEST(MaskTest, MatchMaskAnyLooksForAnyMatchingName) {
    using S = ozu::types::string8_t;
    const MaskList names{S("/var/log/x"), S("/home/user/file.txt")};
    EXPECT_EQ(MatchMaskAny(S("*.txt"), names), ozu::sOk);
    EXPECT_EQ(MatchMaskAny(S("*.doc"), names), ozu::eFail);
    EXPECT_EQ(MatchMaskAny(S("*"), MaskList{}), ozu::eFail);
}

// The reverse of MatchMaskAny: the name comes first and the list holds masks. For "Sample.Test12"
// the "?" takes "1" and the "2" is left over, so the mask fails.
TEST(MaskTest, MatchesAnyMaskLooksForAnyMaskThatMatchesTheName) {
    using S = ozu::types::string8_t;
    const MaskList masks{S("Trojan.*"), S("*.Test?")};
    EXPECT_TRUE(MatchesAnyMask(S("Trojan.Win32"), masks));
    EXPECT_TRUE(MatchesAnyMask(S("Sample.Test1"), masks));
    EXPECT_FALSE(MatchesAnyMask(S("Sample.Test12"), masks)) << "the whole name must match";
    EXPECT_FALSE(MatchesAnyMask(S("trojan.Win32"), masks)) << "letter case counts";
    EXPECT_FALSE(MatchesAnyMask(S("anything"), MaskList{}));
}

TEST(MaskTest, RootedMaskGetsALeadingSlash) {
    using S = ozu::types::string8_t;
    const MaskList names{S("/tmp/a")};
    EXPECT_EQ(MatchMaskAny(S("tmp/*"), names), ozu::eFail);
    EXPECT_EQ(MatchRootedMaskAny(S("tmp/*"), names), ozu::sOk);
    EXPECT_EQ(MatchRootedMaskAny(S("/tmp/*"), names), ozu::sOk);
    EXPECT_EQ(MatchRootedMaskAny(S("var/*"), names), ozu::eFail);
    // An empty mask stays empty and matches only an empty name.
    EXPECT_EQ(MatchRootedMaskAny(S(""), MaskList{S("")}), ozu::sOk);
    EXPECT_EQ(MatchRootedMaskAny(S(""), names), ozu::eFail);
}

// No syntax is refused, because an unclosed bracket or a final backslash simply counts as a
// literal character.
TEST(MaskTest, EveryMaskIsValid) {
    for (const char* mask : {"", "*", "?", "/dummy/path", "\\", "[", "a\\", "**/x", "\xFF"}) {
        EXPECT_TRUE(IsValidMask(ozu::types::string8_t(mask))) << mask;
    }
}

}  // namespace
}  // namespace qel::tools
