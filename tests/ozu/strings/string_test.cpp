/*
 * Pins down the storage rules of the string type for 8, 16 and 32-bit units: short texts live
 * inside the object, longer ones in a heap buffer from the string's allocator. Text builds the
 * contents, and CountingAllocator makes allocations, block sizes and references visible and can
 * make an allocation fail. The capacity tests set the growth rules that later tests count on, for
 * instance that 20 units built from a C string have room for 30. The rest covers editing with
 * sources inside the string itself, failures that leave the string unchanged, and which allocator
 * a string has after a copy or move.
 */
#include "ozu/strings/string.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ozu/containers/vector.h"
#include "tests/ozu/containers/counting_allocator.h"

namespace {

using ozu::testing::CountingAllocator;
using ozu::types::string16_t;
using ozu::types::string32_t;
using ozu::types::string8_t;

// The limit is the largest length whose units plus terminator have a byte size that fits in 64
// bits. For 16-bit units, 2^63 - 2 units and a terminator take 2^64 - 2 bytes; one unit more would
// need 2^64.
static_assert(string8_t::max_size() == 0xFFFFFFFFFFFFFFFE);
static_assert(string16_t::max_size() == 0x7FFFFFFFFFFFFFFE);
static_assert(string32_t::max_size() == 0x3FFFFFFFFFFFFFFE);
static_assert(sizeof(string8_t) == 48 && sizeof(string16_t) == 48);

template <class S>
S Text(std::size_t length, char first = 'a') {
    // The letters repeat after 26 units and contain no zero, so the C string keeps its full
    // length. Going through a C string also decides the capacity, since that constructor reserves
    // more than the ones given a length.
    std::basic_string<typename S::value_type> text;
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<typename S::value_type>(first + i % 26));
    }
    return S(text.c_str());
}

template <class S>
void ExpectCapacities(const char* width, std::initializer_list<std::pair<std::size_t, std::size_t>> cases) {
    for (const auto& [length, capacity] : cases) {
        CountingAllocator allocator;
        // The allocator is declared first because the string uses it until its destruction.
        const S built(Text<S>(length).c_str(), &allocator);
        EXPECT_EQ(built.capacity(), capacity) << width << " length " << length;
        EXPECT_EQ(built.size(), length) << width << " length " << length;
        EXPECT_EQ(built.c_str()[length], 0) << width << " length " << length;
        // Inline texts never allocate; a heap buffer holds capacity + 1 units.
        if (length <= S::kInlineCapacity) {
            EXPECT_EQ(allocator.m_allocations, 0) << width << " length " << length;
        } else {
            // For 16 units of 8 bits the capacity is 30, so the block has 31 bytes. For 8 units of
            // 16 bits it is 14, which makes 15 * 2 = 30 bytes.
            EXPECT_EQ(allocator.BlockSize(built.data()), (capacity + 1) * sizeof(typename S::value_type))
                << width << " length " << length;
        }
        // A copy keeps the generous capacity too: 16 units copied from a string with room for 30
        // again have room for 30.
        const S copy(built);
        EXPECT_EQ(copy.capacity(), capacity) << width << " copy of length " << length;
    }
}

TEST(StringCapacity, CStringsStayInlineOrGetTwiceTheInlineCapacity) {
    // Up to the inline capacity of 15 the capacity is 15. Above it the larger of the length and 2
    // * 15 is taken: 16 gives 30, and 31 gives 31.
    ExpectCapacities<string8_t>("8-bit", {{0, 15}, {15, 15}, {16, 30}, {30, 30}, {31, 31}});
    ExpectCapacities<string16_t>("16-bit", {{0, 7}, {7, 7}, {8, 14}, {15, 15}});
    ExpectCapacities<string32_t>("32-bit", {{0, 3}, {3, 3}, {4, 6}, {7, 7}});
}

TEST(StringCapacity, GivenLengthsAllocateExactly) {
    // With a length known in advance, 16 units get a capacity of 16, where the same length from a
    // C string gets 30. A length of 15 still stays inline.
    const struct {
        const char* name;
        std::function<string8_t()> build;
        std::size_t capacity;
    } cases[] = {
        {"fill of 16", [] { return string8_t(16, 'x'); }, 16},
        {"fill of 15", [] { return string8_t(15, 'x'); }, 15},
        {"16 units of a text", [] { return string8_t("0123456789abcdefgh", 16); }, 16},
        {"a range of 20",
         [] {
             const char* t = "0123456789abcdefghij";
             return string8_t(t, t + 20);
         },
         20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.build().capacity(), c.capacity) << c.name;
    }
}

TEST(StringCapacity, AppendingOneUnitAtATimeDoubles) {
    string8_t text;
    std::vector<std::size_t> capacities{text.capacity()};
    for (int i = 0; i < 121; ++i) {
        text.push_back('x');
        // Only changes are recorded, so the list shows each growth step. The loop runs to 121
        // because 120 units still fit and the next one forces the step to 240.
        if (capacities.back() != text.capacity()) {
            capacities.push_back(text.capacity());
        }
    }
    EXPECT_EQ(capacities, (std::vector<std::size_t>{15, 30, 60, 120, 240}));
    EXPECT_EQ(text, std::string(121, 'x'));
}

// Read at run time, so that the compiler does not warn about the copies on the paths that throw.
std::size_t Opaque(std::size_t value) {
    volatile std::size_t held = value;
    return held;
}

TEST(StringLimits, OversizedRequestsThrowTheirLengthErrorAndChangeNothing) {
    const char* units = "abc";
    string8_t text("hello");
    // The text names the function whose check refused the request, which need not be the one
    // called: resize reports reserve_extra, and assign reports resize_extra_at. With 5 units in
    // text, adding max_size() - 4 gives max_size() + 1, just one too many. The reversed ranges
    // have lengths that wrap around to 2^64 - 2, which equals max_size(), and 2^64 - 1; both are
    // refused.
    const struct {
        const char* name;
        std::function<void()> action;
        const char* what;
    } cases[] = {
        {"append", [&] { text.append(units, Opaque(string8_t::max_size())); },
         "ozu::basic_string_t::reserve_extra()"},
        {"append copies", [&] { text.append(string8_t::max_size() - 4, 'x'); },
         "ozu::basic_string_t::reserve_extra()"},
        {"reserve_extra", [&] { text.reserve_extra(nullptr, string8_t::max_size() - 4); },
         "ozu::basic_string_t::reserve_extra()"},
        {"resize", [&] { text.resize(string8_t::max_size() + 1, 'x'); },
         "ozu::basic_string_t::reserve_extra()"},
        {"open a gap", [&] { text.resize_extra_at(nullptr, string8_t::max_size(), 1, 0); },
         "ozu::basic_string_t::resize_extra_at"},
        {"assign", [&] { text.assign(units, string8_t::max_size() + 1); },
         "ozu::basic_string_t::resize_extra_at"},
        {"given length", [&] { string8_t built(units, string8_t::max_size() + 1); },
         "ozu::basic_string_t constructor"},
        {"fill", [] { string8_t built(string8_t::max_size() + 1, 'x'); },
         "ozu::basic_string_t fill constructor"},
        {"reversed range", [&] { string8_t built(units + 2, units); },
         "ozu::basic_string_t fill constructor"},
        {"reversed by one", [&] { string8_t built(units + 1, units); },
         "ozu::basic_string_t fill constructor"},
        {"16-bit append",
         [] {
             string16_t t(u"abc");
             t.append(u"x", Opaque(string16_t::max_size() - 2));
         },
         "ozu::basic_string_t::reserve_extra()"},
    };
    for (const auto& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), c.what) << c.name;
        }
        // The cases share one string, so each of them also relies on the previous one having left
        // it alone.
        EXPECT_EQ(text, "hello") << c.name;
        EXPECT_EQ(text.capacity(), 15u) << c.name;
    }
}

TEST(StringAllocator, FailedAllocationThrowsBadAllocAndKeepsTheString) {
    CountingAllocator allocator;
    string8_t text(Text<string8_t>(20).c_str(), &allocator);
    const char* buffer = text.data();
    // The string holds 20 units with room for 30, so appending 20 more needs a new buffer, and
    // that allocation fails. The old buffer may be given up only after the new one exists.
    allocator.FailNext(1);
    EXPECT_THROW(text.append(Text<string8_t>(20).c_str(), 20), std::bad_alloc);
    EXPECT_EQ(text, Text<string8_t>(20));
    EXPECT_EQ(text.data(), buffer);
    EXPECT_EQ(text.capacity(), 30u);

    allocator.FailNext(1);
    // A string whose constructor throws is never destroyed as a whole, so the allocator reference
    // it took has to be released on the way out.
    EXPECT_THROW(string8_t(Text<string8_t>(20).c_str(), &allocator), std::bad_alloc);
    EXPECT_EQ(allocator.m_references, 1u);  // only text's
}

TEST(StringEdit, InsertHandlesOverlapAndGrowth) {
    // The source is a function because it may point into the string under test, which exists only
    // inside the loop. Inserting the string's own "abc" at 1 moves the tail "bcdef" up by three,
    // over part of the source, so a plain copy afterwards would read shifted units. When the
    // insertion makes the buffer grow, the old units have to stay readable until they are copied.
    const struct {
        const char* name;
        const char* initial;
        std::size_t position;
        std::function<const char*(const string8_t&)> source;
        std::size_t count;
        const char* expected;
        std::size_t capacity;
    } cases[] = {
        {"own first three at 1", "abcdef", 1, [](const string8_t& s) { return s.c_str(); }, 3, "aabcbcdef",
         15},
        {"own tail at 0", "abcdef", 0, [](const string8_t& s) { return s.c_str() + 4; }, 2, "efabcdef", 15},
        {"slash at 0 of inline", "abc", 0, [](const string8_t&) { return "/"; }, 1, "/abc", 15},
        {"into a full inline buffer", "abcdefghijklmno", 3, [](const string8_t&) { return "X"; }, 1,
         "abcXdefghijklmno", 30},
        {"own text into a full buffer", "abcdefghijklmno", 15, [](const string8_t& s) { return s.c_str(); },
         15, "abcdefghijklmnoabcdefghijklmno", 30},
        {"at the end", "abc", 3, [](const string8_t&) { return "de"; }, 2, "abcde", 15},
        {"nothing", "abc", 1, [](const string8_t&) { return "zz"; }, 0, "abc", 15},
    };
    for (const auto& c : cases) {
        string8_t text(c.initial);
        text.insert(c.position, c.source(text), c.count);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(text.capacity(), c.capacity) << c.name;
    }
}

TEST(StringEdit, PrependingACStringMovesTheStringIntoTheResult) {
    string16_t path(u"etc/opt/some/long/enough/path");
    // The path is longer than the 7 inline units, so its buffer is on the heap and can pass to
    // another string. An empty prefix leaves that buffer large enough, hence the equal pointer
    // below.
    const char16_t* buffer = path.data();
    string16_t inlineText(u"abc");
    const string16_t result = u"/" + std::move(inlineText);
    EXPECT_EQ(result, u"/abc");
    EXPECT_TRUE(inlineText.empty());
    const string16_t rooted = u"" + std::move(path);
    EXPECT_EQ(rooted.data(), buffer);  // the heap buffer was taken over
}

TEST(StringEdit, ResizeTruncatesOrFills) {
    const struct {
        const char* initial;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {"hello", 2, "he"}, {"he", 7, "hexxxxx"}, {"he", 2, "he"}, {"he", 20, "hexxxxxxxxxxxxxxxxxx"}};
    for (const auto& c : cases) {
        string8_t text(c.initial);
        text.resize(c.size, 'x');
        EXPECT_EQ(text, c.expected) << c.initial << " to " << c.size;
        // The terminator has to follow the new length both when units are cut off and when growth
        // to 20 leaves the inline buffer.
        EXPECT_EQ(text.c_str()[c.size], '\0');
    }
}

TEST(StringEdit, AppendOfUnitCopiesRefusesUnitsThatDoNotFit) {
    string16_t text(u"ab");
    // The unit parameter is wider than the string's own unit. 0x10000 would be cut to 0 in 16
    // bits, so it is refused as a whole: the result, which counts the appended units, is 0 and the
    // text stays as it was.
    EXPECT_EQ(text.append(3, 0x10000), 0u);
    EXPECT_EQ(text, u"ab");
    EXPECT_EQ(text.append(2, 0xFFFF), 2u);
    EXPECT_EQ(text, u"ab\xFFFF\xFFFF");
    string8_t narrow("a");
    EXPECT_EQ(narrow.append(1, 0x100), 0u);
    EXPECT_EQ(narrow.append(2, 'z'), 2u);
    EXPECT_EQ(narrow, "azz");
}

TEST(StringEdit, AssignAndAppendKeepTheTerminator) {
    string8_t text("0123456789");
    text.assign("ab", 2);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(text.c_str()[2], '\0');
    // The 40 units exceed twice the inline capacity, so the buffer fits them exactly. That leaves
    // it full, and the append below has to grow it.
    text.assign(Text<string8_t>(40).c_str(), 40);
    EXPECT_EQ(text, Text<string8_t>(40));
    EXPECT_EQ(text.capacity(), 40u);
    text.append(text.c_str(), 10);  // a part of itself, across a growth
    EXPECT_EQ(text, Text<string8_t>(40) + Text<string8_t>(10).view());
}

TEST(StringEdit, OpeningAGapMovesTheTailAndLeavesTheGap) {
    string8_t text("abcdef");
    // The size rises by the 2 extra units, and the tail starts at 1 + 2 + 2 = 5. The opened gap
    // covers indices 1 to 4, the skipped units included; the caller is expected to fill it.
    text.resize_extra_at(nullptr, 2, 1, 2);  // keep "a", skip "bc", move "def" up by two
    ASSERT_EQ(text.size(), 8u);
    EXPECT_EQ(std::string(text.c_str(), 1), "a");
    EXPECT_EQ(std::string(text.c_str() + 1, 2), "bc");  // in place the skipped units keep their values
    EXPECT_EQ(std::string(text.c_str() + 5), "def");

    string8_t grown("abcdefghijklmno");
    ozu::types::detail::DeferredDeallocation keeper;
    // Going from 15 to 19 units leaves the inline buffer. The tail from index 3 lands at 2 + 1 + 4
    // = 7. The units at 2 to 6 are not checked here.
    grown.resize_extra_at(&keeper, 4, 2, 1);
    ASSERT_EQ(grown.size(), 19u);
    EXPECT_EQ(grown.capacity(), 30u);
    EXPECT_EQ(std::string(grown.c_str(), 2), "ab");
    EXPECT_EQ(std::string(grown.c_str() + 7), "defghijklmno");
}

TEST(StringCompare, OrdersByUnsignedUnitsAndLength) {
    // The results are exactly -1, 0 or 1, not just a sign. 0xE9 is negative where char is signed,
    // yet it must sort after "z", so units are compared as unsigned. When one text begins with the
    // other, the shorter comes first.
    const struct {
        const char* left;
        const char* right;
        int expected;
    } cases[] = {{"ab", "abc", -1}, {"abd", "abc", 1}, {"abc", "abc", 0}, {"", "", 0},
                 {"abc", "ab", 1},  {"\xE9", "z", 1},  {"", "a", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(string8_t(c.left).compare(c.right), c.expected) << c.left << " vs " << c.right;
    }
    EXPECT_EQ(string16_t(u"\xFFFF").compare(string16_t(u"a")), 1);
    EXPECT_EQ(string16_t(u"ab").compare(string16_t(u"abc")), -1);
}

TEST(StringAllocator, CopiesShareAndAssignmentsTakeTheSourcesAllocator) {
    CountingAllocator mine;
    CountingAllocator theirs;
    {
        // The strings live in an inner block, so that the reference counts can be checked once
        // they are gone and the allocators outlive them.
        string8_t target(Text<string8_t>(20).c_str(), &mine);
        const string8_t source(Text<string8_t>(25, 'k').c_str(), &theirs);
        EXPECT_EQ(mine.m_references, 1u);

        const string8_t shared(source);
        EXPECT_EQ(shared.get_allocator().get(), &theirs);
        EXPECT_TRUE(theirs.Owns(shared.data()));

        target = source;
        EXPECT_EQ(target, source);
        ozu::testing::ExpectTakenOver(target, theirs, mine);

        // Built from 28 units, this string has room for 30, so the 25 units of source fit into its
        // buffer. Having the same allocator is what allows keeping that buffer.
        string8_t sameAllocator(Text<string8_t>(28).c_str(), &theirs);
        const char* buffer = sameAllocator.data();
        sameAllocator = source;  // same allocator: assigned in place
        EXPECT_EQ(sameAllocator.data(), buffer);
        EXPECT_EQ(sameAllocator, source);

        // An allocator passed explicitly replaces the one a copy would otherwise share; a default
        // one has a null pointer.
        const string8_t plain(source, ozu::abi_v1_allocator());
        EXPECT_EQ(plain.get_allocator().get(), nullptr);
        EXPECT_EQ(plain, source);
    }
    EXPECT_EQ(theirs.m_references, 0u);
}

TEST(StringMove, TheSourceIsLeftEmptyTerminatedAndWithItsAllocator) {
    CountingAllocator allocator;
    const struct {
        const char* name;
        std::size_t length;
    } cases[] = {{"heap text", 40}, {"inline text", 5}};
    for (const auto& c : cases) {
        string8_t source(Text<string8_t>(c.length).c_str(), &allocator);
        const char* buffer = source.data();
        string8_t constructed(std::move(source));
        EXPECT_EQ(constructed, Text<string8_t>(c.length)) << c.name;
        // A heap buffer changes hands, so the pointer stays the same. Inline units lie inside the
        // source object and have to be copied, which gives a different address.
        EXPECT_EQ(constructed.data() == buffer, c.length > 15) << c.name;

        // This string has a heap buffer and the default allocator, so the move has to replace both
        // with those of its source.
        string8_t assigned("old text that lives on the heap");
        assigned = std::move(constructed);
        EXPECT_EQ(assigned, Text<string8_t>(c.length)) << c.name;
        EXPECT_EQ(assigned.get_allocator().get(), &allocator) << c.name;

        // Reading the moved-from strings is intended: they must be usable as empty inline strings
        // that can still allocate from the same allocator.
        for (const string8_t* moved : {&source, &constructed}) {
            EXPECT_TRUE(moved->empty()) << c.name;
            EXPECT_EQ(moved->c_str()[0], '\0') << c.name;
            EXPECT_EQ(moved->capacity(), 15u) << c.name;
            EXPECT_EQ(moved->get_allocator().get(), &allocator) << c.name;
        }
    }
}

TEST(StringInVector, GrowthMovesStringsWithoutCopyingTheirBuffers) {
    ozu::types::vector_t<string16_t> names;
    names.push_back(string16_t(u"a name longer than seven"));
    // The name exceeds the 7 inline units, so this address belongs to a heap buffer. It stays the
    // same only if a growing vector moves its elements; copying them would allocate new buffers,
    // as the copied vector shows below.
    const char16_t* buffer = names[0].data();
    for (int i = 0; i < 8; ++i) {
        names.push_back(string16_t(u"x"));
    }
    EXPECT_EQ(names[0].data(), buffer);
    EXPECT_EQ(names[0], u"a name longer than seven");
    const auto copy = names;
    EXPECT_NE(copy[0].data(), buffer);
    EXPECT_EQ(copy[0], names[0]);
}

}  // namespace
