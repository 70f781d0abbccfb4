/*
 * Checks how vector_t grows, edits, copies and fails, and how it uses the allocator it carries.
 * Most growth tests start from Exact, whose full vector makes the next added element reallocate.
 * CountingAllocator records references and blocks and can refuse an allocation, which shows who
 * owns the storage after copies, moves and exceptions. Logged records copies and destructions to
 * show the order of a rollback. Allocators are declared before the vectors that use them, so that
 * the vectors are destroyed first.
 */
#include "ozu/containers/vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ozu/containers/counting_allocator.h"

namespace {

using ozu::testing::CountingAllocator;
using ozu::types::vector_t;

// A vector of count values whose capacity equals its size (a copy allocates exactly the size).
vector_t<int> Exact(int count, const ozu::abi_v1_allocator& allocator = {}) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(i);
    }
    return vector_t<int>(values.data(), values.size(), allocator);
}

TEST(VectorGrowth, CapacityFollowsTheOneAndTheNElementRules) {
    // One more element doubles the capacity, with a minimum of 4: 0 gives 4, 3 gives 6. Several at
    // once take the larger of the doubled capacity and the size needed, again at least 4: ten onto
    // three need 13, more than 6, while two onto six need only 8, so 12 wins. Adding nothing
    // leaves the capacity alone.
    const struct {
        const char* name;
        int initial;  // elements, capacity equal
        bool single;  // push_back once, else append count
        std::size_t count;
        std::size_t capacity;
    } cases[] = {
        {"first element of an empty vector", 0, true, 1, 4},
        {"fifth element after four", 4, true, 1, 8},
        {"one more on three doubles", 3, true, 1, 6},
        {"ten at once onto three", 3, false, 10, 13},
        {"two onto a full six", 6, false, 2, 12},
        {"two onto an empty vector", 0, false, 2, 4},
        {"three onto a full one", 1, false, 3, 4},
        {"nothing onto a full six", 6, false, 0, 6},
    };
    for (const auto& c : cases) {
        auto v = Exact(c.initial);
        // The expected capacities hold only for a vector that starts full.
        ASSERT_EQ(v.capacity(), static_cast<std::size_t>(c.initial)) << c.name;
        if (c.single) {
            v.push_back(-1);
        } else {
            v.append(c.count);
        }
        EXPECT_EQ(v.capacity(), c.capacity) << c.name;
        ASSERT_EQ(v.size(), c.initial + c.count) << c.name;
        for (int i = 0; i < c.initial; ++i) {
            EXPECT_EQ(v[i], i) << c.name;
        }
        for (std::size_t i = c.initial; i < v.size(); ++i) {
            // append with only a count adds zeroes, whereas the single push added -1.
            EXPECT_EQ(v[i], c.single ? -1 : 0) << c.name << " element " << i;
        }
    }
}

TEST(VectorGrowth, SingleAppendsDoubleFromFour) {
    vector_t<int> v;
    std::vector<std::size_t> capacities;
    for (int i = 0; i < 17; ++i) {
        v.push_back(i);
        // Notes a capacity only when it changes, which happens at elements 1, 5, 9 and 17.
        if (capacities.empty() || capacities.back() != v.capacity()) {
            capacities.push_back(v.capacity());
        }
    }
    EXPECT_EQ(capacities, (std::vector<std::size_t>{4, 8, 16, 32}));
}

TEST(VectorGrowth, AppendWithRoomBuildsInPlace) {
    auto v = Exact(5);
    // Leaves three free places after the five elements. The storage pointer is taken after this
    // call, since reserve may move the elements.
    v.reserve(8);
    const int* storage = v.data();
    const int more[] = {7, 8};
    v.append(more, 2);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v, (vector_t<int>{0, 1, 2, 3, 4, 7, 8}));
}

TEST(VectorGrowth, ElementsOfTheVectorItselfCanBeAdded) {
    vector_t<std::string> v{std::string(40, 'a'), "b", "c", "d"};
    // The vector must be full here, or the push_back below would not reallocate while its argument
    // refers to the old storage.
    ASSERT_EQ(v.capacity(), v.size());
    v.push_back(v[0]);  // full: the new element is built before the old storage goes
    // The capacity has doubled to 8, so this append fits beside the five elements and copies from
    // the storage it is writing into.
    v.append(v.begin(), v.begin() + 2);
    EXPECT_EQ(v, (vector_t<std::string>{std::string(40, 'a'), "b", "c", "d", std::string(40, 'a'),
                                        std::string(40, 'a'), "b"}));
}

TEST(VectorResize, ShrinksInPlaceAndGrowsWithZeroes) {
    vector_t<std::uint8_t> v{1, 2, 3, 4, 5};
    v.resize(2);
    EXPECT_EQ(v, (vector_t<std::uint8_t>{1, 2}));
    EXPECT_EQ(v.capacity(), 5u);
    // Places 2 and 3 held 3 and 4 before the vector shrank. They must read as 0 now, so growing
    // within the capacity has to write them again.
    v.resize(4);
    EXPECT_EQ(v, (vector_t<std::uint8_t>{1, 2, 0, 0}));
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), 5u);
}

TEST(VectorEdit, EraseAndInsertKeepOrder) {
    vector_t<std::string> v{"a", "b", "c", "d"};
    // The range excludes its end: "b" and "c" go, "d" stays.
    v.erase(v.begin() + 1, v.begin() + 3);
    EXPECT_EQ(v, (vector_t<std::string>{"a", "d"}));
    v.insert(v.begin() + 1, std::string("x"));
    // The argument refers to the last element, which the insertion itself shifts. The value it had
    // before the shift must be inserted.
    v.insert(v.begin(), v[2]);
    EXPECT_EQ(v, (vector_t<std::string>{"d", "a", "x", "d"}));
}

TEST(VectorLimits, OversizedCountsThrowLengthErrorsAndChangeNothing) {
    // This is 2^62 - 1, the largest count of four-byte elements whose byte size fits in 64 bits.
    // One more would make 2^64 bytes, which wraps to 0.
    constexpr std::size_t kMax = 0x3FFFFFFFFFFFFFFF;
    static_assert(vector_t<std::uint32_t>::max_size() == kMax);
    static_assert(ozu::types::blob_t::max_size() == 0xFFFFFFFFFFFFFFFF);

    CountingAllocator allocator;
    const std::uint32_t values[] = {1, 2, 3};
    vector_t<std::uint32_t> v(values, 3, &allocator);
    // The first row just crosses the limit: 3 elements plus kMax - 2 is kMax + 1. The second asks
    // for kMax elements from an array of three, so the check must come before any element is read.
    // A resize that is too large reports the text of append.
    const struct {
        const char* name;
        std::function<void()> action;
        const char* text;
    } cases[] = {
        {"append past the largest count", [&] { v.append(kMax - 2); }, "vector::append"},
        {"append far past it", [&] { v.append(values, kMax); }, "vector::append"},
        {"resize past it", [&] { v.resize(kMax + 1); }, "vector::append"},
        {"construct past it", [&] { vector_t<std::uint32_t> big(values, kMax + 1, &allocator); },
         "construct"},
    };
    for (const auto& c : cases) {
        // Compared after the action to show that the count is refused before memory is requested.
        const int allocations = allocator.m_allocations;
        try {
            c.action();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), c.text) << c.name;
        }
        EXPECT_EQ(allocator.m_allocations, allocations) << c.name;
        EXPECT_EQ(v, (vector_t<std::uint32_t>(values, 3))) << c.name;
        EXPECT_EQ(v.capacity(), 3u) << c.name;
    }
}

TEST(VectorAllocator, StorageComesFromAndReturnsToTheCarriedAllocator) {
    CountingAllocator allocator;
    {
        auto v = Exact(3, &allocator);
        // A vector holds one reference to its allocator; the temporaries made while building it
        // have released theirs.
        EXPECT_EQ(allocator.m_references, 1u);
        EXPECT_TRUE(allocator.Owns(v.data()));
        EXPECT_EQ(allocator.BlockSize(v.data()), 3 * sizeof(int));
        // The vector is full, so this takes a second block from the same allocator.
        v.push_back(3);
        EXPECT_TRUE(allocator.Owns(v.data()));
        EXPECT_EQ(allocator.m_blocks.size(), 1u);  // the old block went back
        EXPECT_EQ(v.get_allocator().get(), &allocator);
    }
    EXPECT_EQ(allocator.m_references, 0u);
    EXPECT_TRUE(allocator.m_blocks.empty());
}

TEST(VectorAllocator, EmptyCopyAllocatesNothingButSharesTheAllocator) {
    CountingAllocator allocator;
    const vector_t<int> empty(&allocator);
    const vector_t<int> copy(empty);
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_EQ(copy.begin(), copy.end());
    EXPECT_EQ(copy.capacity(), 0u);
    EXPECT_EQ(copy.get_allocator().get(), &allocator);
    // One reference for each vector, though neither has storage.
    EXPECT_EQ(allocator.m_references, 2u);
    EXPECT_EQ(allocator.m_allocations, 0);
}

TEST(VectorAllocator, CopyIsExactAndMoveLeavesTheSourceItsAllocator) {
    CountingAllocator allocator;
    auto source = Exact(3, &allocator);
    source.push_back(3);  // capacity 6
    const vector_t<int> copy(source);
    // The copy is sized by the source's 4 elements, not by its capacity of 6.
    EXPECT_EQ(copy.capacity(), 4u);
    EXPECT_EQ(copy, source);
    EXPECT_EQ(allocator.m_references, 2u);

    const int* storage = source.data();
    vector_t<int> moved(std::move(source));
    EXPECT_EQ(moved.data(), storage);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.capacity(), 0u);
    EXPECT_EQ(source.get_allocator().get(), &allocator);
    // The references belong to source, copy and moved. The emptied source keeps its own, so it can
    // allocate from the same place again.
    EXPECT_EQ(allocator.m_references, 3u);
}

TEST(VectorAllocator, CopyAssignmentTakesTheSourcesAllocator) {
    CountingAllocator mine;
    CountingAllocator theirs;
    auto target = Exact(5, &mine);
    const auto source = Exact(2, &theirs);
    // The target gives its block and reference back to mine and allocates from theirs. It was the
    // only user of mine, which is why the helper can expect no references there.
    target = source;
    EXPECT_EQ(target, source);
    ozu::testing::ExpectTakenOver(target, theirs, mine);

    target = vector_t<int>(&mine);  // an empty source: no storage, its allocator
    EXPECT_EQ(target.data(), nullptr);
    EXPECT_EQ(target.get_allocator().get(), &mine);
}

TEST(VectorAllocator, FailedAllocationsThrowBadAllocAndLeaveNothingBehind) {
    CountingAllocator allocator;
    auto v = Exact(4, &allocator);
    const int* storage = v.data();
    // The vector is full, so push_back needs a new block and gets null. The old storage must stay
    // in place with its four elements.
    allocator.FailNext(1);
    EXPECT_THROW(v.push_back(4), std::bad_alloc);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v, Exact(4));

    allocator.FailNext(1);
    EXPECT_THROW(Exact(2, &allocator), std::bad_alloc);
    // The failed construction has to give back the references it took as the exception passes
    // through.
    EXPECT_EQ(allocator.m_references, 1u);  // only v's
}

// Records its copies and destructions in a log; copying the element with id throwAt throws.
struct Logged {
    // Must be set before any copy, because the copy constructor uses it unchecked; the destructor
    // tests it for null.
    static inline std::vector<std::string>* log = nullptr;
    static inline int throwAt = 0;

    explicit Logged(int value) : id(value) {}
    Logged(const Logged& other) : id(other.id) {
        // Throws before logging, so the failed copy leaves no entry.
        if (id == throwAt) {
            throw std::runtime_error("copy failed");
        }
        log->push_back("copy " + std::to_string(id));
    }
    Logged(Logged&& other) noexcept : id(other.id) {}
    ~Logged() {
        if (log != nullptr && copied) {
            log->push_back("destroy " + std::to_string(id));
        }
    }

    int id;
    bool copied = true;
};

TEST(VectorRollback, AThrowingCopyDestroysTheBuiltElementsInReverse) {
    std::vector<std::string> log;
    std::vector<Logged> source;
    for (int i = 1; i <= 5; ++i) {
        source.emplace_back(i).copied = false;
    }
    // Set only after the source is filled, so that elements destroyed while std::vector grows are
    // not logged.
    Logged::log = &log;
    Logged::throwAt = 3;
    CountingAllocator allocator;
    EXPECT_THROW((vector_t<Logged>(source.data(), source.size(), &allocator)), std::runtime_error);
    // Copying element 3 fails, so there is no "copy 3"; the two finished elements are destroyed
    // last to first, and then the block is freed.
    EXPECT_EQ(log, (std::vector<std::string>{"copy 1", "copy 2", "destroy 2", "destroy 1"}));
    EXPECT_TRUE(allocator.m_blocks.empty());
    EXPECT_EQ(allocator.m_references, 0u);
    // The static pointer would otherwise outlive the local log, and the source elements destroyed
    // at the end of the test would still write to it.
    Logged::log = nullptr;
}

}  // namespace
