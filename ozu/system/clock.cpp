/*
 * Joins seconds and nanoseconds into one 64-bit count; the seconds reading divides it, so a failed
 * read gives 0 there too.
 */
#include "ozu/system/clock.h"

#include <ctime>

namespace ozu {

std::int64_t MonotonicNanoseconds() noexcept {
    timespec now = {};
    if (::clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0)
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t MonotonicSeconds() noexcept {
    return MonotonicNanoseconds() / 1000000000;
}

}  // namespace ozu
