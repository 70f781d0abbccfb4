/*
 * Checks the text helpers: decoding locale bytes to UTF-16, joining paths and writing units into a
 * string at a given position. Results go through Units into a std::u16string, so that a comparison
 * covers the full length. The decoding tests run under a fixture that switches the character-type
 * locale, as the result depends on it; the others need no setup.
 */
#include "qel_common/tools/startup_text/startup_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

namespace qel::tools {
namespace {

// Uses the stored size and does not stop at a zero unit, so zeros inside the text take part in the
// comparison.
std::u16string Units(const ozu::types::string16_t& text) {
    return std::u16string(text.data(), text.size());
}

// Decodes under a UTF-8 character-type locale, as the programs run.
class Utf16FromCharsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, because a later setlocale call may overwrite the text this pointer
        // leads to. TearDown needs the old name, as the locale belongs to the whole process.
        m_saved = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, m_saved.c_str()); }

private:
    std::string m_saved;
};

TEST_F(Utf16FromCharsTest, DecodesLocaleTextAndKeepsZeroBytes) {
    const struct {
        // Texts with zero bytes are built with an explicit length, since a plain literal would end
        // at the first zero.
        std::string bytes;
        // A character above U+FFFF takes two units. For U+1F600, 0xF600 remains after subtracting
        // 0x10000; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        std::u16string units;
    } cases[] = {
        {"", u""},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {std::string("\0", 1), std::u16string(1, u'\0')},
        {"/home/user/log", u"/home/user/log"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
    };
    for (const auto& c : cases) {
        // The three overloads must agree for each text.
        EXPECT_EQ(Units(Utf16FromChars(c.bytes)), c.units);
        EXPECT_EQ(Units(Utf16FromChars(c.bytes.data(), c.bytes.size())), c.units);
        EXPECT_EQ(Units(Utf16FromChars(ozu::types::string8_t(c.bytes.data(), c.bytes.size()))), c.units);
    }
}

TEST_F(Utf16FromCharsTest, RefusesTextThatDoesNotDecode) {
    // Covers a byte that is not valid anywhere, also after good text, sequences that are cut
    // short, and a continuation byte with no start.
    for (const std::string bytes : {"\xFF", "ab\xFF", "\xF0\x9F\x98", "a\xE2", "\xC3", "\x80"}) {
        EXPECT_THROW(Utf16FromChars(bytes), std::bad_cast) << bytes.size();
    }
    // Only the given length is decoded: a sequence cut by it does not decode either.
    EXPECT_THROW(Utf16FromChars("\xC3\xA9", 1), std::bad_cast);
}

// A slash is added only between two non-empty parts when the directory does not end in one. None
// is removed, so "/opt/" and "/a" give "/opt//a", and an empty directory leaves the name relative.
TEST(JoinPathTest, JoinsWithOneSeparator) {
    const struct {
        const char16_t* directory;
        const char16_t* name;
        std::u16string path;
    } cases[] = {
        {u"/opt/x/lib64/", u"a.so", u"/opt/x/lib64/a.so"},
        {u"/opt/x/lib64", u"a.so", u"/opt/x/lib64/a.so"},
        {u"", u"a.so", u"a.so"},
        {u"/opt", u"", u"/opt"},
        {u"/opt/", u"", u"/opt/"},
        {u"/opt/", u"/a", u"/opt//a"},
        {u"/", u"a", u"/a"},
        {u"", u"", u""},
        {u"rel", u"sub/b.so", u"rel/sub/b.so"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Units(JoinPath(c.directory, c.name)), c.path) << Units(c.directory).size();
    }
}

TEST(AppendUtf16Test, PlacesUnitsAtThePositionAndEndsTheStringThere) {
    const std::u16string xyz = u"xyz";
    const struct {
        std::u16string target;
        // Counts units from the start and may lie beyond the end; the gap is then filled with
        // zeros. "ab" with position 5 gets three zeros before "xyz", 8 units in all. A position
        // inside the text cuts off the rest: position 1 in "0123456789" gives "0xyz".
        std::uint64_t position;
        std::u16string expected;
    } cases[] = {
        {u"ab", 5, std::u16string(u"ab\0\0\0xyz", 8)},
        {u"0123456789", 1, u"0xyz"},
        {u"ab", 2, u"abxyz"},
        {u"abcdefgh", 8, u"abcdefghxyz"},
        {u"0123456789", 0, u"xyz"},
        {u"", 0, u"xyz"},
        {u"", 3, std::u16string(u"\0\0\0xyz", 6)},
        {u"0123456789", 10, u"0123456789xyz"},
    };
    for (const auto& c : cases) {
        ozu::types::string16_t target(c.target.data(), c.target.size());
        EXPECT_EQ(AppendUtf16(xyz.data(), xyz.data() + xyz.size(), target, c.position), ozu::sOk);
        EXPECT_EQ(Units(target), c.expected);
        // The terminator has to move with the end. After "0xyz" index 4 would otherwise still hold
        // the old '4'.
        EXPECT_EQ(target.data()[target.size()], u'\0');
    }
}

TEST(AppendUtf16Test, AnEmptyRangeOnlyMovesTheEnd) {
    ozu::types::string16_t target(u"abcdef");
    EXPECT_EQ(AppendUtf16(nullptr, nullptr, target, 2), ozu::sOk);
    EXPECT_EQ(Units(target), u"ab");
    // The units cut off before do not come back: growing from 2 to 4 adds zeros, not "cd".
    EXPECT_EQ(AppendUtf16(nullptr, nullptr, target, 4), ozu::sOk);
    EXPECT_EQ(Units(target), std::u16string(u"ab\0\0", 4));
}

// The source lies in the string being changed, so growing may move it and shrinking may cut it
// off. In the second row units 4 to 7 go to position 2 and the new size is 6, which leaves the
// last two source units beyond the end.
TEST(AppendUtf16Test, TakesUnitsFromTheTargetItself) {
    const struct {
        std::u16string target;
        std::size_t from;
        std::size_t count;
        std::uint64_t position;
        std::u16string expected;
    } cases[] = {
        {u"abcdefgh", 0, 8, 8, u"abcdefghabcdefgh"},  // grows out of the inline buffer
        {u"abcdefgh", 4, 4, 2, u"abefgh"},            // the new end falls inside the source
        {u"abcdefgh", 0, 4, 20, std::u16string(u"abcdefgh", 8) + std::u16string(12, u'\0') + u"abcd"},
        {u"abcdefghijklmnopqrstuvwxyz", 1, 25, 0, u"bcdefghijklmnopqrstuvwxyz"},
    };
    for (const auto& c : cases) {
        ozu::types::string16_t target(c.target.data(), c.target.size());
        const char16_t* source = target.data() + c.from;
        EXPECT_EQ(AppendUtf16(source, source + c.count, target, c.position), ozu::sOk);
        EXPECT_EQ(Units(target), c.expected);
    }
}

TEST(AppendUtf16Test, ReportsOutOfMemoryAndLeavesTheTargetAsItWas) {
    const std::u16string xyz = u"xyz";
    // With three units to add, the first two positions wrap past 64 bits to the sizes 2 and 1,
    // which would look like short strings. The third does not wrap but is far too large to
    // allocate.
    for (const std::uint64_t position : {UINT64_MAX, UINT64_MAX - 1, UINT64_MAX / 2}) {
        ozu::types::string16_t target(u"keep");
        EXPECT_EQ(AppendUtf16(xyz.data(), xyz.data() + xyz.size(), target, position), ozu::eOutOfMemory);
        EXPECT_EQ(Units(target), u"keep");
    }
}

}  // namespace
}  // namespace qel::tools
