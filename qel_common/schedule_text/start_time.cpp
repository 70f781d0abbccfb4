/*
 * Reads the text forms of a task's start time and writes such times back as text. A reader trims
 * the text, lets strptime take the date and time, checks them against the calendar and then,
 * except in the exact form, reads a period, month day or weekday name after the semicolon. Forms
 * that yield a start from a clock time alone take their date from the current UTC day. A refusing
 * reader adds messages and returns eFail, but may already have written some outputs, so callers
 * must go by the result code.
 */
#include "qel_common/schedule_text/start_time.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <locale>
#include <string_view>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/text/convert.h"
#include "qel_common/settings_validator/message_builders.h"

namespace qel::tools {
namespace {

using qel::validators::AddMessage;

constexpr char kStartTimeName[] = "StartTime";
constexpr char kPeriodName[] = "period";
constexpr char kDateTimePeriodExample[] = "2018/May/01 15:30:00;2";
constexpr char kTimePeriodExample[] = "15:30:00;4";
constexpr char kTimeMonthDayExample[] = "15:40:00;4";
constexpr char kTimeWeekdayExample[] = "15:50:00;Fri";
// Both limits are inclusive upper bounds, and 0 passes too: the readers refuse only a larger
// number.
constexpr uint32_t kMaxPeriod = 999;
constexpr uint32_t kMaxMonthDay = 31;
constexpr int kYearsAhead = 10;
// Both the year given to a text without a date and the earliest one accepted.
constexpr int kFirstYear = 70;  // years since 1900

// Fixed English names indexed by tm_mon (0 to 11), so written dates do not follow the locale.
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed from Monday, as the day names of the start time are.
constexpr const char* kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

bool IsBlank(char c) {
    return std::isspace(c, std::locale());
}

// The start time in the locale's encoding, without blanks at either end.
std::string PrepareText(const ozu::types::string16_t& startTime) {
    const std::string text = ozu::text::Utf16ToMultibyte(startTime.data(), startTime.size());
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

void AddWrongValue(ValidationMessages& messages, const std::string& text, const char* example) {
    AddMessage(messages, Msg::WrongOptionValue2, kStartTimeName, text);
    AddMessage(messages, Msg::SeeStartTimeValueExample1, example);
}

void AddWrongSuffix(ValidationMessages& messages, const char* rest, const char* example) {
    AddMessage(messages, Msg::InvalidPeriodInStartTime1, rest);
    AddMessage(messages, Msg::SeeStartTimeValueExample1, example);
}

// Whether the fields name a real date and time. The check runs on the calendar alone, in no time
// zone, so that a time in the daylight-saving part of the year is not taken for a wrong one.
bool IsCalendarTime(const tm& fields) {
    tm normalized{};
    // The trip to ticks and back yields only real dates: 2018/Feb/30 cannot come back with the
    // same month and day, so a field differs and the text is refused.
    ozu::datetime::ToBrokenDownTime(ozu::datetime::FromBrokenDownTime(fields), &normalized);
    return normalized.tm_sec == fields.tm_sec && normalized.tm_min == fields.tm_min &&
           normalized.tm_hour == fields.tm_hour && normalized.tm_mday == fields.tm_mday &&
           normalized.tm_mon == fields.tm_mon && normalized.tm_year == fields.tm_year;
}

// The current UTC date with the time of day read from the text.
tm TodayAt(const tm& fields) {
    // The date keeps its tm_wday, from which ParseTimeWeekdayStartTime counts back.
    tm today{};
    ozu::datetime::ToBrokenDownTime(ozu::datetime::GetSystemTime(), &today);
    today.tm_hour = fields.tm_hour;
    today.tm_min = fields.tm_min;
    today.tm_sec = fields.tm_sec;
    return today;
}

// The day may lie outside its month, as when the weekday reader counts back past the 1st;
// FromBrokenDownTime has to carry it over.
uint64_t ToStartSeconds(const tm& utcFields) {
    return static_cast<uint64_t>(ozu::datetime::FromBrokenDownTime(utcFields) /
                                 ozu::datetime::kTicksPerSecond);
}

void WriteTwoDigits(std::string& out, int value) {
    // Sixteen bytes hold any int with its sign and terminator, so nothing is cut; %02d pads 7 to
    // "07" and leaves longer numbers whole.
    char digits[16];
    const int written = std::snprintf(digits, sizeof(digits), "%02d", value);
    out.append(digits, static_cast<size_t>(written));
}

std::string FormatDateTime(const tm& fields) {
    std::string out = std::to_string(int64_t{fields.tm_year} + 1900);
    out += '/';
    out += kMonthNames[fields.tm_mon];
    out += '/';
    WriteTwoDigits(out, fields.tm_mday);
    out += ' ';
    out += FormatClockTime(static_cast<uint16_t>(fields.tm_hour), static_cast<uint16_t>(fields.tm_min),
                           static_cast<uint16_t>(fields.tm_sec));
    return out;
}

}  // namespace

// The result points into text, at the first character the format did not take, so text must
// outlive it. Null means that the text was refused and messages were added.
const char* ParseStartTimeText(const char* format, const char* example, const std::string& text, tm& fields,
                               ValidationMessages& messages) {
    fields = tm{};
    // A clock-only format leaves the date alone, and day 0 of year 0 would fail the checks below,
    // so without these defaults "15:30:00" would be refused.
    fields.tm_mday = 1;
    fields.tm_year = kFirstYear;
    const char* rest = strptime(text.c_str(), format, &fields);
    if (rest == nullptr) {
        AddWrongValue(messages, text, example);
        return nullptr;
    }
    if (fields.tm_year < kFirstYear) {
        AddMessage(messages, Msg::InvalidYearInStartTime);
        return nullptr;
    }
    if (!IsCalendarTime(fields)) {
        AddWrongValue(messages, text, example);
        return nullptr;
    }
    return rest;
}

// With a clock format, "15:30:00;4" leaves ";4" and gives period 4. The upper limit is left to the
// callers, since a period and a month day have different ones.
result_t ParseStartTimePeriod(const char* format, const char* example,
                              const ozu::types::string16_t& startTime, tm& fields, uint32_t& period,
                              ValidationMessages& messages) {
    const std::string text = PrepareText(startTime);
    const char* rest = ParseStartTimeText(format, example, text, fields, messages);
    if (rest == nullptr) {
        return ozu::eFail;
    }
    const char* end = text.c_str() + text.size();
    int32_t number = 0;
    // A sign or a blank before the number is refused: the digits follow ";" directly.
    const bool valid = rest[0] == ';' && rest[1] >= '0' && rest[1] <= '9' && [&] {
        // The number must reach the end of the text, so ";4x" fails, and one too large for int32_t
        // fails through ec. As a digit comes first, the value is not negative and the cast below
        // keeps it.
        const auto parsed = std::from_chars(rest + 1, end, number);
        return parsed.ec == std::errc() && parsed.ptr == end;
    }();
    if (!valid) {
        AddWrongSuffix(messages, rest, example);
        return ozu::eFail;
    }
    period = static_cast<uint32_t>(number);
    return ozu::sOk;
}

result_t ParseStartTimeWeekday(const char* format, const char* example,
                               const ozu::types::string16_t& startTime, tm& fields, char (&dayName)[4],
                               ValidationMessages& messages) {
    const std::string text = PrepareText(startTime);
    const char* rest = ParseStartTimeText(format, example, text, fields, messages);
    if (rest == nullptr) {
        return ozu::eFail;
    }
    const std::string_view suffix(rest, static_cast<size_t>(text.c_str() + text.size() - rest));
    std::string_view word;
    // Four characters are the semicolon and three more, which bounds word to what dayName holds
    // beside its terminator. Leading blanks are dropped, so "; Fr" gives "Fr", which passes here
    // and is refused later by WeekdayFromName.
    if (suffix.size() == 4 && suffix.front() == ';') {
        word = suffix.substr(1);
        while (!word.empty() && IsBlank(word.front())) {
            word.remove_prefix(1);
        }
    }
    bool valid = !word.empty();
    for (const char c : word) {
        valid = valid && !IsBlank(c);
    }
    if (!valid) {
        AddWrongSuffix(messages, rest, example);
        return ozu::eFail;
    }
    // copy writes no terminator; clearing all four bytes first supplies it, also for a word
    // shorter than three.
    std::memset(dayName, 0, sizeof(dayName));
    word.copy(dayName, word.size());
    return ozu::sOk;
}

result_t CheckStartTimeYear(const tm& fields, ValidationMessages& messages) {
    const time_t now = time(nullptr);
    tm local{};
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        AddMessage(messages, Msg::GetDateError);
        return ozu::eFail;
    }
    // With 2024 as the local year, 2034 passes and 2035 is refused.
    if (fields.tm_year > local.tm_year + kYearsAhead) {
        AddMessage(messages, Msg::InvalidYearInStartTime);
        return ozu::eFail;
    }
    return ozu::sOk;
}

// The comparison is case-sensitive: "Fri" gives 4 and "fri" fails. A failure leaves index
// untouched and adds no message; ParseStartTimeValue does that.
result_t WeekdayFromName(const char* dayName, uint32_t& index) noexcept {
    for (uint32_t day = 0; day < std::size(kDayNames); ++day) {
        if (std::strcmp(dayName, kDayNames[day]) == 0) {
            index = day;
            return ozu::sOk;
        }
    }
    return ozu::eFail;
}

result_t ParseStartTimeValue(const char* dayName, uint32_t& index, ValidationMessages& messages) {
    if (OZU_FAILED(WeekdayFromName(dayName, index))) {
        AddMessage(messages, Msg::InvalidDayOfWeek1, dayName);
        return ozu::eFail;
    }
    return ozu::sOk;
}

void AddStartTimeRangeMessage(ValidationMessages& messages, int32_t lower, int32_t upper) {
    AddMessage(messages, Msg::IncorrectValueMustBeInRange3, kPeriodName, lower, upper);
}

namespace {

bool IsPeriodInRange(uint32_t period, ValidationMessages& messages) {
    if (period > kMaxPeriod) {
        AddStartTimeRangeMessage(messages, 0, kMaxPeriod);
        return false;
    }
    return true;
}

}  // namespace

result_t ParseDateTimePeriodStartTime(const ozu::types::string16_t& startTime, uint64_t& start,
                                      uint32_t& period, ValidationMessages& messages) {
    tm fields{};
    if (OZU_FAILED(ParseStartTimePeriod(kStartDateTimeFormat, kDateTimePeriodExample, startTime, fields,
                                        period, messages)) ||
        OZU_FAILED(CheckStartTimeYear(fields, messages))) {
        return ozu::eFail;
    }
    if (!IsPeriodInRange(period, messages)) {
        return ozu::eFail;
    }
    // The fields are local time: they become seconds since 1970, then ticks shifted by
    // kPosixEpochTicks to the framework's epoch, and last local seconds, the kind
    // FormatStartDateTime takes.
    const int64_t seconds = ozu::datetime::FromLocalBrokenDownTime(fields);
    start = static_cast<uint64_t>(ozu::datetime::ToLocalPosixTime(seconds * ozu::datetime::kTicksPerSecond +
                                                                  ozu::datetime::kPosixEpochTicks));
    return ozu::sOk;
}

result_t ParseTimePeriodStartTime(const ozu::types::string16_t& startTime, uint64_t& start, uint32_t& period,
                                  ValidationMessages& messages) {
    tm fields{};
    if (OZU_FAILED(ParseStartTimePeriod(kStartClockTimeFormat, kTimePeriodExample, startTime, fields, period,
                                        messages))) {
        return ozu::eFail;
    }
    if (!IsPeriodInRange(period, messages)) {
        return ozu::eFail;
    }
    start = ToStartSeconds(TodayAt(fields));
    return ozu::sOk;
}

result_t ParseTimeMonthDayStartTime(const ozu::types::string16_t& startTime, uint64_t& start, uint32_t& day,
                                    ValidationMessages& messages) {
    tm fields{};
    if (OZU_FAILED(ParseStartTimePeriod(kStartClockTimeFormat, kTimeMonthDayExample, startTime, fields, day,
                                        messages))) {
        return ozu::eFail;
    }
    if (day > kMaxMonthDay) {
        AddMessage(messages, Msg::InvalidValue1Settings2, day, kPeriodName);
        return ozu::eFail;
    }
    tm when = TodayAt(fields);
    // The start is placed in the month before the current one. January wraps to December of the
    // previous year: in January 2024, tm_mon 0 and tm_year 124 become 11 and 123.
    if (when.tm_mon == 0) {
        when.tm_mon = 11;
        --when.tm_year;
    } else {
        --when.tm_mon;
    }
    when.tm_mday = static_cast<int>(day);
    start = ToStartSeconds(when);
    return ozu::sOk;
}

result_t ParseTimeWeekdayStartTime(const ozu::types::string16_t& startTime, uint64_t& start,
                                   char (&dayName)[4], ValidationMessages& messages) {
    tm fields{};
    uint32_t named = 0;
    if (OZU_FAILED(ParseStartTimeWeekday(kStartClockTimeFormat, kTimeWeekdayExample, startTime, fields,
                                         dayName, messages)) ||
        OZU_FAILED(ParseStartTimeValue(dayName, named, messages))) {
        return ozu::eFail;
    }
    tm when = TodayAt(fields);
    // Both days counted from Monday: tm_wday counts from Sunday.
    const int today = (when.tm_wday + 6) % 7;
    // Finds the latest such weekday before today, 1 to 7 days back. On a Wednesday (2), "Mon" (0)
    // gives 2 days, "Fri" (4) gives 2 - 4 + 7 = 5, and "Wed" itself gives 7, not 0.
    const int daysBack = static_cast<int>(named) < today ? today - static_cast<int>(named)
                                                         : today - static_cast<int>(named) + 7;
    when.tm_mday -= daysBack;
    start = ToStartSeconds(when);
    return ozu::sOk;
}

result_t ParseExactStartTime(const char* format, const char* example, const ozu::types::string16_t& startTime,
                             tm& fields, ValidationMessages& messages) {
    const std::string text = PrepareText(startTime);
    const char* rest = ParseStartTimeText(format, example, text, fields, messages);
    if (rest == nullptr) {
        return ozu::eFail;
    }
    // The exact form takes no suffix, so "15:30:00;4" is refused here even though strptime
    // accepted its beginning.
    if (*rest != '\0') {
        AddWrongValue(messages, text, example);
        return ozu::eFail;
    }
    return ozu::sOk;
}

ozu::types::string16_t FormatStartTime(int64_t utcTimestamp) {
    tm local{};
    // Converts from UTC to local time, unlike the two functions below, whose argument is local
    // already.
    ozu::datetime::ToLocalBrokenDownTime(utcTimestamp, &local);
    return ozu::text::NativeToUtf16(FormatDateTime(local));
}

std::string FormatStartDateTime(uint64_t localSeconds) {
    const time_t seconds = static_cast<time_t>(localSeconds);
    tm fields{};
    // gmtime_r applies no time zone, which would shift seconds that are local already: 1525188600
    // gives "2018/May/01 15:30:00". It returns null when the year does not fit tm_year, and the
    // text is then empty.
    if (gmtime_r(&seconds, &fields) == nullptr) {
        return std::string();
    }
    return FormatDateTime(fields);
}

std::string FormatStartClockTime(uint64_t localSeconds) {
    const int64_t ticks = ozu::datetime::FromTimeval(static_cast<int64_t>(localSeconds), 0);
    tm day{};
    ozu::datetime::ToBrokenDownTime(ticks, &day);
    // With its clock fields zeroed, day is midnight of the same date, and the difference is the
    // time of day. For 55800 seconds past midnight the hour is 55800 / 3600 = 15, the minute 930 %
    // 60 = 30 and the second 0, so the text is "15:30:00".
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    const int64_t sinceMidnight =
        (ticks - ozu::datetime::FromBrokenDownTime(day)) / ozu::datetime::kTicksPerSecond;
    return FormatClockTime(static_cast<uint16_t>(sinceMidnight / 3600),
                           static_cast<uint16_t>(sinceMidnight / 60 % 60),
                           static_cast<uint16_t>(sinceMidnight % 60));
}

std::string FormatClockTime(uint16_t hour, uint16_t minute, uint16_t second) {
    std::string out;
    WriteTwoDigits(out, hour);
    out += ':';
    WriteTwoDigits(out, minute);
    out += ':';
    WriteTwoDigits(out, second);
    return out;
}

}  // namespace qel::tools
