/*
 * Checks how version texts become four integers, how the resulting Version values compare, and how
 * backslash-n pairs become line feeds. The parsing tables go through ExpectParts, which compares
 * the parts one at a time.
 */
#include "qel_common/supervisor/version.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::tools {
namespace {

using supervisor::Version;

// Non-fatal checks let one bad case report all of its wrong parts. The quotes keep blanks and the
// empty text visible in the output.
void ExpectParts(const Version& version, int major, int minor, int patch, int build,
                 const std::string& text) {
    EXPECT_EQ(version.major, major) << '"' << text << '"';
    EXPECT_EQ(version.minor, minor) << '"' << text << '"';
    EXPECT_EQ(version.patch, patch) << '"' << text << '"';
    EXPECT_EQ(version.build, build) << '"' << text << '"';
}

TEST(ParseVersion, ReadsUpToFourDecimalParts) {
    const struct {
        std::string text;
        int major, minor, patch, build;
    } cases[] = {
        {"1.2.3.4", 1, 2, 3, 4},
        {"7", 7, 0, 0, 0},
        {"7.1", 7, 1, 0, 0},
        {"7.1.2", 7, 1, 2, 0},
        // Pieces after the fourth are never read.
        {"1.2.3.4.5", 1, 2, 3, 4},
        {"1.2.3.4.beta", 1, 2, 3, 4},
        {"1.2.3.4.", 1, 2, 3, 4},
        // Each piece reads as std::stoi reads: blanks, a sign, leading zeros, trailing letters.
        {" 5.+06.7x.8", 5, 6, 7, 8},
        {"-1.0.0.0", -1, 0, 0, 0},
        {"2147483647.0.0.1", 2147483647, 0, 0, 1},
    };
    for (const auto& c : cases)
        ExpectParts(ParseVersion(c.text), c.major, c.minor, c.patch, c.build, c.text);
}

// A bad piece costs only its own part. In "1.2147483648.3.4" the second piece is one above the
// largest 32-bit int, so minor is 0 while 3 and 4 are still read; the last case goes one below the
// smallest.
TEST(ParseVersion, APieceThatDoesNotReadIsZeroAndLeavesTheOthers) {
    const struct {
        std::string text;
        int major, minor, patch, build;
    } cases[] = {
        {"", 0, 0, 0, 0},
        {"1..3", 1, 0, 3, 0},
        {".1", 0, 1, 0, 0},
        {"1.2.", 1, 2, 0, 0},
        {"x.2.y.4", 0, 2, 0, 4},
        {"1.2147483648.3.4", 1, 0, 3, 4},
        {"1.2.3.-2147483649", 1, 2, 3, 0},
    };
    for (const auto& c : cases)
        ExpectParts(ParseVersion(c.text), c.major, c.minor, c.patch, c.build, c.text);
}

// Parts compare as numbers, so 1.9 comes before 1.10, which a text comparison would reverse. Equal
// versions must not be less than each other, as ordered containers and sorting require.
TEST(Version, OrdersFromTheMajorPartDown) {
    EXPECT_LT(ParseVersion("1.9.9.9"), ParseVersion("1.10.0.0"));
    EXPECT_LT(ParseVersion("1.99.99.99"), ParseVersion("2.0.0.0"));
    EXPECT_LT(ParseVersion("1.2.3.4"), ParseVersion("1.2.3.5"));
    EXPECT_LT(ParseVersion("-1.0.0.0"), Version(0, 0, 0, 0));
    EXPECT_FALSE(Version(1, 2, 3, 4) < Version(1, 2, 3, 4));
    EXPECT_EQ(Version(1, 2, 3, 4), ParseVersion("1.2.3.4"));
}

// A backslash does not escape another one: backslash, backslash, n keeps the first and turns the
// remaining pair into a line feed. A lone backslash at the end, \t and \N pass through unchanged.
TEST(UnescapeNewlines, TurnsEachBackslashNIntoALineFeed) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"a\\nb", "a\nb"},    {"\\n\\n", "\n\n"},       {"\\\\n", "\\\n"}, {"ends in \\", "ends in \\"},
        {"tab\\t", "tab\\t"}, {"upper\\N", "upper\\N"}, {"", ""},          {"no escapes", "no escapes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeNewlines(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace qel::tools
