/*
 * Checks how integers, text and property values are laid out with a FormatSpec, in a UTF-16 string
 * and in a narrow stream. Both targets follow the same rules: fill makes up what prefix and body
 * lack to the width, and the alignment says where it goes. The padding calls return the number of
 * units or bytes they added. Two tests switch the whole process to a UTF-8 locale and put "C" back
 * at their end.
 */
#include "ozu/text/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ozu::detail::FormatSpec;
using ozu::types::string16_t;

std::u16string Units(const string16_t& text) {
    return std::u16string(text.data(), text.size());
}

// Widens char by char, so it suits ASCII only: where char is signed, a negative one would turn
// into a unit such as 0xFFE9.
std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

struct PaddedCase {
    FormatSpec spec;
    std::string prefix;
    std::string body;
    std::string expected;
};

const std::vector<PaddedCase> kPaddedCases = {
    {FormatSpec{.width = 5, .alignment = 0, .fill = '0'}, "-", "42", "-0042"},
    {FormatSpec{.width = 5, .alignment = 1, .fill = '0'}, "-", "42", "00-42"},
    {FormatSpec{.width = 5, .alignment = -1, .fill = '0'}, "-", "42", "-4200"},
    {FormatSpec{.width = 3, .alignment = 1, .fill = '*'}, "-", "42", "-42"},
    {FormatSpec{.width = 2, .alignment = 1, .fill = '*'}, "-", "42", "-42"},
    {FormatSpec{.width = 4, .alignment = 1, .fill = '.'}, "", "ab", "..ab"},
};

// Alignment 1 puts the fill before the prefix, 0 between prefix and body, and -1 after the body.
// At width 5, "-" and "42" leave two fill characters: "00-42", "-0042" or "-4200". A width of 3 or
// less adds nothing and cuts nothing.
TEST(FormatLayout, Utf16AndStreamTargetsPadAlike) {
    for (const PaddedCase& c : kPaddedCases) {
        SCOPED_TRACE(c.expected);
        string16_t target(u">");
        const std::u16string prefix = Widen(c.prefix);
        const std::u16string body = Widen(c.body);
        EXPECT_EQ(ozu::text::AppendPaddedUtf16(target, c.spec, body.data(), body.size(), prefix.data(),
                                               prefix.size()),
                  c.expected.size());
        EXPECT_EQ(Units(target), u">" + Widen(c.expected));

        std::ostringstream os;
        EXPECT_EQ(ozu::detail::WritePaddedToStream(os, c.spec, c.body.data(), c.body.size(), c.prefix.data(),
                                                   c.prefix.size()),
                  c.expected.size());
        EXPECT_EQ(os.str(), c.expected);
    }
}

struct IntegerCase {
    FormatSpec spec;
    uint32_t value;
    uint32_t base;
    std::string expected;
};

// The base argument decides the digits, not the base in the spec: 255 with base 16 gives "ff"
// though the spec says 10. Showbase adds "0x" for 16, "0" for 8 and nothing for 10. With alignment
// 0 the zeros go after that prefix, so 0x1f at width 6 is "0x001f".
TEST(FormatLayout, IntegersWithShowbaseAndWidth) {
    const IntegerCase cases[] = {
        {ozu::detail::kResultCodeSpec, 0x8000004B, 16, "8000004b"},
        {ozu::detail::kResultCodeSpec, 1, 16, "00000001"},
        {FormatSpec{.width = 0, .base = 10, .alignment = 1, .fill = ' ', .showbase = true}, 255, 16, "0xff"},
        {FormatSpec{.width = 0, .base = 10, .alignment = 1, .fill = ' ', .showbase = true}, 8, 8, "010"},
        {FormatSpec{.width = 0, .base = 10, .alignment = 1, .fill = ' ', .showbase = true}, 10, 10, "10"},
        {FormatSpec{.width = 6, .base = 10, .alignment = 0, .fill = '0', .showbase = true}, 0x1f, 16,
         "0x001f"},
        {ozu::detail::kPlainSpec, 0, 2, "0"},
        {ozu::detail::kPlainSpec, 5, 2, "101"},
        {ozu::detail::kPlainSpec, 71, 36, "1z"},
        {ozu::detail::kYearSpec, 7, 10, "0007"},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.expected);
        string16_t target;
        EXPECT_EQ(ozu::text::FormatIntegerUtf16(target, c.spec, c.value, c.base, nullptr, 0),
                  c.expected.size());
        EXPECT_EQ(Units(target), Widen(c.expected));

        std::ostringstream os;
        EXPECT_EQ(ozu::detail::WriteUnsigned(os, c.spec, c.value, c.base, nullptr, 0), c.expected.size());
        EXPECT_EQ(os.str(), c.expected);
    }
}

TEST(FormatLayout, GivenPrefixWinsOverShowbase) {
    string16_t target;
    ozu::text::FormatIntegerUtf16(
        target, FormatSpec{.width = 0, .base = 10, .alignment = 1, .fill = ' ', .showbase = true}, 255, 16,
        u"#", 1);
    EXPECT_EQ(Units(target), u"#ff");
    std::ostringstream os;
    ozu::detail::WriteUnsigned(
        os, FormatSpec{.width = 0, .base = 10, .alignment = 1, .fill = ' ', .showbase = true}, 255, 16, "#",
        1);
    EXPECT_EQ(os.str(), "#ff");
}

// Base 10 writes a minus as the prefix, so zeros go behind it; base 16 writes the 32-bit pattern
// without a sign, so -1 is "ffffffff". INT32_MIN is a case of its own because its magnitude,
// 2147483648, does not fit an int32_t.
TEST(FormatLayout, SignedValues) {
    struct Case {
        FormatSpec spec;
        int32_t value;
        std::u16string expected;
    } const cases[] = {
        {ozu::detail::kPlainSpec, -42, u"-42"},
        {FormatSpec{.width = 6, .alignment = 0, .fill = '0'}, -42, u"-00042"},
        {FormatSpec{.width = 0, .base = 16, .alignment = 1, .fill = ' '}, -1, u"ffffffff"},
        {FormatSpec{.width = 0, .base = 16, .alignment = 1, .fill = ' ', .showbase = true}, -1,
         u"0xffffffff"},
        {ozu::detail::kPlainSpec, INT32_MIN, u"-2147483648"},
    };
    for (const auto& c : cases) {
        string16_t target;
        ozu::text::FormatIntegerUtf16(target, c.spec, c.value);
        EXPECT_EQ(Units(target), c.expected);
    }
}

// 0x1F600 takes two UTF-16 units, so it cannot serve as fill. The three missing places are left
// out, and the call returns 2 for the text alone.
TEST(FormatLayout, Utf16FillAboveOneUnitDropsThePadOnly) {
    string16_t target;
    EXPECT_EQ(ozu::text::AppendPaddedUtf16(target, FormatSpec{.width = 5, .alignment = 1, .fill = 0x1F600},
                                           u"ab", 2, nullptr, 0),
              2u);
    EXPECT_EQ(Units(target), u"ab");
}

TEST(FormatLayout, StreamFillThatIsNotOneByteDropsThePadOnly) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    std::ostringstream os;
    // In UTF-8 the character 0xE9 takes two bytes, so it cannot fill places of one byte; prefix
    // and body are still written.
    EXPECT_EQ(ozu::detail::WritePaddedToStream(os, FormatSpec{.width = 5, .alignment = 1, .fill = 0xE9}, "ab",
                                               2, "-", 1),
              3u);
    EXPECT_EQ(os.str(), "-ab");
    std::setlocale(LC_ALL, "C");
}

// Precision limits how much text is taken and -1 means no limit; the pad is counted from what is
// left. Precision 0 at width 4 therefore gives four spaces, and null counts as empty text.
TEST(FormatText, AppendTextLimitsAndPads) {
    struct Case {
        FormatSpec spec;
        int32_t precision;
        const char* text;
        std::u16string expected;
    } const cases[] = {
        {ozu::detail::kPlainSpec, 3, "abcdef", u"abc"},
        {ozu::detail::kPlainSpec, -1, "abcdef", u"abcdef"},
        {ozu::detail::kPlainSpec, 10, "abc", u"abc"},
        {FormatSpec{.width = 4, .alignment = 1, .fill = ' '}, 0, "abcdef", u"    "},
        {FormatSpec{.width = 6, .alignment = -1, .fill = '.'}, -1, "ab", u"ab...."},
        {FormatSpec{.width = 3, .alignment = 1, .fill = ' '}, -1, nullptr, u"   "},
    };
    for (const auto& c : cases) {
        FormatSpec spec = c.spec;
        spec.precision = c.precision;
        string16_t target;
        EXPECT_EQ(ozu::text::AppendText(target, spec, c.text), c.expected.size());
        EXPECT_EQ(Units(target), c.expected);
    }
}

// The literal is split because "\xA9cd" would be read as one hex escape. The result 4 counts two
// fill characters and "ab"; "cd" is not written.
TEST(FormatText, AppendTextStopsAtTheFirstMultibyteCharacter) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    string16_t target;
    // The pad is counted from the six bytes, the text stops before the two-byte character.
    EXPECT_EQ(ozu::text::AppendText(target, FormatSpec{.width = 8, .alignment = 1, .fill = '_'},
                                    "ab\xC3\xA9"
                                    "cd"),
              4u);
    EXPECT_EQ(Units(target), u"__ab");
    std::setlocale(LC_ALL, "C");
}

TEST(FormatText, MessageWithNumber) {
    EXPECT_EQ(Units(ozu::text::MakeMessageWithNumber(u"Cannot represent time in broken down format ", 0)),
              u"Cannot represent time in broken down format 0");
    EXPECT_EQ(Units(ozu::text::MakeMessageWithNumber(u"t=", UINT64_MAX)), u"t=18446744073709551615");
}

// The type code decides how the value pointer is read: 7 as string8_t, 20 and 21 as 32-bit, 22 and
// 23 as 64-bit integers, signed first. For 99 and 1 the code itself is printed and the null value
// is not read. The last name has 31 bytes, the most that Assign takes.
TEST(PropertyValue, WrittenAsNameEqualsValue) {
    const ozu::types::string8_t text("a.txt");
    const int32_t i32 = -5;
    const uint32_t u32 = 4000000000u;
    const int64_t i64 = INT64_MIN;
    const uint64_t u64 = UINT64_MAX;
    struct Case {
        const char* name;
        const void* value;
        uint32_t typeCode;
        std::string expected;
    } const cases[] = {
        {"file", &text, 7, "file=a.txt"},
        {"ozu.result", &i32, 20, "ozu.result=-5"},
        {"os.result", &u32, 21, "os.result=4000000000"},
        {"a", &i64, 22, "a=-9223372036854775808"},
        {"b", &u64, 23, "b=18446744073709551615"},
        {"x", nullptr, 99, "x=<typeid=99>"},
        {"0123456789012345678901234567890", nullptr, 1, "0123456789012345678901234567890=<typeid=1>"},
    };
    for (const Case& c : cases) {
        ozu::detail::NamedPropertyValue property;
        ASSERT_TRUE(property.name.Assign(c.name));
        property.value = c.value;
        property.typeCode = c.typeCode;
        std::ostringstream os;
        ozu::detail::WritePropertyValue(os, property);
        EXPECT_EQ(os.str(), c.expected);
    }
}

TEST(PropertyValue, NameLongerThan31BytesIsRefused) {
    ozu::detail::PropertyName name;
    ASSERT_TRUE(name.Assign("ozu.result"));
    EXPECT_FALSE(name.Assign("01234567890123456789012345678901"));
    // The refused name of 32 bytes leaves the earlier one in place.
    EXPECT_EQ(name.View(), "ozu.result");
}

}  // namespace
