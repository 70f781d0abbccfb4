/*
 * Converts text between UTF-8, UTF-16, wide characters and the locale's multibyte encoding, and
 * compares each result unit by unit or byte by byte. The UTF-8 path loses nothing: a byte that
 * cannot be decoded becomes a lone unit from 0xD880 to 0xD8FF and turns back into that byte. The
 * locale path refuses what it cannot convert, by std::bad_cast or by eInvalidArgument, and a
 * target passed in keeps its text. Tests that need a UTF-8 locale use the Utf8Locale fixture,
 * because setlocale changes the whole process.
 */
#include "ozu/text/convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <new>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using ozu::types::string16_t;
using ozu::types::string8_t;

// Copies by length, so embedded zeros and lone surrogates take part in the comparison.
std::u16string Units(const string16_t& text) {
    return std::u16string(text.data(), text.size());
}

string16_t Utf16(const std::u16string& units) {
    string16_t text;
    text.append(units.data(), units.size());
    return text;
}

// The range only points into the string, so it must not outlive it. A temporary argument lasts to
// the end of the full expression, long enough for the call that takes the range.
ozu::types::range_t<const char*> Bytes(const std::string& bytes) {
    return {bytes.data(), bytes.data() + bytes.size()};
}

// Runs a test in a UTF-8 locale and puts the C locale back afterwards.
class Utf8Locale : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
            // Skipping here keeps the test body from running, while TearDown still runs and resets
            // the locale.
            GTEST_SKIP() << "no C.UTF-8 locale";
        }
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Valid sequences of every length, and the undecodable bytes that travel as 0xD800 + byte.
const std::vector<Utf8Case> kUtf8Cases = {
    {"ascii and two bytes", "a\xC3\xA9", u"\x0061\x00E9"},
    {"three bytes", "\xE2\x82\xAC", u"\x20AC"},
    {"four bytes", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
    {"four bytes whose high unit is an escape value", "\xF0\x9D\xA0\x80", u"\xD836\xDC00"},
    {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"lone 0xFF", "\xFF", u"\xD8FF"},
    {"stray continuation byte", "\x80", u"\xD880"},
    {"overlong zero", "\xC0\x80", u"\xD8C0\xD880"},
    {"encoded surrogate", "\xED\xA0\x80", u"\xD8ED\xD8A0\xD880"},
    {"lead byte at the end", "ab\xE2", u"ab\xD8E2"},
    {"sequence cut by the end", "\xE2\x82", u"\xD8E2\xD882"},
    {"above 0x10FFFF", "\xF4\x90\x80\x80", u"\xD8F4\xD890\xD880\xD880"},
    {"byte 0xF8", "\xF8z", u"\xD8F8z"},
    {"wrong continuation", "\xC3(", u"\xD8C3("},
};

// For "\xE2\x82", cut off before its third byte, each byte is escaped on its own: 0xD800 + 0xE2 =
// 0xD8E2 and 0xD800 + 0x82 = 0xD882. The way back drops the 0xD800 and restores both bytes, in
// either result type.
TEST(Utf8Conversion, ToUtf16AndBackKeepsEveryByte) {
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.name);
        string16_t utf16;
        ASSERT_EQ(ozu::text::Utf8ToUtf16(Bytes(c.utf8), utf16, 0), ozu::sOk);
        EXPECT_EQ(Units(utf16), c.utf16);
        const string8_t back = ozu::text::Utf16ToUtf8(utf16);
        EXPECT_EQ(std::string(back.data(), back.size()), c.utf8);
        EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(utf16), c.utf8);
    }
}

TEST(Utf8Conversion, DecoderReportsLengthOrMarker) {
    struct Case {
        std::string bytes;
        size_t length;
        uint32_t value;
    } const cases[] = {
        {"A", 1, 0x41},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xC3", 1, 0xD80000C3},
        {"\xE0\x80\x80", 1, 0xD80000E0},      // overlong three-byte form
        {"\xF0\x80\x80\x80", 1, 0xD80000F0},  // overlong four-byte form
        {"\xBF", 1, 0xD80000BF},
    };
    // A failed decode takes one byte and reports 0xD8000000 + byte, which is above every code
    // point: 0xC3 alone gives length 1 and 0xD80000C3. Taking only one byte lets the caller try
    // again at the next one.
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(ozu::text::DecodeUtf8CodePoint(c.bytes.data(), c.bytes.data() + c.bytes.size(), value),
                  c.length)
            << c.bytes;
        EXPECT_EQ(value, c.value) << c.bytes;
    }
}

// Only the units the decoder produces for a byte turn back into that byte; any other lone surrogate,
// as a remote caller may send it, must not become a path separator, a dot or a zero byte.
TEST(Utf8Conversion, LoneSurrogatesOutsideTheEscapeRangeStayThreeBytes) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    } const cases[] = {
        {u"\xD880", "\x80"},
        {u"\xD8FF", "\xFF"},
        {u"\xD800", "\xED\xA0\x80"},
        {u"\xD82F", "\xED\xA0\xAF"},
        {u"\xD82E", "\xED\xA0\xAE"},
        {u"\xD87F", "\xED\xA1\xBF"},
        {u"\xD900", "\xED\xA4\x80"},
        {u"\xDBFF", "\xED\xAF\xBF"},
        {u"\xDC00", "\xED\xB0\x80"},
        {u"a\xD83D", "a\xED\xA0\xBD"},                  // high surrogate at the end
        {u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},  // pair in the wrong order
    };
    // 0xD82F holds '/' in its low byte, yet comes out as ED A0 AF. The limits are tested from both
    // sides: 0xD87F and 0xD900 stay three bytes, 0xD880 and 0xD8FF become one.
    for (const auto& c : cases) {
        EXPECT_EQ(ozu::text::Utf16ToUtf8<std::string>(Utf16(c.utf16)), c.utf8);
    }
}

// The offset is the unit index where the converted text starts, and what stood behind it is cut
// off. With "ab" and offset 4, units 2 and 3 become zeros and the two new units bring the size to
// 6.
TEST(Utf8Conversion, OffsetReplacesAppendsOrExtends) {
    struct Case {
        const char* name;
        std::u16string before;
        size_t offset;
        std::u16string after;
    } const cases[] = {
        {"offset 0 replaces", u"old text", 0, u"\x00E9x"},
        {"offset at the end appends", u"ab", 2, u"ab\x00E9x"},
        {"offset inside keeps the head", u"abcdef", 3, u"abc\x00E9x"},
        {"offset past the end leaves zeros", u"ab", 4, std::u16string(u"ab\0\0\x00E9x", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        string16_t target = Utf16(c.before);
        ASSERT_EQ(ozu::text::Utf8ToUtf16(Bytes("\xC3\xA9x"), target, c.offset), ozu::sOk);
        EXPECT_EQ(Units(target), c.after);
        EXPECT_EQ(target.data()[target.size()], u'\0');
    }
}

TEST_F(Utf8Locale, NativeTextConvertsOneCharacterAtATime) {
    EXPECT_EQ(Units(ozu::text::MultibyteToUtf16("a\xC3\xA9\xF0\x9F\x98\x80")), u"a\x00E9\xD83D\xDE00");
    // The std::string overload goes by size, so the zero in the middle does not end the text.
    EXPECT_EQ(Units(ozu::text::NativeToUtf16(std::string("a\0b", 3))), std::u16string(u"a\0b", 3));
    EXPECT_TRUE(ozu::text::MultibyteToUtf16(nullptr).empty());

    string16_t target = Utf16(u"ab");
    ASSERT_EQ(ozu::text::MultibyteToUtf16(Bytes("\xC3\xA9"), target, 2), ozu::sOk);
    EXPECT_EQ(Units(target), u"ab\x00E9");
}

// The same bad input is reported in two ways: the overloads that return a string throw, the one
// that fills a target returns a code. Offset 4 is the end of "keep", so a partial append would
// show.
TEST_F(Utf8Locale, InvalidNativeTextIsRefusedWithoutOutput) {
    for (const std::string bad : {"\xFF", "ab\xC3", "\xED\xA0\x80"}) {
        EXPECT_THROW(ozu::text::MultibyteToUtf16(bad.c_str()), std::bad_cast);
        EXPECT_THROW(ozu::text::NativeToUtf16(bad), std::bad_cast);
        string16_t target = Utf16(u"keep");
        EXPECT_EQ(ozu::text::MultibyteToUtf16(Bytes(bad), target, 4), ozu::eInvalidArgument);
        EXPECT_EQ(Units(target), u"keep");
    }
}

TEST_F(Utf8Locale, Utf16ToNativeJoinsPairsAndRefusesLoneSurrogates) {
    EXPECT_EQ(ozu::text::Utf16ToMultibyte(Utf16(u"a\x00E9\xD83D\xDE00")), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(ozu::text::Utf16ToMultibyte(Utf16(std::u16string(u"a\0b", 3))), std::string("a\0b", 3));
    const string8_t native = ozu::text::Utf16ToNative(Utf16(u"\x00E9"));
    EXPECT_EQ(std::string(native.data(), native.size()), "\xC3\xA9");

    // 0xD880 is refused here although Utf16ToUtf8 would turn it into byte 0x80: the locale's
    // encoding has no such escape.
    for (const std::u16string bad : {u"\xD800", u"a\xDC00", u"\xD880"}) {
        EXPECT_THROW(ozu::text::Utf16ToMultibyte(Utf16(bad)), std::bad_cast);
        EXPECT_THROW(ozu::text::Utf16ToNative(Utf16(bad)), std::bad_cast);
    }
}

TEST_F(Utf8Locale, WriteUtf16WritesAllOrNothing) {
    std::ostringstream good;
    ozu::text::WriteUtf16(good, Utf16(u"caf\x00E9"));
    EXPECT_EQ(good.str(), "caf\xC3\xA9");

    std::ostringstream bad;
    ozu::text::WriteUtf16(bad, Utf16(u"text with \xD800 inside"));
    // Not even the text before the lone surrogate reaches the stream.
    EXPECT_EQ(bad.str(), "");
}

// 0x1F600 becomes a pair, 0xD800 passes through as one unit, and 0x110000, one past the last code
// point, throws. The values need a wchar_t wider than 16 bits.
TEST(WideConversion, CodePointsBecomeUnitsOrPairs) {
    EXPECT_EQ(
        Units(ozu::text::WideToString16(std::wstring{L'A', static_cast<wchar_t>(0xD800), L'\U0001F600'})),
        u"A\xD800\xD83D\xDE00");
    EXPECT_THROW(ozu::text::WideToString16(std::wstring{L'A', static_cast<wchar_t>(0x110000)}),
                 std::bad_cast);
}

TEST(NarrowMessageText, AppendsLiteralsAndRefusesBytesWithoutCharacter) {
    string16_t message = Utf16(u"Cannot open: ");
    ozu::text::AppendNarrowText(message, "file list");
    EXPECT_EQ(Units(message), u"Cannot open: file list");

    ozu::text::AppendNarrowText(message, nullptr);
    EXPECT_EQ(Units(message), u"Cannot open: file list");

    // The classic locale widens no byte above 0x7F to a character.
    EXPECT_THROW(ozu::text::AppendNarrowText(message, "x\xFF"), std::bad_cast);
    // The 'x' before the bad byte was not appended either.
    EXPECT_EQ(Units(message), u"Cannot open: file list");
}

TEST(TextHelpers, ToStdStringKeepsZeroBytes) {
    const string8_t text("a\0b", 3);
    EXPECT_EQ(ozu::text::ToStdString(text), std::string("a\0b", 3));
}

TEST(TextHelpers, StartsWith) {
    struct Case {
        const char* text;
        const char* prefix;
        bool expected;
    } const cases[] = {
        {"abc", "", true},    {"", "", true},      {"abc", "ab", true}, {"abc", "abc", true},
        {"ab", "abc", false}, {"abc", "b", false}, {"", "a", false},
    };
    for (const Case& c : cases) {
        const string8_t text(c.text);
        EXPECT_EQ(ozu::text::StartsWith(text, c.prefix, std::char_traits<char>::length(c.prefix)), c.expected)
            << c.text << " / " << c.prefix;
        EXPECT_EQ(ozu::text::StartsWith(text, string8_t(c.prefix)), c.expected)
            << c.text << " / " << c.prefix;
    }
}

TEST(TextHelpers, ResultCodeToText16HasTheSameCharacters) {
    for (const result_t code : {ozu::sOk, ozu::sFalse, ozu::eFail, ozu::eInvalidArgument,
                                static_cast<result_t>(0x8001010A), static_cast<result_t>(0x80060003)}) {
        // Each char is widened to one unit below, which is right for ASCII text.
        const std::string_view text = ozu::ResultCodeToText(code);
        EXPECT_EQ(Units(ozu::ResultCodeToText16(code)), std::u16string(text.begin(), text.end())) << text;
    }
}

}  // namespace
