#pragma once
// One trace line as trace files hold it: "YYYY.MM.DD hh:mm:ss.mmm<TAB>tid<TAB>TAG<TAB>" (UTC time of
// the entry), the message bytes, a line feed. Shared by every writer of trace files; stateless, so any
// thread may call it. Nothing here allocates.

#include <cstddef>

#include "ozu/trace/tracer_configurator.h"

namespace ozu::tracer {

// The head of one line, formatted on the caller's stack.
struct TraceLinePrefix {
    char text[64];
    size_t length = 0;
};

// Fills prefix for entry. A time stamp that cannot be shown (before 1601) throws
// ozu::datetime::TimeSystemError.
void FormatTraceLinePrefix(const TraceEntry& entry, TraceLinePrefix& prefix);

// Prefix, message and line feed in one gathered write, repeated while a signal interrupts it, so that
// lines of different threads on a descriptor opened for appending never interleave. The bytes written;
// 0 when the write failed.
size_t WriteTraceLine(int descriptor, const TraceLinePrefix& prefix, const TraceEntry& entry) noexcept;

}  // namespace ozu::tracer
