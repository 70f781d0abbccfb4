/*
 * Checks when optional_t creates and destroys its value, and where it keeps its engaged flag.
 * Tracked counts live instances, so a leaked or doubly destroyed value shows up as a wrong count
 * after a move, a failed copy or a reset. The last test reads the object's bytes to pin its
 * layout.
 */
#include "ozu/containers/optional.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using ozu::optional_t;

// Counts its live instances; copying one with `throws` set throws.
struct Tracked {
    // Shared by all tests in the process, so each test that uses it first sets it to 0.
    static inline int live = 0;

    explicit Tracked(std::string text, bool throws = false) : text(std::move(text)), throws(throws) {
        ++live;
    }
    Tracked(const Tracked& other) : text(other.text), throws(other.throws) {
        // The throw comes before the count goes up, because no destructor runs for an object whose
        // constructor threw; counting first would leave live one too high.
        if (throws) {
            throw std::runtime_error("copy failed");
        }
        ++live;
    }
    // A moved-from instance still counts until it is destroyed. The move ignores the throws flag,
    // so a value marked as throwing can still be moved into an optional.
    Tracked(Tracked&& other) noexcept : text(std::move(other.text)), throws(other.throws) { ++live; }
    ~Tracked() { --live; }

    std::string text;
    bool throws;
};

TEST(Optional, MovingAnEngagedOptionalEmptiesTheSource) {
    Tracked::live = 0;
    {
        optional_t<Tracked> source(Tracked(std::string(40, 'v')));
        // The temporary has been destroyed by now, so only the value inside the optional counts.
        ASSERT_EQ(Tracked::live, 1);
        optional_t<Tracked> target(std::move(source));
        EXPECT_FALSE(source.has_value());
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->text, std::string(40, 'v'));
        EXPECT_EQ(Tracked::live, 1);  // the source's value was destroyed

        optional_t<Tracked> assigned;
        assigned = std::move(target);
        EXPECT_FALSE(target.has_value());
        EXPECT_EQ(assigned->text, std::string(40, 'v'));
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Optional, MovingAnEmptyOptionalLeavesBothEmpty) {
    Tracked::live = 0;
    optional_t<Tracked> source;
    optional_t<Tracked> target(std::move(source));
    EXPECT_FALSE(source.has_value());
    EXPECT_FALSE(target.has_value());
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_THROW(target.value(), std::bad_optional_access);
}

TEST(Optional, CopyKeepsTheSourceAndAThrowingCopyLeavesTheTargetEmpty) {
    Tracked::live = 0;
    {
        const optional_t<Tracked> source(Tracked("kept"));
        const optional_t<Tracked> copy(source);
        EXPECT_EQ(copy->text, "kept");
        EXPECT_EQ(source->text, "kept");
        EXPECT_EQ(Tracked::live, 2);

        // Built by a move from the temporary, so the flag does not fire until the assignment below
        // copies it.
        const optional_t<Tracked> failing(Tracked("bad", true));
        optional_t<Tracked> target(Tracked("old"));
        EXPECT_THROW(target = failing, std::runtime_error);
        EXPECT_FALSE(target.has_value());
        // The three are source, copy and failing: the value "old" was destroyed even though its
        // replacement could not be built.
        EXPECT_EQ(Tracked::live, 3);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Optional, ResetDestroysTheValue) {
    Tracked::live = 0;
    optional_t<Tracked> value(std::in_place, "x");
    EXPECT_EQ(Tracked::live, 1);
    value.reset();
    EXPECT_FALSE(value);
    EXPECT_EQ(Tracked::live, 0);
    value.emplace("y");
    EXPECT_EQ(value.value().text, "y");
    value = std::nullopt;
    EXPECT_EQ(Tracked::live, 0);
}

// Reads the byte at offset sizeof(T), for example offset 4 for a four-byte value. The result means
// something only while the flag directly follows the value.
template <class T>
std::uint8_t FlagAfterValue(const optional_t<T>& value) {
    std::uint8_t flag;
    std::memcpy(&flag, reinterpret_cast<const unsigned char*>(&value) + sizeof(T), 1);
    return flag;
}

TEST(Optional, TheFlagByteFollowsTheValue) {
    EXPECT_EQ(FlagAfterValue(optional_t<std::uint8_t>(7)), 1);
    EXPECT_EQ(FlagAfterValue(optional_t<std::uint32_t>(7)), 1);
    EXPECT_EQ(FlagAfterValue(optional_t<std::uint64_t>(7)), 1);
    EXPECT_EQ(FlagAfterValue(optional_t<std::uint32_t>()), 0);
    // One value byte and one flag byte make 2. With a four-byte value the flag makes 5, which
    // alignment rounds up to 8.
    EXPECT_EQ(sizeof(optional_t<std::uint8_t>), 2u);
    EXPECT_EQ(sizeof(optional_t<std::uint32_t>), 8u);
}

}  // namespace
