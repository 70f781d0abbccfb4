/*
 * Compares EscapeControlCharacters with exact expected strings, then runs it over each 7-bit byte
 * value to see which ones change and whether two of them ever give the same text.
 */
#include "qel_common/tools/escaped_text/escaped_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qel::tools {
namespace {

TEST(EscapeControlCharactersTest, NoControlByteSurvives) {
    // The nul row passes a length of 7 because a plain literal would end the string at the
    // embedded zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Scan_My_Computer", "Scan_My_Computer"},
        // A terminal colour sequence and a bell.
        {"Scan\033[31mRED\a", "Scan\\x1b[31mRED\\a"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x01\x06\x0e\x1f\x7f", "\\x01\\x06\\x0e\\x1f\\x7f"},
        // The backslash, the space and the bytes of multibyte characters stay.
        {"C:\\dir\\x1b ~", "C:\\dir\\x1b ~"},
        {"caf\xc3\xa9 \xe5\x90\x8d \xff", "caf\xc3\xa9 \xe5\x90\x8d \xff"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(EscapeControlCharacters(text), escaped) << text;
    }
}

TEST(EscapeControlCharactersTest, EachControlByteBecomesAPrintableEscapeOfItsOwn) {
    std::set<std::string> escapes;
    for (int c = 0; c < 0x80; ++c) {
        const std::string escaped = EscapeControlCharacters(std::string(1, static_cast<char>(c)));
        const bool control = c < 0x20 || c == 0x7F;
        // An escape is longer than one character, so size tells changed bytes from unchanged ones:
        // 0x1f grows, while 0x20 to 0x7e stay single.
        EXPECT_EQ(escaped.size() > 1, control) << c;
        for (const char e : escaped) {
            EXPECT_TRUE(e >= 0x20 && e < 0x7F) << c;
        }
        escapes.insert(escaped);
    }
    // A set drops duplicates, so 128 entries mean that no two bytes share a result.
    EXPECT_EQ(escapes.size(), 0x80u);
}

}  // namespace
}  // namespace qel::tools
