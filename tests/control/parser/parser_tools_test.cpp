/*
 * Checks two helpers of the parsers. ReadUnsignedDecimal must give a number or nothing for a text,
 * and is tried with a 32-bit and a 64-bit result on the same rows. GetAbsolutePath must rewrite a
 * path in place to its absolute form, with equal results for narrow and wide strings, and must
 * refuse an empty one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "control/parser/parser_tools.h"
#include "ozu/text/convert.h"

namespace {

using qel::control::ReadUnsignedDecimal;

// An empty optional means the text is refused. Blanks around the number are skipped, but none may
// stand between the sign and the digits. A minus is refused even before zero.
TEST(ReadUnsignedDecimalTest, ReadsAnOptionalPlusAndDigitsOnly) {
    const struct {
        std::string text;
        std::optional<std::uint32_t> as32;
        std::optional<std::uint64_t> as64;
    } cases[] = {
        {"0", 0, 0},
        {"7", 7, 7},
        {"+7", 7, 7},
        {" \t7\n ", 7, 7},
        {"007", 7, 7},
        {"4294967295", 4294967295u, 4294967295u},
        {"4294967296", std::nullopt, 4294967296u},
        {"18446744073709551615", std::nullopt, 18446744073709551615u},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"  ", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"+ 1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // The width decides at the edges: 4294967296 is one above the largest 32-bit value, so it
        // gives nothing here and a number in the next line. 18446744073709551616 is one above the
        // 64-bit limit and must give nothing, not wrap round to 0.
        EXPECT_EQ(ReadUnsignedDecimal<std::uint32_t>(c.text), c.as32);
        EXPECT_EQ(ReadUnsignedDecimal<std::uint64_t>(c.text), c.as64);
    }
}

// Both string forms make one path of the same text; nothing on disk is looked at.
TEST(GetAbsolutePathTest, NormalisesByTextAlone) {
    // Relative rows are built on the directory the test runs in, so they hold wherever it is
    // started.
    const std::string here = std::filesystem::current_path().string();
    const struct {
        std::string typed;
        std::string absolute;
    } cases[] = {
        {"/", "/"},
        {"/a/b/", "/a/b"},
        {"//a//./b/../c", "/a/c"},
        {"/../..", "/"},
        {"/a/../../b/.", "/b"},
        {"x/y/../z", here + "/x/z"},
        {".", here},
        {"./no/such/file", here + "/no/such/file"},
        {"../" + std::filesystem::current_path().filename().string(), here},
    };
    // For "//a//./b/../c" the empty parts and "." drop out and ".." takes back "b", which leaves
    // "/a/c". A ".." at the root has nothing to take back and stays there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The call overwrites its argument, so it gets a copy and the row stays usable for the
        // wide form.
        std::string narrow = c.typed;
        ASSERT_EQ(qel::control::GetAbsolutePath(narrow), ozu::sOk);
        EXPECT_EQ(narrow, c.absolute);
        ozu::types::string16_t wide;
        ASSERT_EQ(ozu::text::Utf8ToUtf16({c.typed.data(), c.typed.data() + c.typed.size()}, wide, 0),
                  ozu::sOk);
        ASSERT_EQ(qel::control::GetAbsolutePath(wide), ozu::sOk);
        EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(wide), c.absolute);
    }
    // Empty text is an error in both forms; it does not stand for the current directory as "."
    // does.
    std::string narrow;
    ozu::types::string16_t wide;
    EXPECT_EQ(qel::control::GetAbsolutePath(narrow), ozu::eInvalidPathName);
    EXPECT_EQ(qel::control::GetAbsolutePath(wide), ozu::eInvalidPathName);
}

}  // namespace
