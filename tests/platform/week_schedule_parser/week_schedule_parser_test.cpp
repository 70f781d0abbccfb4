/*
 * Checks the parser that turns a text such as "Mon-Fri 9-17" into one hour mask for each weekday.
 * Items are separated by semicolons, and each names days and then hours, as lists or ranges. A
 * text is taken whole or not at all: on an error the parser gives a reason and leaves the caller's
 * schedule alone.
 */
#include "platform/week_schedule_parser/week_schedule_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace platform {
namespace {

using Days = std::array<uint32_t, 7>;

// Bit n stands for hour n, so a full day is the low 24 bits.
constexpr uint32_t kAll = 0xFFFFFF;
// Both ends count: bits 9 to 17 are nine hours, 0x1FF shifted left by 9.
constexpr uint32_t kNineToFive = 0x3FE00;  // hours 9 to 17

TEST(WeekScheduleParserTest, ParsesDaysAndHours) {
    struct Case {
        const char* text;
        Days days;
    };
    // Index 0 is Monday and 6 is Sunday. Hours 0 and 23 give 0x800001, and repeated days add up:
    // hour 1 is 0x2, hour 2 is 0x4, together 0x6.
    const Case cases[] = {
        {"All", {kAll, kAll, kAll, kAll, kAll, kAll, kAll}},
        {" all ", {kAll, kAll, kAll, kAll, kAll, kAll, kAll}},
        {"Mon-Fri 9-17", {kNineToFive, kNineToFive, kNineToFive, kNineToFive, kNineToFive, 0, 0}},
        {"sat,Sun All; Wed 0,23", {0, 0, 0x800001, 0, 0, kAll, kAll}},
        {"Mon 1; Mon 2", {0x6, 0, 0, 0, 0, 0, 0}},
    };
    ozu::objptr_t<qel::IWeekScheduleParser> parser;
    ASSERT_EQ(CreateWeekScheduleParser(parser.Ref()), ozu::sOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qel::WeekSchedule schedule;
        ozu::types::string8_t error;
        ASSERT_EQ(parser->Parse(ozu::types::string8_t(c.text), schedule, error), ozu::sOk);
        EXPECT_EQ(Days(std::to_array(schedule.days)), c.days);
    }
}

TEST(WeekScheduleParserTest, RefusesOtherTextsAndKeepsTheSchedule) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Ranges do not wrap past the end of the week or the day, and the reason quotes the piece that
    // failed rather than the whole text.
    const Case cases[] = {
        {"", "empty item in ''"},
        {"Mon", "no hours in 'Mon'"},
        {"Mon-Fri 25", "invalid hour '25'"},
        {"Fri-Mon 1", "reversed range 'Fri-Mon'"},
        {"Mon 17-9", "reversed range '17-9'"},
        {"Someday 1", "unknown day 'Someday'"},
        {"Mon 1,,2", "empty item in '1,,2'"},
        {"Mon 1;", "empty item in 'Mon 1;'"},
        {"Mon x", "invalid hour 'x'"},
    };
    ozu::objptr_t<qel::IWeekScheduleParser> parser;
    ASSERT_EQ(CreateWeekScheduleParser(parser.Ref()), ozu::sOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qel::WeekSchedule schedule;
        // A marker for Monday. "Mon 1;" has a valid first item that would turn it into 0x2, so the
        // result may be stored only once the whole text has parsed.
        schedule.days[0] = 7;
        ozu::types::string8_t error;
        EXPECT_EQ(parser->Parse(ozu::types::string8_t(c.text), schedule, error), ozu::eInvalidArgument);
        EXPECT_EQ(std::string(error.view()), c.reason);
        EXPECT_EQ(schedule.days[0], 7u);
    }
}

}  // namespace
}  // namespace platform
