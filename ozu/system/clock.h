#pragma once
// The monotonic clock of the system, unaffected by changes of the wall clock and by clock slewing.
// Any thread.

#include <cstdint>

namespace ozu {

// CLOCK_MONOTONIC_RAW; 0 when the clock cannot be read.
std::int64_t MonotonicNanoseconds() noexcept;
std::int64_t MonotonicSeconds() noexcept;

}  // namespace ozu
