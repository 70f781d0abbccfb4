/*
 * Turns option texts into numbers, milliseconds, bytes and memory limits. The parsers that accept
 * units split off the leading digits with SplitNumber and then match the rest against the units
 * they know; bad input ends in Refuse, which throws std::invalid_argument. A memory limit is kept
 * as parsed amounts, because a percentage becomes bytes only when Bytes is given the system's
 * total. Ranges are checked while parsing, so the later multiplications can't overflow.
 */
#include "platform/wdserver/values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "component/watchdog/source/common/duration.h"
#include "component/watchdog/source/common/texts.h"

namespace wdserver {
namespace {

using namespace watchdog::texts;

constexpr std::uint64_t kMegabyte = 1024 * 1024;

struct Unit {
    std::string_view name;
    std::int64_t milliseconds;
};

// Names are matched exactly and in lower case, so "m" is a minute while "ms" is a millisecond.
constexpr std::array<Unit, 17> kDurationUnits = {{
    {"ms", 1},
    {"msec", 1},
    {"s", 1000},
    {"sec", 1000},
    {"second", 1000},
    {"seconds", 1000},
    {"m", 60'000},
    {"min", 60'000},
    {"minute", 60'000},
    {"minutes", 60'000},
    {"h", 3'600'000},
    {"hr", 3'600'000},
    {"hour", 3'600'000},
    {"hours", 3'600'000},
    {"d", 86'400'000},
    {"day", 86'400'000},
    {"days", 86'400'000},
}};

// Strips spaces and tabs only. The result is a view into the caller's text, and empty when the
// text is blank.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

[[noreturn]] void Refuse(std::string text) {
    throw std::invalid_argument(std::move(text));
}

// The leading digits of text as a number and the rest after them, trimmed.
std::pair<std::uint64_t, std::string_view> SplitNumber(std::string_view text, std::string_view whole) {
    text = Trim(text);
    std::uint64_t value = 0;
    // Parsing into an unsigned type refuses a minus sign, and a number beyond 64 bits is refused
    // through error. "10 min" gives 10 and "min"; "1.5 s" gives 1 and ".5 s", which then matches
    // no unit.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        Refuse("'" + std::string(whole) + "' does not begin with a number");
    }
    return {value, Trim(text.substr(static_cast<std::size_t>(end - text.data())))};
}

MemoryAmount ParseAmount(std::string_view text, std::string_view whole, bool megabytesOnly) {
    const auto [value, unit] = SplitNumber(text, whole);
    if (unit == "MB") {
        // Keeps value * kMegabyte in BytesOf within 64 bits; the largest value accepted is
        // 17592186044415.
        if (value > std::numeric_limits<std::uint64_t>::max() / kMegabyte) {
            Refuse("'" + std::string(whole) + "' is too large");
        }
        return {MemoryAmount::Unit::Megabytes, value};
    }
    if (unit == "%" && !megabytesOnly) {
        if (value > 100) {
            Refuse(watchdog::Format(WrongPercentValue(), value));
        }
        return {MemoryAmount::Unit::Percent, value};
    }
    Refuse(megabytesOnly ? std::string(WrongVirtualMemoryConstraint())
                         : "'" + std::string(whole) + "' is neither a percentage nor megabytes");
}

std::uint64_t BytesOf(const MemoryAmount& amount, std::uint64_t systemTotal) {
    if (amount.unit == MemoryAmount::Unit::Megabytes) {
        return amount.value * kMegabyte;
    }
    // The product is formed in floating point because total times percent might not fit in 64
    // bits. The fraction is cut off: 33 % of 1000 bytes is 330, and of 1001 bytes also 330.
    return static_cast<std::uint64_t>(static_cast<long double>(systemTotal) * amount.value / 100);
}

}  // namespace

std::uint64_t ParseNumber(std::string_view text, std::uint64_t maximum) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: nothing is trimmed here, so a blank before or after the
    // number is refused, as is a unit.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > maximum) {
        Refuse("'" + std::string(text) + "' is not a number from 0 to " + std::to_string(maximum));
    }
    return value;
}

std::int64_t ParseDuration(std::string_view text) {
    if (Trim(text) == "off") {
        return watchdog::kNoDeadline;
    }
    const auto [value, unit] = SplitNumber(text, text);
    // A number without a unit counts as seconds: "30" gives 30000.
    std::int64_t scale = 1000;
    if (!unit.empty()) {
        const auto found = std::find_if(kDurationUnits.begin(), kDurationUnits.end(),
                                        [&](const Unit& candidate) { return candidate.name == unit; });
        if (found == kDurationUnits.end()) {
            Refuse("'" + std::string(text) + "' has no known unit of time");
        }
        scale = found->milliseconds;
    }
    // Dividing the bound instead of multiplying the value avoids overflow in the test itself. The
    // result stays below kNoDeadline, so no written duration can be mistaken for "off".
    if (value >= static_cast<std::uint64_t>(watchdog::kNoDeadline / scale)) {
        Refuse("'" + std::string(text) + "' is too long");
    }
    return static_cast<std::int64_t>(value) * scale;
}

std::uint64_t ParseFileSize(std::string_view text) {
    const auto [value, unit] = SplitNumber(text, text);
    // A scale of 0 marks a missing or unknown unit. It is tested first below, which also keeps the
    // division from dividing by zero. "2 GB" gives 2147483648.
    const std::uint64_t scale = unit == "MB" ? kMegabyte : unit == "GB" ? 1024 * kMegabyte : 0;
    if (scale == 0 || value == 0 || value > std::numeric_limits<std::uint64_t>::max() / scale) {
        Refuse(watchdog::Format(WrongTraceMaxFileSize(), text));
    }
    return value * scale;
}

MemoryLimit ParseMemoryLimit(std::string_view text, bool megabytesOnly) {
    const std::string_view trimmed = Trim(text);
    if (trimmed == "off") {
        return {};
    }
    std::vector<std::string_view> parts;
    // Splits at each slash; a slash at the end leaves an empty last part. "lowest/50%/2048 MB/"
    // gives "lowest", "50%", "2048 MB" and "".
    for (std::string_view rest = trimmed;;) {
        const auto slash = rest.find('/');
        parts.push_back(Trim(rest.substr(0, slash)));
        if (slash == std::string_view::npos) {
            break;
        }
        rest = rest.substr(slash + 1);
    }
    if (parts.size() == 1) {
        return {MemoryLimit::Choice::One, {ParseAmount(parts[0], text, megabytesOnly)}};
    }
    // Drops the part after a closing slash, which makes that slash optional. At least two parts
    // exist here, so parts[0] below is still there even for "/" alone.
    if (!parts.empty() && parts.back().empty()) {
        parts.pop_back();
    }
    const bool lowest = parts[0] == "lowest";
    if (megabytesOnly || parts.size() != 3 || (!lowest && parts[0] != "highest")) {
        Refuse(megabytesOnly ? std::string(WrongVirtualMemoryConstraint())
                             : "'" + std::string(text) + "' is not lowest/<amount>/<amount>/ or highest/...");
    }
    // Percentages are allowed in both amounts, since a limit restricted to megabytes has already
    // been refused above.
    return {lowest ? MemoryLimit::Choice::Lowest : MemoryLimit::Choice::Highest,
            {ParseAmount(parts[1], text, false), ParseAmount(parts[2], text, false)}};
}

// Percentages are resolved before comparing, so the two amounts may use different units. With a
// total of 8192 MB, "lowest/50%/2048 MB/" compares 4096 MB with 2048 MB and gives 2048 MB in
// bytes; "highest" would give 4096 MB. No value means no limit.
std::optional<std::uint64_t> MemoryLimit::Bytes(std::uint64_t systemTotal) const {
    switch (choice) {
        case Choice::Off:
            return std::nullopt;
        case Choice::One:
            return BytesOf(amounts[0], systemTotal);
        case Choice::Lowest:
            return std::min(BytesOf(amounts[0], systemTotal), BytesOf(amounts[1], systemTotal));
        case Choice::Highest:
            return std::max(BytesOf(amounts[0], systemTotal), BytesOf(amounts[1], systemTotal));
    }
    return std::nullopt;
}

}  // namespace wdserver
