/*
 * Checks the parsers that turn option text into durations, file sizes and memory limits. Durations
 * come out in milliseconds and file sizes in bytes, while a memory limit stays symbolic until
 * Bytes is given the machine's total, because a percentage has no size before that. Text that does
 * not fit is refused with std::invalid_argument rather than rounded or cut short.
 */
#include "platform/wdserver/values.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "component/watchdog/source/common/duration.h"

namespace wdserver {
namespace {

// A bare number counts as seconds, so "30" gives 30,000, and spaces around the number or unit are
// ignored. "off" gives the no-deadline constant, while "0ms" is a real duration of zero.
TEST(ValuesTest, DurationsInEveryUnitAndOff) {
    const struct {
        const char* text;
        std::int64_t milliseconds;
    } cases[] = {
        {"500ms", 500},      {"2 msec", 2},
        {"30", 30'000},      {"45s", 45'000},
        {"1 second", 1'000}, {"2m", 120'000},
        {"3 min", 180'000},  {"10 minutes", 600'000},
        {"1h", 3'600'000},   {"2 hours", 7'200'000},
        {"2d", 172'800'000}, {" 1 days ", 86'400'000},
        {"0ms", 0},          {"off", watchdog::kNoDeadline},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDuration(c.text), c.milliseconds) << c.text;
    }
}

TEST(ValuesTest, DurationsItCannotTake) {
    // "Off" fails because the word is case-sensitive. The last text has a valid form, but its
    // milliseconds, about 8.6e24, exceed a 64-bit integer.
    for (const char* text : {"", "ms", "5x", "-1s", "1.5s", "2 m s", "Off", "99999999999999999d"}) {
        EXPECT_THROW(ParseDuration(text), std::invalid_argument) << text;
    }
}

TEST(ValuesTest, FileSizesInMegabytesAndGigabytes) {
    EXPECT_EQ(ParseFileSize("100MB"), 100ull << 20);
    EXPECT_EQ(ParseFileSize("1 GB"), 1ull << 30);
    // A unit is required, in capitals, and zero is refused.
    for (const char* text : {"100", "0MB", "5KB", "MB", "1 mb"}) {
        EXPECT_THROW(ParseFileSize(text), std::invalid_argument) << text;
    }
}

TEST(ValuesTest, MemoryLimitsAndWhatTheyComeToOnAMachine) {
    using Unit = MemoryAmount::Unit;
    using Choice = MemoryLimit::Choice;
    constexpr std::uint64_t kEightGigabytes = 8ull << 30;
    // On 8 GB, 50% is 4 GB: "highest" picks it over 2048MB, while "lowest" picks 1024MB instead. A
    // trailing slash is allowed, and "off" yields no byte count at all.
    const struct {
        const char* text;
        MemoryLimit limit;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"off", {}, std::nullopt},
        {"10 %", {Choice::One, {{Unit::Percent, 10}}}, kEightGigabytes / 10},
        {"1024 MB", {Choice::One, {{Unit::Megabytes, 1024}}}, 1ull << 30},
        {"highest/2048MB/50%", {Choice::Highest, {{Unit::Megabytes, 2048}, {Unit::Percent, 50}}}, 4ull << 30},
        {"lowest / 1024MB / 50 % /",
         {Choice::Lowest, {{Unit::Megabytes, 1024}, {Unit::Percent, 50}}},
         1ull << 30},
        {"highest / 2048 MB / 70% /",
         {Choice::Highest, {{Unit::Megabytes, 2048}, {Unit::Percent, 70}}},
         kEightGigabytes * 70 / 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MemoryLimit limit = ParseMemoryLimit(c.text);
        EXPECT_EQ(limit, c.limit);
        EXPECT_EQ(limit.Bytes(kEightGigabytes), c.bytes);
    }
}

TEST(ValuesTest, MemoryLimitsItCannotTake) {
    // A choice takes exactly two amounts, so one or three are refused, and GB is no unit here
    // although file sizes accept it.
    for (const char* text :
         {"", "101%", "highest/2048MB", "middle/1MB/2MB", "lowest/1MB/2MB/3MB", "2048", "1 GB"}) {
        EXPECT_THROW(ParseMemoryLimit(text), std::invalid_argument) << text;
    }
    // Virtual memory has no share of a system total.
    EXPECT_EQ(ParseMemoryLimit("4096 MB", true).Bytes(0), 4096ull << 20);
    for (const char* text : {"50%", "highest/1MB/2MB"}) {
        try {
            ParseMemoryLimit(text, true);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Wrong virtual memory constraint");
        }
    }
}

}  // namespace
}  // namespace wdserver
