/*
 * Checks conversions between ticks of 100 nanoseconds, POSIX seconds and calendar fields, in UTC
 * and in local zones. Two tick scales are in play: FromPosixTime, GetLocalUtcOffset and the plain
 * broken-down conversions count from 1970, while ToPosixTime and the conversions named local count
 * from 1601. kPosixEpochTicks is the distance between them and has to be added when a value passes
 * from the first scale to the second. Out-of-range values throw TimeSystemError, whose message and
 * result ThrownBy hands back for comparison. Zone tests change the TZ variable of the whole
 * process and set it back to UTC.
 */
#include "ozu/system/datetime/posix/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

#include "ozu/exceptions/exceptions.h"

namespace ozu::datetime {
namespace {

constexpr int64_t kSecond = kTicksPerSecond;

// Each 16-bit unit is cut to a char, which is enough for messages made of ASCII.
std::string Narrow(const types::string16_t& text) {
    return std::string(text.begin(), text.end());
}

// The message and result of the TimeSystemError that call throws.
struct Thrown {
    std::string message;
    result_t result = sOk;
};

// Other exception types pass through to gtest. If nothing is thrown, the failure is recorded and
// the empty result makes the caller's comparisons fail too.
Thrown ThrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const TimeSystemError& error) {
        return {Narrow(error.Message()), error.GetResult()};
    }
    ADD_FAILURE() << "no TimeSystemError";
    return {};
}

// A tm counts years from 1900 and months from 0. Nothing is range checked, so tests can pass day 0
// or hour 25, and the weekday and day of the year stay 0.
tm Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return fields;
}

class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override { UseZone("UTC"); }
    void TearDown() override { UseZone("UTC"); }
    static void UseZone(const char* zone) {
        // The C library takes over a changed TZ reliably only after tzset. The 1 lets setenv
        // overwrite an existing value.
        setenv("TZ", zone, 1);
        tzset();
    }
};

struct BrokenDownCase {
    int64_t ticks;
    int year, month, day, hour, minute, second, weekday, yearDay;
};

TEST(BrokenDownTime, ConvertsTicksToUtcFields) {
    // Fractions of a second are cut towards zero: -1 tick is still 1970-01-01 00:00:00, and
    // -10000001 ticks, just over a second before 1970, give 23:59:59 and not 23:59:58. Weekdays
    // count from Sunday as 0 and days of the year from 0, so February 29 is day 59.
    const BrokenDownCase cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4, 0},
        {-1, 1970, 1, 1, 0, 0, 0, 4, 0},
        {-10000001, 1969, 12, 31, 23, 59, 59, 3, 364},
        {-kPosixEpochTicks, 1601, 1, 1, 0, 0, 0, 1, 0},
        {9517824000000000, 2000, 2, 29, 0, 0, 0, 2, 59},
        {(1735689599) * kSecond, 2024, 12, 31, 23, 59, 59, 2, 365},
        {(1709634030) * kSecond + 9999999, 2024, 3, 5, 10, 20, 30, 2, 64},
    };
    for (const BrokenDownCase& c : cases) {
        tm fields{};
        ToBrokenDownTime(c.ticks, &fields);
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(fields.tm_year + 1900, c.year);
        EXPECT_EQ(fields.tm_mon + 1, c.month);
        EXPECT_EQ(fields.tm_mday, c.day);
        EXPECT_EQ(fields.tm_hour, c.hour);
        EXPECT_EQ(fields.tm_min, c.minute);
        EXPECT_EQ(fields.tm_sec, c.second);
        EXPECT_EQ(fields.tm_wday, c.weekday);
        EXPECT_EQ(fields.tm_yday, c.yearDay);
        EXPECT_EQ(fields.tm_isdst, 0);
    }
}

TEST(BrokenDownTime, RefusesYearsBefore1601) {
    const Thrown thrown = ThrownBy([] {
        tm fields{};
        // One second before the start of 1601. The message prints the ticks as unsigned, so the
        // negative value appears as 2^64 minus 116444736010000000.
        ToBrokenDownTime(-116444736010000000, &fields);
    });
    EXPECT_EQ(thrown.message, "Cannot represent time in broken down format 18330299337699551616");
    EXPECT_EQ(thrown.result, eInvalidArgument);
}

TEST(BrokenDownTime, CalendarFieldsGiveTicks) {
    // Fields outside their usual range carry over into the next larger one, so hour 25 on January
    // 1 means 01:00 on January 2. The result comes from date and time alone, as Fields leaves the
    // weekday unset.
    const struct {
        tm fields;
        int64_t ticks;
    } cases[] = {
        {Fields(1970, 1, 1), 0},
        {Fields(2000, 2, 29), 9517824000000000},
        {Fields(1601, 1, 1), -kPosixEpochTicks},
        {Fields(1969, 12, 31, 23, 59, 59), -kSecond},
        {Fields(1970, 1, 0), -86400 * kSecond},       // day 0 is the day before the 1st
        {Fields(1970, 1, 32), 31 * 86400 * kSecond},  // runs on into February
        {Fields(1970, 1, 1, 25, 0, 0), 25 * 3600 * kSecond},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromBrokenDownTime(c.fields), c.ticks) << c.ticks;
    }
}

TEST(BrokenDownTime, RoundTripsWholeSeconds) {
    // The list runs from the first second of 1601 to 922337203685, the last whole second whose
    // ticks fit in 64 signed bits. The braces give all values one type, which the loop over a list
    // needs.
    for (const int64_t seconds : {int64_t{0}, int64_t{-1}, int64_t{951782400}, int64_t{-11644473600},
                                  int64_t{253402300799}, int64_t{922337203685}}) {
        tm fields{};
        ToBrokenDownTime(seconds * kSecond, &fields);
        EXPECT_EQ(FromBrokenDownTime(fields), seconds * kSecond) << seconds;
    }
}

TEST(BrokenDownTime, RefusesCalendarYear1600WithTheFields) {
    const Thrown thrown = ThrownBy([] { FromBrokenDownTime(Fields(1600, 12, 31, 23, 59, 59)); });
    EXPECT_EQ(thrown.message, "Cannot convert time to calendar representation 1600-12-31 23:59:59.000");
    EXPECT_EQ(thrown.result, eInvalidArgument);
}

TEST(PosixTime, SecondsAndMicrosecondsGiveTicks) {
    EXPECT_EQ(FromPosixTime(922337203685, 0), 9223372036850000000);
    EXPECT_EQ(FromTimeval(-11644473600, 0), -kPosixEpochTicks);
    // One second less one microsecond: 10000000 - 10 = 9999990 ticks. Negative microseconds are
    // thus subtracted, not refused.
    EXPECT_EQ(FromTimeval(1, -1), 9999990);
    EXPECT_EQ(FromTimeval(0, 922337203685477580), 9223372036854775800);
}

TEST(PosixTime, RefusesValuesOutOfRange) {
    // Each part is checked before it is scaled. 922337203686 seconds times 10000000 exceeds the
    // signed 64-bit range, and so does 922337203685477581 microseconds times 10. Negative seconds
    // appear in the message as unsigned. A time before 1601 passes those checks and is refused
    // afterwards, with its ticks in the message.
    const struct {
        int64_t seconds;
        int64_t microseconds;
        const char* message;
    } cases[] = {
        {922337203686, 0, "Invalid timestamp: epoch 922337203686"},
        {-922337203686, 0, "Invalid timestamp: epoch 18446743151372347930"},
        {0, 922337203685477581, "Invalid timestamp: usec 922337203685477581"},
        {-11644473601, 0, "Invalid utc timestamp for posix platform 18330299337699551616"},
        // Both parts in range, their sum beyond 64 bits.
        {922337203685, 922337203685477580, "Invalid timestamp: usec 922337203685477580"},
    };
    for (const auto& c : cases) {
        const Thrown thrown = ThrownBy([&] { FromPosixTime(c.seconds, c.microseconds); });
        EXPECT_EQ(thrown.message, c.message);
        EXPECT_EQ(thrown.result, eInvalidArgument);
    }
}

TEST(PosixTime, ValidTimeExcludesZeroAndAllOnes) {
    EXPECT_FALSE(IsValidTime(0));
    EXPECT_FALSE(IsValidTime(-1));
    EXPECT_TRUE(IsValidTime(1));
    EXPECT_TRUE(IsValidTime(INT64_MAX));
}

TEST(SystemTime, ReadsTheRealtimeClock) {
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    const int64_t now = GetSystemTime();
    clock_gettime(CLOCK_REALTIME, &after);
    // The bounds drop the nanoseconds below one tick in the same way, so equal values are allowed.
    // The test relies on the clock not being set back in between.
    EXPECT_GE(now, before.tv_sec * kSecond + before.tv_nsec / 100);
    EXPECT_LE(now, after.tv_sec * kSecond + after.tv_nsec / 100);
}

TEST_F(ZoneTest, LocalTimeInUtc) {
    EXPECT_EQ(GetLocalTimeOffset(0), 0);
    // mktime answers -1 for this second; it is a valid time all the same.
    EXPECT_EQ(GetLocalUtcOffset(-kSecond), 0);
    EXPECT_EQ(ToPosixTime(kPosixEpochTicks), 0);
    EXPECT_EQ(ToLocalPosixTime(kPosixEpochTicks + 9517824000000000), 951782400);
    EXPECT_EQ(FromLocalPosixTime(951782400), kPosixEpochTicks + 9517824000000000);
    // The tick -1 is still accepted and rounds to the first second of 1601; -2 is the first value
    // refused, as a later test shows.
    EXPECT_EQ(ToPosixTime(-1), -11644473600);
    tm local{};
    ToLocalBrokenDownTime(kPosixEpochTicks + 9517824000000000 + 5 * kSecond, &local);
    EXPECT_EQ(local.tm_year + 1900, 2000);
    EXPECT_EQ(local.tm_mon + 1, 2);
    EXPECT_EQ(local.tm_mday, 29);
    EXPECT_EQ(local.tm_sec, 5);
    EXPECT_EQ(local.tm_isdst, 0);
}

TEST_F(ZoneTest, LocalTimeThreeHoursEast) {
    // In a POSIX zone string the offset counts westwards, so -3 means three hours east of UTC. The
    // angle brackets are needed because the zone's name contains a sign and digits.
    UseZone("<+03>-3");
    EXPECT_EQ(GetLocalUtcOffset(0), 10800);
    EXPECT_EQ(ToLocalPosixTime(kPosixEpochTicks), 10800);
    EXPECT_EQ(FromLocalPosixTime(10800), kPosixEpochTicks);
    tm local{};
    ToLocalBrokenDownTime(kPosixEpochTicks, &local);
    EXPECT_EQ(local.tm_hour, 3);
}

TEST_F(ZoneTest, DaylightSavingIsReportedAsOne) {
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    tm summer{};
    // FromBrokenDownTime counts from 1970, so the epoch distance is added for this call. Noon UTC
    // in July is 14:00 with the summer offset of two hours. GetLocalUtcOffset below takes the
    // ticks from 1970 as they are.
    ToLocalBrokenDownTime(kPosixEpochTicks + FromBrokenDownTime(Fields(2024, 7, 1, 12)), &summer);
    EXPECT_EQ(summer.tm_isdst, 1);
    EXPECT_EQ(summer.tm_hour, 14);
    EXPECT_EQ(GetLocalUtcOffset(FromBrokenDownTime(Fields(2024, 7, 1, 12))), 7200);
    EXPECT_EQ(GetLocalUtcOffset(FromBrokenDownTime(Fields(2024, 1, 1, 12))), 3600);
}

TEST_F(ZoneTest, LocalConversionsRefuseTimesBeforeTheEpochOf1601) {
    // The fixture has set UTC, so no zone offset affects these limits. 922337203685 seconds fit as
    // ticks from 1970, but adding the distance to 1601 overflows; the message then names the
    // seconds that were passed in.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] { ToPosixTime(-2); }, "Invalid utc timestamp for posix platform 18446744073709551614"},
        {[] {
             tm out{};
             ToLocalBrokenDownTime(-2, &out);
         },
         "Invalid utc timestamp for posix platform 18446744073709551614"},
        // The shift back to 1601 would pass the end of the tick range.
        {[] { FromLocalPosixTime(922337203685); }, "Invalid timestamp: epoch 922337203685"},
        {[] { FromLocalPosixTime(922337203686); }, "Invalid timestamp: epoch 922337203686"},
    };
    for (const auto& c : cases) {
        const Thrown thrown = ThrownBy(c.call);
        EXPECT_EQ(thrown.message, c.message);
        EXPECT_EQ(thrown.result, eInvalidArgument);
    }
}

TEST(FormatTime, FormatsWithStrftime) {
    const tm fields = Fields(2024, 3, 5, 10, 20, 30);
    EXPECT_EQ(FormatTime(&fields, "%Y-%m-%d %H:%M:%S"), "2024-03-05 10:20:30");
    // strftime returns 0 both for an empty result and for a buffer that is too small, so the empty
    // format must be told apart from the failure.
    EXPECT_EQ(FormatTime(&fields, ""), "");
    const std::string longest(2047, 'a');
    EXPECT_EQ(FormatTime(&fields, longest.c_str()), longest);
}

TEST(FormatTime, RefusesLongFormatsAndLongTexts) {
    const tm fields = Fields(2024, 3, 5);
    // One character more than the longest accepted format. The other format has only 400
    // characters and passes a length check, but expands to 200 * 24 = 4800 bytes, so the output
    // needs its own limit.
    std::string tooLongFormat(2048, 'a');
    std::string tooLongText;
    for (int i = 0; i < 200; ++i) {
        tooLongText += "%c";  // 24 bytes each in the C locale
    }
    for (const std::string& format : {tooLongFormat, tooLongText}) {
        try {
            FormatTime(&fields, format.c_str());
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Format specification is too long");
        }
    }
}

TEST(FormatCalendarError, WritesZeroFilledFields) {
    const tm late = Fields(2024, 3, 5, 10, 20, 30);
    EXPECT_EQ(Narrow(FormatCalendarError(u"At ", &late)), "At 2024-03-05 10:20:30.000");
    // The year is padded to four digits. A tm holds no milliseconds, so that part reads .000 in
    // both texts.
    const tm early = Fields(987, 1, 2, 3, 4, 5);
    EXPECT_EQ(Narrow(FormatCalendarError(u"", &early)), "0987-01-02 03:04:05.000");
}

}  // namespace
}  // namespace ozu::datetime
