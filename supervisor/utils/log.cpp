/*
 * Log, LogFormat and LogBanner all end in WriteLogLine, which puts the time and process id before
 * the text and writes the whole line at once. The time comes through g_clock, the one piece of
 * shared state, which SetLogClock swaps.
 */
#include "supervisor/utils/log.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>

namespace qel::supervisor {
namespace {

constexpr std::size_t kBannerWidth = 78;
constexpr std::size_t kTimeBuffer = 100;

std::time_t SystemClock() noexcept {
    return std::time(nullptr);
}

LogClock g_clock = &SystemClock;

std::string TimeText() {
    std::array<char, kTimeBuffer> text{};
    const std::time_t now = g_clock();
    tm fields{};
    // strftime gives 0 when the text does not fit, so both failures lead to the same placeholder
    // and the line is still written.
    if (gmtime_r(&now, &fields) == nullptr ||
        std::strftime(text.data(), text.size() - 1, "%F %T", &fields) == 0) {
        return "[no time]";
    }
    return text.data();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ResultCode& result) {
    // Room for "0x", eight digits and the closing null.
    std::array<char, 11> digits{};
    std::snprintf(digits.data(), digits.size(), "0x%08x", static_cast<unsigned>(result.code));
    out << digits.data();
    if (result.textOf != nullptr) {
        const std::string_view text = result.textOf(result.code);
        if (!text.empty())
            out << " (" << text << ")";
    }
    return out;
}

namespace detail {

void WriteLogLine(std::string_view text) {
    std::string line = Format("%1% launcher {pid:%2%}: ", TimeText(), ::getpid());
    line.append(text);
    line += '\n';
    // A write that failed once must not silence the lines after it.
    std::cout.clear();
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
}

}  // namespace detail

void LogBanner(std::string_view text, char fill) {
    // A text of 20 characters gets runs of 29 and a line of 80; one of 21 gets runs of 28 and a
    // line of 79, as the division rounds down.
    const std::size_t run = text.size() >= kBannerWidth ? 0 : (kBannerWidth - text.size()) / 2;
    std::string line(run, fill);
    line += ' ';
    line.append(text);
    line += ' ';
    line.append(run, fill);
    detail::WriteLogLine(line);
}

LogClock SetLogClock(LogClock clock) noexcept {
    const LogClock previous = g_clock;
    g_clock = clock != nullptr ? clock : &SystemClock;
    return previous;
}

}  // namespace qel::supervisor
