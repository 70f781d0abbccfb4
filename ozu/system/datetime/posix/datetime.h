#pragma once
// The framework's time value and its conversions to POSIX time, calendar fields and text.
// Every function is stateless and may be called from any thread; the local-time conversions read the
// process's time zone setting (TZ). Conversion failures throw ozu::datetime::TimeSystemError with
// 0x80000046 ("Invalid argument"), a failing clock with the errno result; FormatTime throws
// std::out_of_range.

#include <cstdint>
#include <ctime>
#include <string>

#include "ozu/strings/string.h"

namespace ozu {

// 100-ns ticks since 1601-01-01 00:00:00 UTC; values below -1 are invalid.
using datetime_t = int64_t;

}  // namespace ozu

namespace ozu::datetime {

// Ticks between 1601-01-01 and 1970-01-01: datetime_t = POSIX ticks + kPosixEpochTicks.
inline constexpr int64_t kPosixEpochTicks = 116444736000000000;
inline constexpr int64_t kTicksPerSecond = 10000000;
inline constexpr int64_t kTicksPerHour = 36000000000;
inline constexpr int64_t kTicksPerDay = 864000000000;

// False for 0 and for the all-ones value, which stand for "no time".
constexpr bool IsValidTime(int64_t time) {
    return time != 0 && time != -1;
}

// The current time in POSIX ticks (100-ns ticks since 1970-01-01 UTC).
int64_t GetSystemTime();

// UTC calendar fields of POSIX ticks; years up to 1600 throw.
void ToBrokenDownTime(int64_t posixTicks, tm* out);

// POSIX ticks of UTC calendar fields (weekday, day of the year and DST flag ignored; the day of month
// counts on linearly past the month's end); years before 1601 throw.
int64_t FromBrokenDownTime(const tm& time);

// The local zone's offset from UTC in seconds at an instant given in POSIX ticks, east positive.
int64_t GetLocalTimeOffset(int64_t posixTicks);

// Seconds since 1970 of local calendar fields, daylight saving time looked up by mktime; fields that
// mktime cannot convert throw.
int64_t FromLocalBrokenDownTime(const tm& time);

// Local calendar fields of a framework time.
void ToLocalBrokenDownTime(datetime_t time, tm* out);

// The local wall-clock reading at a framework time, in seconds since 1970 as if it were UTC.
int64_t ToPosixTime(datetime_t time);

// The framework time of a local wall-clock reading in seconds since 1970; inverse of ToPosixTime.
datetime_t FromLocalPosixTime(int64_t seconds);

// POSIX ticks of seconds and microseconds since 1970; out-of-range values and times before 1601 throw.
int64_t FromPosixTime(int64_t seconds, int64_t microseconds);

// strftime of calendar fields; the format has at most 2047 characters and the text at most 4095 bytes.
std::string FormatTime(const tm* time, const char* format);

// prefix followed by the fields as YYYY-MM-DD hh:mm:ss.000.
types::string16_t FormatCalendarError(const char16_t* prefix, const tm* time);

// The same conversions under the names the settings code uses.
inline int64_t FromTimeval(int64_t seconds, int64_t microseconds) {
    return FromPosixTime(seconds, microseconds);
}
inline int64_t GetLocalUtcOffset(int64_t posixTicks) {
    return GetLocalTimeOffset(posixTicks);
}
inline int64_t ToLocalPosixTime(datetime_t time) {
    return ToPosixTime(time);
}

}  // namespace ozu::datetime
