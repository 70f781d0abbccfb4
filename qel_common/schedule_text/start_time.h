#pragma once

// The start time text of a task schedule: its five shapes (date, time and period "2018/May/01
// 15:30:00;2"; time and period "15:30:00;4"; time and day of the month "15:40:00;4"; time and weekday
// "15:50:00;Fri"; a date and time alone in a caller's format), their parsers and the formatters of
// the date and time part.
//
// Parsers check the text, append messages for the user (ending with the shape's example) and compute
// the first start in local seconds (the local wall-clock reading counted in seconds since 1970 as if it
// were UTC). They return 0, or eFail on every refusal, leaving the messages already in the list; the
// outputs may then hold partly parsed values. Bad text never throws; a time that the conversions cannot
// represent throws ozu::datetime::TimeSystemError. Stateless; the local-time steps read the process's
// time zone, so any thread may call these while no one changes it.

#include <cstdint>
#include <ctime>
#include <string>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace qel::tools {

// The date and time part: YYYY/Mon/DD hh:mm:ss. The month names are English whatever the locale.
inline constexpr char kStartDateTimeFormat[] = "%Y/%b/%d %H:%M:%S";
inline constexpr char kStartClockTimeFormat[] = "%H:%M:%S";

// Date, time and a period from 0 to 999: the start is that local moment.
result_t ParseDateTimePeriodStartTime(const ozu::types::string16_t& startTime, uint64_t& start,
                                      uint32_t& period, ValidationMessages& messages);
// Time and a period from 0 to 999: the start is that time on the current (UTC) date.
result_t ParseTimePeriodStartTime(const ozu::types::string16_t& startTime, uint64_t& start, uint32_t& period,
                                  ValidationMessages& messages);
// Time and a day of the month from 0 to 31, given in `day`: the start is that day and time of the
// month before the current one. The day is not checked against the month's length: day 0 is the last
// day of the month before, a day past the month's end runs on into the next month.
result_t ParseTimeMonthDayStartTime(const ozu::types::string16_t& startTime, uint64_t& start, uint32_t& day,
                                    ValidationMessages& messages);
// Time and a day name "Mon" to "Sun" (letter case matters), given in `dayName`: the start is that time
// on the latest such day before the current date, a week back when the day is today.
result_t ParseTimeWeekdayStartTime(const ozu::types::string16_t& startTime, uint64_t& start,
                                   char (&dayName)[4], ValidationMessages& messages);
// A date and time alone, read with `format`; `example` is the hint for the user.
result_t ParseExactStartTime(const char* format, const char* example, const ozu::types::string16_t& startTime,
                             tm& fields, ValidationMessages& messages);

// The building blocks of the parsers.

// Reads the date and time part of `text` (converted and trimmed) into `fields`, which start at
// 1970-01-01 00:00:00, and checks it against the calendar. The position after the part, or null after
// a refusal.
const char* ParseStartTimeText(const char* format, const char* example, const std::string& text, tm& fields,
                               ValidationMessages& messages);
// The date and time part followed by ";" and a non-negative decimal number in `period`.
result_t ParseStartTimePeriod(const char* format, const char* example,
                              const ozu::types::string16_t& startTime, tm& fields, uint32_t& period,
                              ValidationMessages& messages);
// The date and time part followed by ";" and a word of up to three characters in `dayName`.
result_t ParseStartTimeWeekday(const char* format, const char* example,
                               const ozu::types::string16_t& startTime, tm& fields, char (&dayName)[4],
                               ValidationMessages& messages);
// The year read is at most ten years after the current one.
result_t CheckStartTimeYear(const tm& fields, ValidationMessages& messages);
// WeekdayFromName, with message 452 when the name is none of the days.
result_t ParseStartTimeValue(const char* dayName, uint32_t& index, ValidationMessages& messages);
// "Mon" 0 to "Sun" 6, compared exactly; eFail for any other name.
result_t WeekdayFromName(const char* dayName, uint32_t& index) noexcept;
// Message 634: the period must lie within [lower, upper].
void AddStartTimeRangeMessage(ValidationMessages& messages, int32_t lower, int32_t upper);

// The local date and time of a framework time (100-ns ticks since 1601) as YYYY/Mon/DD hh:mm:ss.
// Throws ozu::datetime::TimeSystemError for a time below -1 or one localtime cannot represent.
ozu::types::string16_t FormatStartTime(int64_t utcTimestamp);
// Local seconds as YYYY/Mon/DD hh:mm:ss; empty when they cannot be broken down.
std::string FormatStartDateTime(uint64_t localSeconds);
// The time of day of local seconds as hh:mm:ss. Throws ozu::datetime::TimeSystemError beyond the
// framework's time range.
std::string FormatStartClockTime(uint64_t localSeconds);
// hh:mm:ss.
std::string FormatClockTime(uint16_t hour, uint16_t minute, uint16_t second);

}  // namespace qel::tools
