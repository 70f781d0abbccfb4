#pragma once
// Durations and deadlines of the watchdog library: their trace texts and the deadline test. Stateless;
// any thread.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>

namespace watchdog {

using SteadyTime = std::chrono::steady_clock::time_point;

// Timeouts on the wire are milliseconds: 0 turns a timeout off, kDefaultTimeout leaves it to the server.
inline constexpr std::uint32_t kTimeoutDisabled = 0;
inline constexpr std::uint32_t kDefaultTimeout = 0xFFFFFFFF;
// The timeout of IsExpired that never passes.
inline constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

// "hh:mm:ss.mmm": hours, minutes and seconds with at least two digits, milliseconds with three.
std::string FormatDuration(std::int64_t milliseconds);
// The same for a point of the steady clock, counted from the clock's start.
std::string FormatDuration(SteadyTime time);
// "disabled" for 0, "default" for kDefaultTimeout, else FormatDuration of the value.
std::string FormatTimeout(std::uint32_t milliseconds);

// A point of the steady clock to write into a trace line or a formatted text as FormatDuration gives
// it, built only when written.
struct ClockTime {
    SteadyTime time;
};
std::ostream& operator<<(std::ostream& stream, const ClockTime& time);

// True when strictly more than timeoutMs milliseconds lie between start and now; never for kNoDeadline.
bool IsExpired(SteadyTime start, SteadyTime now, std::int64_t timeoutMs) noexcept;

}  // namespace watchdog
