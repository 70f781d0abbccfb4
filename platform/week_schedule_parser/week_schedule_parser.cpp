/*
 * Turns a schedule text into one 24-bit mask of hours per day. The text is split at ";" into
 * entries, an entry at its first blank into days and hours, and each of these at "," into single
 * values or ranges. The helpers report bad input by throwing SyntaxError, which Parse turns into a
 * result and an error text. For example, "Mon-Fri 9-17; Sat All" sets bits 9 to 17 (0x3FE00) for
 * days 0 to 4 and all 24 bits for day 5.
 */
#include "platform/week_schedule_parser/week_schedule_parser.h"

#include <strings.h>

#include <charconv>
#include <string>
#include <string_view>

namespace platform {
namespace {

// Bit h stands for hour h, so the 24 low bits cover hours 0 to 23.
constexpr uint32_t kAllHours = 0xFFFFFF;
constexpr const char* kDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

struct SyntaxError {
    std::string reason;
};

// Strips blanks and tabs only; a line end stays and makes the item invalid. The result is a view
// into the same text.
std::string_view Trim(std::string_view text) noexcept {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The length is tested first: a view has no terminating zero, and a longer word such as "Allow"
// must not match by its start.
bool IsAll(std::string_view text) noexcept {
    return text.size() == 3 && strncasecmp(text.data(), "All", 3) == 0;
}

// Calls each(item) for the items of a list separated by `separator`; an empty item is an error.
template <typename Each>
void ForEachItem(std::string_view list, char separator, Each&& each) {
    // A separator at the end leaves one more, empty item, so "Mon 9;" is an error, and so is an
    // empty list.
    for (size_t start = 0;;) {
        const size_t end = list.find(separator, start);
        const std::string_view item =
            Trim(list.substr(start, end == std::string_view::npos ? end : end - start));
        if (item.empty()) {
            throw SyntaxError{"empty item in '" + std::string(list) + "'"};
        }
        each(item);
        if (end == std::string_view::npos) {
            return;
        }
        start = end + 1;
    }
}

// An item "a" or "a-b" with both ends read by `read`, a <= b.
template <typename Read>
std::pair<int, int> Range(std::string_view item, Read&& read) {
    // Without a dash both ends are the same value. A range does not wrap: "Fri-Mon" gives 4 and 0
    // and is refused as reversed.
    const size_t dash = item.find('-');
    const int first = read(Trim(item.substr(0, dash)));
    const int last = dash == std::string_view::npos ? first : read(Trim(item.substr(dash + 1)));
    if (first > last) {
        throw SyntaxError{"reversed range '" + std::string(item) + "'"};
    }
    return {first, last};
}

int Day(std::string_view name) {
    for (int day = 0; day < 7; ++day) {
        if (name.size() == 3 && strncasecmp(name.data(), kDayNames[day], 3) == 0) {
            return day;
        }
    }
    throw SyntaxError{"unknown day '" + std::string(name) + "'"};
}

int Hour(std::string_view text) {
    int hour = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hour);
    // The whole text must be used up, so "9h" fails, while "09" is read as 9.
    if (error != std::errc() || end != text.data() + text.size() || hour < 0 || hour > 23) {
        throw SyntaxError{"invalid hour '" + std::string(text) + "'"};
    }
    return hour;
}

uint32_t Hours(std::string_view list) {
    if (IsAll(list)) {
        return kAllHours;
    }
    uint32_t hours = 0;
    ForEachItem(list, ',', [&](std::string_view item) {
        const auto [first, last] = Range(item, Hour);
        for (int hour = first; hour <= last; ++hour) {
            hours |= 1u << hour;
        }
    });
    return hours;
}

void Entry(std::string_view entry, qel::WeekSchedule& schedule) {
    const size_t blank = entry.find_first_of(" \t");
    if (blank == std::string_view::npos) {
        throw SyntaxError{"no hours in '" + std::string(entry) + "'"};
    }
    // The first blank ends the days, so they cannot contain blanks: "Mon, Tue 9" takes "Tue 9" for
    // the hours and fails. Blanks within the hours, as in "9 - 17", are fine.
    const uint32_t hours = Hours(Trim(entry.substr(blank)));
    ForEachItem(entry.substr(0, blank), ',', [&](std::string_view item) {
        const auto [first, last] = Range(item, Day);
        for (int day = first; day <= last; ++day) {
            // Hours are added, not replaced: "Mon 1; Mon 3" gives Monday bits 1 and 3, that is
            // 0xA.
            schedule.days[day] |= hours;
        }
    });
}

}  // namespace

result_t WeekScheduleParser::Parse(const ozu::types::string8_t& text, qel::WeekSchedule& schedule,
                                   ozu::types::string8_t& error) {
    try {
        // Filled apart from the caller's schedule, which therefore stays unchanged when a later
        // entry turns out to be wrong.
        qel::WeekSchedule parsed;
        const std::string_view whole = Trim(text.view());
        // Tested before splitting, because Entry would refuse a lone "All" for having no hours.
        if (IsAll(whole)) {
            for (uint32_t& day : parsed.days) {
                day = kAllHours;
            }
        } else {
            ForEachItem(whole, ';', [&](std::string_view entry) { Entry(entry, parsed); });
        }
        schedule = parsed;
        return ozu::sOk;
    } catch (const SyntaxError& e) {
        error = ozu::types::string8_t(e.reason.data(), e.reason.size());
        return ozu::eInvalidArgument;
    } catch (const std::bad_alloc&) {
        return ozu::eOutOfMemory;
    }
}

result_t CreateWeekScheduleParser(qel::IWeekScheduleParser** out) {
    return ozu::CreateInstanceAs<WeekScheduleParser>(nullptr, out);
}

}  // namespace platform
