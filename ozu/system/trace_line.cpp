/*
 * Formats the start of a trace line into a fixed buffer, then writes it with the message and a
 * newline in one call, so the pieces need not be joined in memory. The prefix must be formatted
 * first, as WriteTraceLine takes its text and length as they stand.
 */
#include "ozu/system/trace_line.h"

#include <sys/uio.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/trace/trace.h"

namespace ozu::tracer {

void FormatTraceLinePrefix(const TraceEntry& entry, TraceLinePrefix& prefix) {
    tm fields{};
    datetime::ToBrokenDownTime(entry.timestamp - datetime::kPosixEpochTicks, &fields);
    // 10000 ticks make a millisecond: a remainder of 2345678 ticks gives 234. The shift between
    // the epochs is a whole number of seconds and leaves this part unchanged.
    const int milliseconds = static_cast<int>(entry.timestamp % datetime::kTicksPerSecond / 10000);
    const std::string_view tag = TraceLevelTag(static_cast<int32_t>(entry.level));
    const int length =
        std::snprintf(prefix.text, sizeof prefix.text, "%04d.%02d.%02d %02d:%02d:%02d.%03d\t%lu\t%.*s\t",
                      fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                      fields.tm_sec, milliseconds, static_cast<unsigned long>(entry.threadId),
                      static_cast<int>(tag.size()), tag.data());
    // snprintf returns the length the full text would have had, so a cut prefix is limited to what
    // the buffer holds besides the terminator.
    prefix.length = length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof prefix.text - 1);
}

size_t WriteTraceLine(int descriptor, const TraceLinePrefix& prefix, const TraceEntry& entry) noexcept {
    iovec pieces[3] = {
        {const_cast<char*>(prefix.text), prefix.length},
        {const_cast<char*>(entry.messageBegin), static_cast<size_t>(entry.messageEnd - entry.messageBegin)},
        {const_cast<char*>("\n"), 1},
    };
    ssize_t written;
    do {
        written = ::writev(descriptor, pieces, 3);
    } while (written < 0 && errno == EINTR);
    // The count can fall short of the whole line, since writev may write only a part; a failure
    // gives 0.
    return written < 0 ? 0 : static_cast<size_t>(written);
}

}  // namespace ozu::tracer
