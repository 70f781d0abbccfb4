/*
 * Checks the duration formatting, the expiry rule and the exception helpers on fixed inputs, so
 * nothing here waits for a clock.
 */
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <chrono>
#include <exception>
#include <string>

#include "component/watchdog/source/common/duration.h"
#include "component/watchdog/source/common/exception.h"

namespace watchdog {
namespace {

using namespace std::chrono_literals;

TEST(DurationTest, FormatDurationWritesHoursMinutesSecondsAndMilliseconds) {
    EXPECT_EQ(FormatDuration(0), "00:00:00.000");
    EXPECT_EQ(FormatDuration(5), "00:00:00.005");
    // Hours run on past 24 instead of turning into days.
    EXPECT_EQ(FormatDuration(((26 * 60 + 3) * 60 + 4) * 1000 + 5), "26:03:04.005");
    EXPECT_EQ(FormatDuration(std::int64_t{1000} * 3600 * 100), "100:00:00.000");
    // A time point is formatted as the time since its clock's epoch, and the rest below a
    // millisecond is cut off, not rounded: 2.999999 ms gives 002.
    EXPECT_EQ(FormatDuration(SteadyTime(61'002'999'999ns)), "00:01:01.002");
}

TEST(DurationTest, FormatTimeoutNamesTheTwoSpecialValues) {
    EXPECT_EQ(FormatTimeout(0), "disabled");
    // The largest 32-bit value is a marker here, not a length of time.
    EXPECT_EQ(FormatTimeout(0xFFFFFFFF), "default");
    EXPECT_EQ(FormatTimeout(30000), "00:00:30.000");
}

TEST(DurationTest, IsExpiredOnlyWhenStrictlyMoreThanTheTimeoutHasPassed) {
    const SteadyTime start(5s);
    EXPECT_FALSE(IsExpired(start, start + 100ms, 100));
    // One nanosecond over is enough, so the comparison must not round to milliseconds first.
    EXPECT_TRUE(IsExpired(start, start + 100ms + 1ns, 100));
    EXPECT_FALSE(IsExpired(start, start, 0));
    EXPECT_TRUE(IsExpired(start, start + 1ns, 0));
    // kNoDeadline does not expire even at the largest time point.
    EXPECT_FALSE(IsExpired(start, SteadyTime::max(), kNoDeadline));
}

TEST(ExceptionTest, TheDescriptionTravelsAsErrorInformation) {
    try {
        WATCHDOG_THROW(Exception("Connection not opened"));
    } catch (const std::exception& caught) {
        // what() keeps the standard text; the description has to be fetched as error information.
        EXPECT_STREQ(caught.what(), std::exception().what());
        const auto* exception = dynamic_cast<const Exception*>(&caught);
        ASSERT_NE(exception, nullptr);
        const std::string* description = boost::get_error_info<Exception::Description>(*exception);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(*description, "Connection not opened");
        const char* const* file = boost::get_error_info<boost::throw_file>(*exception);
        ASSERT_NE(file, nullptr);
        EXPECT_NE(std::string(*file).find("shared_routines_test.cpp"), std::string::npos);
        // The throw site records its file but no line.
        EXPECT_EQ(boost::get_error_info<boost::throw_line>(*exception), nullptr);
        EXPECT_NE(CurrentExceptionText().find("Connection not opened"), std::string::npos);
    }
}

}  // namespace
}  // namespace watchdog
