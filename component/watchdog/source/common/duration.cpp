/*
 * Turns millisecond counts and steady-clock points into text and tests whether a deadline has
 * passed. The clock-point overload, the timeout text and the stream operator all end in the
 * millisecond formatter, so the layout is decided in one place.
 */
#include "component/watchdog/source/common/duration.h"

#include <cstdio>
#include <ostream>

namespace watchdog {

// The hours are not wrapped at a day: 3723004 gives "01:02:03.004" and 90000000 gives
// "25:00:00.000".
std::string FormatDuration(std::int64_t milliseconds) {
    char text[48];
    const int length = std::snprintf(
        text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(milliseconds / 3600000),
        static_cast<long long>(milliseconds % 3600000 / 60000),
        static_cast<long long>(milliseconds % 60000 / 1000), static_cast<long long>(milliseconds % 1000));
    return std::string(text, static_cast<std::size_t>(length));
}

std::string FormatDuration(SteadyTime time) {
    return FormatDuration(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string FormatTimeout(std::uint32_t milliseconds) {
    if (milliseconds == kTimeoutDisabled) {
        return "disabled";
    }
    if (milliseconds == kDefaultTimeout) {
        return "default";
    }
    return FormatDuration(std::int64_t{milliseconds});
}

std::ostream& operator<<(std::ostream& stream, const ClockTime& time) {
    return stream << FormatDuration(time.time);
}

bool IsExpired(SteadyTime start, SteadyTime now, std::int64_t timeoutMs) noexcept {
    constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;
    // A timeout this long cannot pass within the steady clock's range.
    if (timeoutMs >= kNoDeadline / kNanosecondsPerMillisecond) {
        return false;
    }
    const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    // The early return above keeps this product within 64 bits. With a timeout of 100, an elapsed
    // 100000000 ns is not yet expired and 100000001 ns is.
    return elapsed > timeoutMs * kNanosecondsPerMillisecond;
}

}  // namespace watchdog
