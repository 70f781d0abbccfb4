#pragma once
// The launcher log and the formatting of every launcher text. A log line goes to standard output,
// which the launcher object points at the launcher log file: the UTC time as "%F %T" ("[no time]"
// when the time cannot be broken down), " launcher {pid:N}: ", the text, a newline, then a flush, so
// that every line is in the file before another program runs. A line is built whole first: one that
// cannot be built writes nothing, and one line is one write.
//
// Arguments render by kind, in Format and in Log alike: texts as they are, integers in decimal, truth
// values as 1 and 0, paths (boost::filesystem::path) in double quotes with each '"' and '&' inside
// preceded by '&', result codes as ResultCode writes them, option descriptions as the option library
// prints them; anything else through its operator<<.
//
// The launcher writes from its one thread; nothing here locks. A failed write is not reported.

#include <ctime>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include <boost/format.hpp>

#include "ozu/rtl/result.h"

namespace qel::supervisor {

// A result code as the log writes it: "0x" and the code in eight lower-case hexadecimal digits,
// then a blank and the text in parentheses when the lookup gives a non-empty one.
struct ResultCode {
    result_t code;
    std::string_view (*textOf)(result_t) noexcept = &ozu::ResultCodeToText;
};
std::ostream& operator<<(std::ostream& out, const ResultCode& result);

// The format with its placeholders "%1%", "%2%", ... replaced by the arguments; a placeholder may
// appear several times and in any order. Throws boost::io::format_error when the placeholders and
// the arguments do not match or the format is ill-formed.
template <class... Args>
std::string Format(const std::string& format, const Args&... args) {
    boost::format formatter(format);
    ((formatter % args), ...);
    return formatter.str();
}

namespace detail {
// Writes `text` as one log line.
void WriteLogLine(std::string_view text);
}  // namespace detail

// One line of the parts one after another, without any placeholder processing.
template <class... Parts>
void Log(const Parts&... parts) {
    std::ostringstream text;
    ((text << parts), ...);
    detail::WriteLogLine(text.view());
}

// One line of Format(format, args...); nothing when formatting fails, which throws.
template <class... Args>
void LogFormat(const std::string& format, const Args&... args) {
    detail::WriteLogLine(Format(format, args...));
}

// One line of the text between two equal runs of `fill` and a blank on either side; the runs are
// (78 - text length) / 2 long, none for 78 characters or more.
void LogBanner(std::string_view text, char fill);

// Seconds since 1970 for the log's time stamps.
using LogClock = std::time_t (*)() noexcept;
// Replaces the clock (nullptr: the system clock) and returns the one it replaced. For tests.
LogClock SetLogClock(LogClock clock) noexcept;

}  // namespace qel::supervisor
