/*
 * Converts between 100-ns tick counts, calendar fields and text. UTC dates are worked out here by
 * arithmetic on day numbers counted from 1970, while local dates go through mktime and
 * localtime_r. GetLocalTimeOffset links the two: it reads an instant's UTC fields as local ones
 * and takes the difference, which ToPosixTime adds and FromLocalPosixTime subtracts. Framework
 * times are shifted by kPosixEpochTicks on entry or exit, and the steps between work on POSIX
 * ticks.
 */
#include "ozu/system/datetime/posix/datetime.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ozu/exceptions/exceptions.h"
#include "ozu/rtl/result.h"
#include "ozu/text/format.h"

namespace ozu::datetime {
namespace {

constexpr char kSource[] = "ozu/system/datetime/posix/datetime.cpp";
constexpr int64_t kSecondsPerDay = 86400;
// The largest magnitudes whose tick counts fit in 64 bits.
constexpr int64_t kMaxSeconds = 922337203685;
constexpr int64_t kMaxMicroseconds = 922337203685477580;
constexpr size_t kMaxFormatLength = 2048;
constexpr size_t kFormatBufferSize = 4096;

constexpr char16_t kCannotRepresent[] = u"Cannot represent time in broken down format ";
constexpr char16_t kCannotConvert[] = u"Cannot convert time to calendar representation ";
constexpr char16_t kInvalidUtc[] = u"Invalid utc timestamp for posix platform ";
constexpr char16_t kInvalidEpoch[] = u"Invalid timestamp: epoch ";
constexpr char16_t kInvalidUsec[] = u"Invalid timestamp: usec ";

[[noreturn]] void ThrowWithNumber(int line, const char16_t* literal, int64_t number) {
    throw TimeSystemError(kSource, line, text::MakeMessageWithNumber(literal, static_cast<uint64_t>(number)),
                          eInvalidArgument);
}

[[noreturn]] void ThrowWithFields(int line, const tm& fields) {
    throw TimeSystemError(kSource, line, FormatCalendarError(kCannotConvert, &fields), eInvalidArgument);
}

// Rounds toward minus infinity where / rounds toward zero, which dates before 1970 need: -1 by 12
// gives -1, not 0. An exact quotient such as -12 by 12 needs no correction. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

// Days from 1970-01-01 to year-month-day in the proleptic Gregorian calendar (month 1 to 12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, which puts the leap day at the end, so January and February
    // belong to the year before. 1970-01-01 becomes year 1969, that is era 4, year 369 of the era
    // and day 306 of the year; this adds up to 719468 and so gives 0.
    year -= month <= 2;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92 and
    // so on.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    int64_t year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};

// Inverse of DaysFromCivil. Adding 719468 counts the days from 0000-03-01, the start of an era of
// 146097 days or 400 years.
CivilDate CivilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = FloorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives the year. The last term
    // keeps the final day of an era in year 399 instead of 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

}  // namespace

int64_t GetSystemTime() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        throw TimeSystemError(kSource, __LINE__, types::string16_t(u"Cannot get system time"),
                              ResultFromErrno(errno));
    }
    return static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
}

void ToBrokenDownTime(int64_t posixTicks, tm* out) {
    const int64_t seconds = posixTicks / kTicksPerSecond;
    // Floor division keeps the second of the day in 0 to 86399 before 1970 too: second -1 becomes
    // day -1 at 23:59:59.
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    const int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const CivilDate date = CivilFromDays(days);
    if (date.year <= 1600) {
        ThrowWithNumber(__LINE__, kCannotRepresent, posixTicks);
    }
    *out = tm{};
    out->tm_sec = static_cast<int>(secondOfDay % 60);
    out->tm_min = static_cast<int>(secondOfDay / 60 % 60);
    out->tm_hour = static_cast<int>(secondOfDay / 3600);
    out->tm_mday = date.day;
    out->tm_mon = date.month - 1;
    out->tm_year = static_cast<int>(date.year - 1900);
    // FloorMod keeps the weekday in 0 to 6 for negative days: day -1 gives 3, a Wednesday.
    out->tm_wday = static_cast<int>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday
    out->tm_yday = static_cast<int>(days - DaysFromCivil(date.year, 1, 1));
    out->tm_isdst = 0;
}

int64_t FromBrokenDownTime(const tm& time) {
    if (time.tm_year < -299) {
        ThrowWithFields(__LINE__, time);
    }
    // A month outside 0 to 11 carries into the year; the day of month is counted on linearly.
    const int64_t monthIndex = static_cast<int64_t>(time.tm_year) * 12 + time.tm_mon;
    // Month 12 of tm_year 70 has index 852, so year 1971 and month 1; month -1 has index 839, so
    // year 1969 and month 12.
    const int64_t year = 1900 + FloorDiv(monthIndex, 12);
    const int64_t month = FloorMod(monthIndex, 12) + 1;
    const int64_t days = DaysFromCivil(year, month, 1) + time.tm_mday - 1;
    return (((days * 24 + time.tm_hour) * 60 + time.tm_min) * 60 + time.tm_sec) * kTicksPerSecond;
}

int64_t GetLocalTimeOffset(int64_t posixTicks) {
    tm fields{};
    ToBrokenDownTime(posixTicks, &fields);
    // In a zone two hours ahead of UTC, the fields of 12:00 UTC read as local time mean 10:00 UTC,
    // and the difference is 7200.
    return posixTicks / kTicksPerSecond - FromLocalBrokenDownTime(fields);
}

// mktime rewrites its argument, so it works on a copy and an error can still report the fields as
// they were given.
int64_t FromLocalBrokenDownTime(const tm& time) {
    tm local = time;
    local.tm_isdst = -1;
    // mktime answers -1 both for failure and for 1969-12-31 23:59:59 local time; only a failure
    // leaves the weekday untouched.
    local.tm_wday = -1;
    const time_t when = mktime(&local);
    if (when == static_cast<time_t>(-1) && local.tm_wday == -1) {
        ThrowWithFields(__LINE__, time);
    }
    return static_cast<int64_t>(when);
}

void ToLocalBrokenDownTime(datetime_t time, tm* out) {
    // -1 passes: it is one tick before 1601, and the division toward zero below brings it to the
    // first second of 1601.
    if (time < -1) {
        ThrowWithNumber(__LINE__, kInvalidUtc, time);
    }
    const int64_t posixTicks = time - kPosixEpochTicks;
    const time_t seconds = static_cast<time_t>(posixTicks / kTicksPerSecond);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        ThrowWithNumber(__LINE__, kCannotRepresent, posixTicks);
    }
    *out = local;
    out->tm_isdst = local.tm_isdst > 0 ? 1 : 0;
}

int64_t ToPosixTime(datetime_t time) {
    if (time < -1) {
        ThrowWithNumber(__LINE__, kInvalidUtc, time);
    }
    const int64_t posixTicks = time - kPosixEpochTicks;
    return (posixTicks + GetLocalTimeOffset(posixTicks) * kTicksPerSecond) / kTicksPerSecond;
}

datetime_t FromLocalPosixTime(int64_t seconds) {
    // ticks is the local reading counted as if it were UTC, and its offset comes from handing
    // those same fields to mktime. One hour ahead of UTC, a reading of 3600 has offset 3600 and
    // gives the framework time of 1970-01-01 00:00 UTC.
    const int64_t ticks = FromPosixTime(seconds, 0);
    datetime_t result = 0;
    // Near the end of the tick range the shift to 1601 would overflow.
    if (__builtin_add_overflow(ticks - GetLocalTimeOffset(ticks) * kTicksPerSecond, kPosixEpochTicks,
                               &result)) {
        ThrowWithNumber(__LINE__, kInvalidEpoch, seconds);
    }
    return result;
}

int64_t FromPosixTime(int64_t seconds, int64_t microseconds) {
    if (seconds < -kMaxSeconds || seconds > kMaxSeconds) {
        ThrowWithNumber(__LINE__, kInvalidEpoch, seconds);
    }
    if (microseconds < -kMaxMicroseconds || microseconds > kMaxMicroseconds) {
        ThrowWithNumber(__LINE__, kInvalidUsec, microseconds);
    }
    // The parts may differ in sign: 1 second and -500000 microseconds make 5000000 ticks.
    int64_t ticks = 0;
    // Each part fits on its own; their sum may not.
    if (__builtin_add_overflow(seconds * kTicksPerSecond, microseconds * 10, &ticks)) {
        ThrowWithNumber(__LINE__, kInvalidUsec, microseconds);
    }
    if (ticks < -kPosixEpochTicks) {
        ThrowWithNumber(__LINE__, kInvalidUtc, ticks);
    }
    return ticks;
}

std::string FormatTime(const tm* time, const char* format) {
    // strnlen stops at the limit, so a longer format is refused without being read to its end.
    const size_t length = strnlen(format, kMaxFormatLength);
    if (length == 0) {
        return std::string();
    }
    if (length == kMaxFormatLength) {
        throw std::out_of_range("Format specification is too long");
    }
    char buffer[kFormatBufferSize];
    const size_t written = strftime(buffer, sizeof(buffer), format, time);
    if (written == 0) {
        throw std::out_of_range("Format specification is too long");
    }
    return std::string(buffer, written);
}

types::string16_t FormatCalendarError(const char16_t* prefix, const tm* time) {
    types::string16_t text(prefix);
    const auto separated = [&text](const char16_t* separator, int32_t value) {
        text += separator;
        text::FormatIntegerUtf16(text, detail::kTwoDigitSpec, value);
    };
    // The fields are printed as given and not normalised, so the message shows the input that
    // failed. The year is added in 64 bits because a tm_year near the int maximum would overflow.
    text::FormatIntegerUtf16(text, detail::kYearSpec, static_cast<int32_t>(int64_t{time->tm_year} + 1900));
    separated(u"-", time->tm_mon + 1);
    separated(u"-", time->tm_mday);
    separated(u" ", time->tm_hour);
    separated(u":", time->tm_min);
    separated(u":", time->tm_sec);
    text += u".";
    text::FormatIntegerUtf16(text, detail::kMillisecondSpec, 0);
    return text;
}

}  // namespace ozu::datetime
