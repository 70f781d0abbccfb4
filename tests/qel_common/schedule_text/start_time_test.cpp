/*
 * Checks the parsers and formatters for the StartTime setting, whose text is a time, sometimes
 * with a date, followed by a period, a day of the month or a weekday. The parsers return a result,
 * fill in their outputs and append messages for the user, so most tests compare all three. Start
 * times are local readings counted in seconds as if they were UTC, which is why several tests fix
 * the time zone first. Tests whose result depends on the current day take the day before and after
 * the call, so that midnight cannot break them.
 */
#include "qel_common/schedule_text/start_time.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ozu/exceptions/exceptions.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "tests/qel_common/settings_validator/expected_messages.h"

namespace qel::tools {
namespace {

using test::ExpectedMessage;
using test::ExpectedMessages;
using test::ExpectMessages;

// Dividing a start time by this gives its day, and the remainder gives the time of day.
constexpr int64_t kSecondsPerDay = 86400;
// 2018-05-01 15:30:00 read as if it were UTC.
constexpr uint64_t kMayFirstAtHalfPastThree = 1525188600;

// Central European time, with summer time from the last Sunday of March to the last of October.
constexpr char kZoneWithSummerTime[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX counts these offsets westwards, so "-3" means three hours ahead of UTC. No summer time
// rule is given, so the offset holds all year.
constexpr char kZonePlusThree[] = "XYZ-3";

// Runs the test in a fixed time zone and puts the process's zone back afterwards.
class TimeZone {
public:
    // The old value is copied before setenv runs, since the pointer from getenv may not survive
    // the change. TZ belongs to the whole process, so one such object should be alive at a time.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
            m_hadOld = true;
        }
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ by itself, so the new zone is loaded explicitly.
        tzset();
    }
    ~TimeZone() {
        // An unset TZ and an empty one mean different zones, so the flag decides, not whether the
        // saved text is empty.
        if (m_hadOld) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string m_old;
    bool m_hadOld = false;
};

// Describes the message for a value whose time part cannot be read. The text is expected without
// the blanks around it, so " 2018/May/01 25:30:00;2" is quoted from the "2" on.
ExpectedMessage WrongValue(const std::string& text) {
    return {Msg::WrongOptionValue2, {"StartTime", text}, "incorrect 'StartTime' value '" + text + "'"};
}

// The hint that follows a malformed value or suffix. Messages about a number out of range, a wrong
// year or an unknown weekday come without it.
ExpectedMessage Example(const std::string& example) {
    return {
        Msg::SeeStartTimeValueExample1, {example}, "(see the following as an example: '" + example + "')"};
}

// The rest is quoted from the separator on, such as "; 2", and is empty when the text ends after
// the time.
ExpectedMessage WrongSuffix(const std::string& rest) {
    return {
        Msg::InvalidPeriodInStartTime1, {rest}, "Invalid period value in 'StartTime' value: '" + rest + "'"};
}

const ExpectedMessage kWrongYear{
    Msg::InvalidYearInStartTime,
    {},
    "Invalid value for the 'StartTime' parameter. Allowed range: [1970, current year + 10]"};
// The arguments are compared as text, so the limits are written as strings.
const ExpectedMessage kPeriodRange{Msg::IncorrectValueMustBeInRange3,
                                   {"period", "0", "999"},
                                   "'period' value must be within [0, 999] range"};

// Names the parser that a case is meant for; Parse turns it into the call.
enum class Shape { DateTimePeriod, TimePeriod, TimeMonthDay, TimeWeekday };

// One input with everything expected from it. The value is left empty where the parse should fail,
// as it is not compared then.
struct ParseCase {
    const char* name;
    Shape shape;
    std::u16string text;
    result_t result;
    std::string value;  // the period or day in decimal, or the day name
    ExpectedMessages messages;
};

// Gives the four parsers one signature so that a single table can drive them. They differ in their
// third argument, which is a number or a day name, and both are handed back as text.
result_t Parse(Shape shape, const std::u16string& text, std::string& value, ValidationMessages& messages) {
    const ozu::types::string16_t startTime(text.data(), text.size());
    uint64_t start = 0;
    uint32_t number = 0;
    // Room for three letters and the closing zero.
    char dayName[4] = "";
    result_t result = ozu::eFail;
    switch (shape) {
        case Shape::DateTimePeriod:
            result = ParseDateTimePeriodStartTime(startTime, start, number, messages);
            break;
        case Shape::TimePeriod:
            result = ParseTimePeriodStartTime(startTime, start, number, messages);
            break;
        case Shape::TimeMonthDay:
            result = ParseTimeMonthDayStartTime(startTime, start, number, messages);
            break;
        case Shape::TimeWeekday:
            result = ParseTimeWeekdayStartTime(startTime, start, dayName, messages);
            // Leaves early, because the conversion below would replace the name with the unused
            // number.
            value = dayName;
            return result;
    }
    value = std::to_string(number);
    return result;
}

class StartTimeParserTest : public testing::TestWithParam<ParseCase> {};

TEST_P(StartTimeParserTest, ChecksTheTextWithHints) {
    // The dates in May fall into this zone's summer time, so the cases also run with a shifted
    // clock.
    const TimeZone zone(kZoneWithSummerTime);
    ValidationMessages messages;
    std::string value;
    EXPECT_EQ(Parse(GetParam().shape, GetParam().text, value, messages), GetParam().result);
    // The outputs are compared after a success alone, whereas the messages are compared in both
    // cases: a good value must add none.
    if (GetParam().result == ozu::sOk) {
        EXPECT_EQ(value, GetParam().value);
    }
    ExpectMessages(messages, GetParam().messages);
}

constexpr char kDateExample[] = "2018/May/01 15:30:00;2";

// Blanks around the whole text are ignored, but the number must follow the separator directly and
// consist of digits. A number that reads well but is too high, such as 1000, gets the range
// message; 2147483648, one more than a signed 32-bit number can hold, counts as a malformed suffix
// instead. February 29 is taken in 2020 and refused in 2019, so the day is checked against the
// calendar.
INSTANTIATE_TEST_SUITE_P(
    DateTimePeriod, StartTimeParserTest,
    testing::Values(
        ParseCase{"Example", Shape::DateTimePeriod, u"2018/May/01 15:30:00;2", ozu::sOk, "2", {}},
        ParseCase{"Blanks", Shape::DateTimePeriod, u"  2018/May/01 15:30:00;2\t ", ozu::sOk, "2", {}},
        ParseCase{"Highest", Shape::DateTimePeriod, u"2018/May/01 15:30:00;999", ozu::sOk, "999", {}},
        ParseCase{"Zero", Shape::DateTimePeriod, u"2018/May/01 15:30:00;0", ozu::sOk, "0", {}},
        ParseCase{"LeapDay", Shape::DateTimePeriod, u"2020/Feb/29 10:00:00;1", ozu::sOk, "1", {}},
        ParseCase{
            "TooLong", Shape::DateTimePeriod, u"2018/May/01 15:30:00;1000", ozu::eFail, "", {kPeriodRange}},
        ParseCase{"BlankBeforeNumber",
                  Shape::DateTimePeriod,
                  u"2018/May/01 15:30:00; 2",
                  ozu::eFail,
                  "",
                  {WrongSuffix("; 2"), Example(kDateExample)}},
        ParseCase{"Plus",
                  Shape::DateTimePeriod,
                  u"2018/May/01 15:30:00;+2",
                  ozu::eFail,
                  "",
                  {WrongSuffix(";+2"), Example(kDateExample)}},
        ParseCase{"LetterAfter",
                  Shape::DateTimePeriod,
                  u"2018/May/01 15:30:00;2a",
                  ozu::eFail,
                  "",
                  {WrongSuffix(";2a"), Example(kDateExample)}},
        ParseCase{"WiderThan32Bits",
                  Shape::DateTimePeriod,
                  u"2018/May/01 15:30:00;2147483648",
                  ozu::eFail,
                  "",
                  {WrongSuffix(";2147483648"), Example(kDateExample)}},
        ParseCase{"NoSuffix",
                  Shape::DateTimePeriod,
                  u"2018/May/01 15:30:00",
                  ozu::eFail,
                  "",
                  {WrongSuffix(""), Example(kDateExample)}},
        ParseCase{
            "Before1970", Shape::DateTimePeriod, u"1969/Dec/31 23:00:00;2", ozu::eFail, "", {kWrongYear}},
        ParseCase{"NoLeapDay",
                  Shape::DateTimePeriod,
                  u"2019/Feb/29 10:00:00;1",
                  ozu::eFail,
                  "",
                  {WrongValue("2019/Feb/29 10:00:00;1"), Example(kDateExample)}},
        ParseCase{"Hour25",
                  Shape::DateTimePeriod,
                  u" 2018/May/01 25:30:00;2",
                  ozu::eFail,
                  "",
                  {WrongValue("2018/May/01 25:30:00;2"), Example(kDateExample)}},
        ParseCase{"NoDate",
                  Shape::DateTimePeriod,
                  u"15:30:00;2",
                  ozu::eFail,
                  "",
                  {WrongValue("15:30:00;2"), Example(kDateExample)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Day 0 and day 31 are both accepted, and 32 gets its own message. For weekdays, three letters
// that name no day, like "fri", are reported as a wrong name, while "Frid" and "F i" are reported
// as a wrong suffix. A blank after the separator is skipped here, unlike before a number: "; Fr"
// is reported as 'Fr'.
INSTANTIATE_TEST_SUITE_P(
    TimeSuffixes, StartTimeParserTest,
    testing::Values(
        ParseCase{"Period", Shape::TimePeriod, u"15:30:00;4", ozu::sOk, "4", {}},
        ParseCase{"PeriodTooLong", Shape::TimePeriod, u"15:30:00;1000", ozu::eFail, "", {kPeriodRange}},
        ParseCase{"NoSeconds",
                  Shape::TimePeriod,
                  u"15:30;4",
                  ozu::eFail,
                  "",
                  {WrongValue("15:30;4"), Example("15:30:00;4")}},
        ParseCase{"MonthDay", Shape::TimeMonthDay, u"15:40:00;4", ozu::sOk, "4", {}},
        ParseCase{"MonthDayZero", Shape::TimeMonthDay, u"15:40:00;0", ozu::sOk, "0", {}},
        ParseCase{"MonthDay31", Shape::TimeMonthDay, u"15:40:00;31", ozu::sOk, "31", {}},
        ParseCase{"MonthDay32",
                  Shape::TimeMonthDay,
                  u"15:40:00;32",
                  ozu::eFail,
                  "",
                  {{Msg::InvalidValue1Settings2, {"32", "period"}, "Invalid value '32' for 'period'"}}},
        ParseCase{"MonthDaySuffix",
                  Shape::TimeMonthDay,
                  u"15:40:00;x",
                  ozu::eFail,
                  "",
                  {WrongSuffix(";x"), Example("15:40:00;4")}},
        ParseCase{"Weekday", Shape::TimeWeekday, u"15:50:00;Fri", ozu::sOk, "Fri", {}},
        ParseCase{"WeekdayTrailingBlank", Shape::TimeWeekday, u"15:50:00;Sun ", ozu::sOk, "Sun", {}},
        ParseCase{"WeekdayLowerCase",
                  Shape::TimeWeekday,
                  u"15:50:00;fri",
                  ozu::eFail,
                  "",
                  {{Msg::InvalidDayOfWeek1, {"fri"}, "Invalid week day name: 'fri'"}}},
        ParseCase{"WeekdayBlankAfterSeparator",
                  Shape::TimeWeekday,
                  u"15:50:00; Fr",
                  ozu::eFail,
                  "",
                  {{Msg::InvalidDayOfWeek1, {"Fr"}, "Invalid week day name: 'Fr'"}}},
        ParseCase{"WeekdayFourLetters",
                  Shape::TimeWeekday,
                  u"15:50:00;Frid",
                  ozu::eFail,
                  "",
                  {WrongSuffix(";Frid"), Example("15:50:00;Fri")}},
        ParseCase{"WeekdayInnerBlank",
                  Shape::TimeWeekday,
                  u"15:50:00;F i",
                  ozu::eFail,
                  "",
                  {WrongSuffix(";F i"), Example("15:50:00;Fri")}},
        ParseCase{"WeekdayMissing",
                  Shape::TimeWeekday,
                  u"15:50:00;",
                  ozu::eFail,
                  "",
                  {WrongSuffix(";"), Example("15:50:00;Fri")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Taken in local time. tm_year counts from 1900, hence the addition.
int CurrentYear() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

TEST(StartTimeYear, AllowsTenYearsAhead) {
    // The upper limit moves with the clock, so the texts are built at run time. If the year is
    // 2030, 2040 must pass and 2041 must fail.
    const std::string tenAhead = std::to_string(CurrentYear() + 10) + "/Jan/01 00:00:00;1";
    const std::string elevenAhead = std::to_string(CurrentYear() + 11) + "/Jan/01 00:00:00;1";
    ValidationMessages messages;
    uint64_t start = 0;
    uint32_t period = 0;
    EXPECT_EQ(ParseDateTimePeriodStartTime(ozu::text::NativeToUtf16(tenAhead), start, period, messages),
              ozu::sOk);
    EXPECT_EQ(ParseDateTimePeriodStartTime(ozu::text::NativeToUtf16(elevenAhead), start, period, messages),
              ozu::eFail);
    // Both calls share the list, so the single message also shows that the accepted year added
    // none.
    ExpectMessages(messages, {kWrongYear});
}

TEST(DateTimePeriodStart, IsTheLocalReadingInAnyZone) {
    for (const char* zoneName : {kZoneWithSummerTime, kZonePlusThree}) {
        SCOPED_TRACE(zoneName);
        // Made anew in each round, so the first zone is put back before the second is set.
        const TimeZone zone(zoneName);
        ValidationMessages messages;
        uint64_t start = 0;
        uint32_t period = 0;
        // May falls in summer time: the reading must not be taken for a wrong hour.
        EXPECT_EQ(ParseDateTimePeriodStartTime(u"2018/May/01 15:30:00;2", start, period, messages), ozu::sOk);
        EXPECT_TRUE(messages.empty());
        // Both zones give the same number: the wall clock reading is kept and no offset is taken
        // off.
        EXPECT_EQ(start, kMayFirstAtHalfPastThree);
    }
}

TEST(DateTimePeriodStart, ReadsBackWhatFormatStartTimeWrote) {
    const TimeZone zone(kZoneWithSummerTime);
    // This is 09:46:40 UTC on a day in July. The zone is two hours ahead then, so the text reads
    // "2024/Jul/03 11:46:40".
    const int64_t timestamp = ozu::datetime::kPosixEpochTicks + 1720000000 * ozu::datetime::kTicksPerSecond;
    const ozu::types::string16_t written = FormatStartTime(timestamp);
    std::u16string text(written.data(), written.size());
    // FormatStartTime writes no period, and the parser insists on one.
    text += u";24";

    ValidationMessages messages;
    uint64_t start = 0;
    uint32_t period = 0;
    EXPECT_EQ(ParseDateTimePeriodStartTime(ozu::types::string16_t(text.data(), text.size()), start, period,
                                           messages),
              ozu::sOk);
    // The parser returns the local reading, so the timestamp must be shifted as well: 1720000000
    // plus two hours is 1720007200.
    EXPECT_EQ(start, static_cast<uint64_t>(ozu::datetime::ToLocalPosixTime(timestamp)));
    EXPECT_EQ(period, 24u);
}

// The UTC calendar day (days since 1970) before and after a computation, which differ only when it ran
// across midnight.
struct Today {
    // Taken when the object is made, so it has to be created just before the call under test.
    int64_t before = ozu::datetime::GetSystemTime() / ozu::datetime::kTicksPerDay;
    int64_t after = 0;
    // Call this right after the parser and before Either, which would otherwise compare with day
    // 0.
    void Stop() { after = ozu::datetime::GetSystemTime() / ozu::datetime::kTicksPerDay; }
    // One matching day is enough, since the parser may have read the clock on either side of
    // midnight.
    bool Either(const std::function<bool(int64_t)>& check) const { return check(before) || check(after); }
};

TEST(TimePeriodStart, IsThatTimeOfTheCurrentDay) {
    ValidationMessages messages;
    uint64_t start = 0;
    uint32_t period = 0;
    Today today;
    ASSERT_EQ(ParseTimePeriodStartTime(u"15:30:00;4", start, period, messages), ozu::sOk);
    today.Stop();
    // 15:30:00 is 55800 seconds into the day.
    EXPECT_EQ(start % kSecondsPerDay, 15 * 3600 + 30 * 60);
    // Made signed to match the days in Today. The comparison is with the UTC day.
    const int64_t startDay = static_cast<int64_t>(start) / kSecondsPerDay;
    EXPECT_TRUE(today.Either([startDay](int64_t now) { return startDay == now; }));
}

// Works out the expected day on its own, from a day count to a day count. In January the month
// becomes -1, and day 0 stands for the day before the first, so this relies on FromBrokenDownTime
// to carry such fields over. From March 15, day 4 gives February 4 and day 0 gives January 31.
int64_t DayOfPreviousMonth(int64_t today, int dayOfMonth) {
    tm when{};
    ozu::datetime::ToBrokenDownTime(today * ozu::datetime::kTicksPerDay, &when);
    when.tm_mon -= 1;
    when.tm_mday = dayOfMonth;
    return ozu::datetime::FromBrokenDownTime(when) / ozu::datetime::kTicksPerDay;
}

TEST(TimeMonthDayStart, IsThatDayOfThePreviousMonth) {
    // Day 0 is tried next to an ordinary day because the parser accepts it, and it must land on
    // the last day of the month before the previous one.
    for (const auto& [text, day] : {std::pair{u"15:40:00;4", 4}, std::pair{u"15:40:00;0", 0}}) {
        ValidationMessages messages;
        uint64_t start = 0;
        uint32_t parsedDay = 0;
        Today today;
        ASSERT_EQ(ParseTimeMonthDayStartTime(text, start, parsedDay, messages), ozu::sOk);
        today.Stop();
        EXPECT_EQ(start % kSecondsPerDay, 15 * 3600 + 40 * 60);
        const int64_t startDay = static_cast<int64_t>(start) / kSecondsPerDay;
        // The previous month is worked out from each candidate day, as midnight may also be the
        // turn of a month.
        EXPECT_TRUE(today.Either([startDay, day](int64_t now) {
            return startDay == DayOfPreviousMonth(now, day);
        })) << "day "
            << day;
    }
}

TEST(TimeWeekdayStart, IsTheNamedDayOfThePastWeek) {
    // Ordered from Monday, so that the index can be compared with the weekday worked out from the
    // day count.
    const char16_t* const names[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    for (int named = 0; named < 7; ++named) {
        std::u16string text = u"15:50:00;";
        text += names[named];
        ValidationMessages messages;
        uint64_t start = 0;
        char dayName[4] = "";
        Today today;
        ASSERT_EQ(ParseTimeWeekdayStartTime(ozu::types::string16_t(text.data(), text.size()), start, dayName,
                                            messages),
                  ozu::sOk);
        today.Stop();
        const int64_t startDay = static_cast<int64_t>(start) / kSecondsPerDay;
        EXPECT_EQ(start % kSecondsPerDay, 15 * 3600 + 50 * 60);
        // 1970-01-01 was a Thursday, day 3 counted from Monday.
        EXPECT_EQ((startDay + 3) % 7, named) << ozu::text::Utf16ToMultibyte(text.data(), text.size());
        // The start lies one to seven days back and never today. On a Wednesday, "Tue" gives
        // yesterday and "Wed" gives the same day a week ago.
        EXPECT_TRUE(
            today.Either([startDay](int64_t now) { return now - startDay >= 1 && now - startDay <= 7; }));
    }
}

TEST(ExactStartTime, TakesTheCallersFormatAndNothingAfterIt) {
    constexpr char kFormat[] = "%Y-%m-%d %H:%M";
    constexpr char kExample[] = "2024-01-31 10:00";
    tm fields{};
    ValidationMessages messages;
    // The blanks around the text are ignored although the format has none.
    ASSERT_EQ(ParseExactStartTime(kFormat, kExample, u" 2024-01-31 10:05 ", fields, messages), ozu::sOk);
    // The fields follow the tm conventions: 2024 is 124 years after 1900, and January is month 0.
    EXPECT_EQ(fields.tm_year, 124);
    EXPECT_EQ(fields.tm_mon, 0);
    EXPECT_EQ(fields.tm_mday, 31);
    EXPECT_EQ(fields.tm_hour, 10);
    EXPECT_EQ(fields.tm_min, 5);
    EXPECT_TRUE(messages.empty());

    // Text left over after the format, here ";2", makes the value wrong as a whole. There is no
    // separate message for the suffix as in the other parsers.
    EXPECT_EQ(ParseExactStartTime(kFormat, kExample, u"2024-01-31 10:05;2", fields, messages), ozu::eFail);
    // The format fits, but February has no day 30, so the calendar is checked here too.
    EXPECT_EQ(ParseExactStartTime(kFormat, kExample, u"2024-02-30 10:05", fields, messages), ozu::eFail);
    // Messages pile up over the two failed calls, and the hint quotes the caller's example, not a
    // built-in one.
    ExpectMessages(messages, {WrongValue("2024-01-31 10:05;2"), Example(kExample),
                              WrongValue("2024-02-30 10:05"), Example(kExample)});
}

TEST(WeekdayFromName, NamesCountFromMonday) {
    const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (uint32_t day = 0; day < 7; ++day) {
        // 99 is no weekday, so a call that leaves the index alone would be noticed.
        uint32_t index = 99;
        EXPECT_EQ(WeekdayFromName(names[day], index), ozu::sOk);
        EXPECT_EQ(index, day);
    }
    uint32_t index = 99;
    // The case of the letters matters, and an empty name is refused.
    EXPECT_EQ(WeekdayFromName("MON", index), ozu::eFail);
    EXPECT_EQ(WeekdayFromName("", index), ozu::eFail);
    // Still 99: a failed lookup does not touch the index.
    EXPECT_EQ(index, 99u);
}

std::string Utf16ToMultibyteText(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToMultibyte(text);
}

struct FormatCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(StartTimeFormatters, WriteYearMonthNameDayAndClock) {
    // A zone away from UTC shows which formatters convert. FormatStartTime takes a timestamp and
    // adds three hours, whereas FormatStartDateTime and FormatStartClockTime take a value that is
    // local already. The same second therefore reads 18:30:00 in the first and 15:30:00 in the
    // others.
    const TimeZone zone(kZonePlusThree);
    const FormatCase cases[] = {
        {"epoch, local", Utf16ToMultibyteText(FormatStartTime(ozu::datetime::kPosixEpochTicks)),
         "1970/Jan/01 03:00:00"},
        {"May, local",
         Utf16ToMultibyteText(FormatStartTime(ozu::datetime::kPosixEpochTicks +
                                              static_cast<int64_t>(kMayFirstAtHalfPastThree) *
                                                  ozu::datetime::kTicksPerSecond)),
         "2018/May/01 18:30:00"},
        {"local seconds", FormatStartDateTime(kMayFirstAtHalfPastThree), "2018/May/01 15:30:00"},
        {"local seconds at 0", FormatStartDateTime(0), "1970/Jan/01 00:00:00"},
        {"December", FormatStartDateTime(1703980799), "2023/Dec/30 23:59:59"},
        {"clock", FormatStartClockTime(kMayFirstAtHalfPastThree), "15:30:00"},
        {"clock before midnight", FormatStartClockTime(86399), "23:59:59"},
        {"clock fields", FormatClockTime(7, 5, 0), "07:05:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected) << c.name;
    }
}

TEST(FormatStartTime, RefusesTimesBeforeTheFrameworksRange) {
    // The limit lies between these two values: -2 throws and -1 is still formatted.
    EXPECT_THROW(FormatStartTime(-2), ozu::datetime::TimeSystemError);
    EXPECT_NO_THROW(FormatStartTime(-1));
}

}  // namespace
}  // namespace qel::tools
