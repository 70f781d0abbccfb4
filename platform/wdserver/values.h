#pragma once
// The value forms of the watchdog server's command line: durations ("500ms", "2m", "2d", "off"),
// file sizes ("100MB", "1 GB") and memory limits ("off", "50%", "2048MB", "highest/2048MB/50%").
// Each parser throws std::invalid_argument with the text to show for a value it cannot take.
// Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wdserver {

// A duration in milliseconds; "off" gives watchdog::kNoDeadline, which never expires. A number
// without a unit counts seconds. Units: ms msec; s sec second seconds; m min minute minutes; h hr hour
// hours; d day days. Blanks may stand between the number and the unit.
std::int64_t ParseDuration(std::string_view text);

// A size in bytes: a number followed by MB or GB (blanks allowed between them).
std::uint64_t ParseFileSize(std::string_view text);

// One amount of memory in a limit: a share of the system's total, or a number of megabytes.
struct MemoryAmount {
    enum class Unit { Percent, Megabytes };
    Unit unit = Unit::Megabytes;
    std::uint64_t value = 0;

    bool operator==(const MemoryAmount&) const = default;
};

// A limit on a process's memory, resolved against the system's total when the server starts.
struct MemoryLimit {
    // One: the only amount; Lowest and Highest: the smaller or larger of the two amounts.
    enum class Choice { Off, One, Lowest, Highest };
    Choice choice = Choice::Off;
    std::vector<MemoryAmount> amounts;

    // The limit in bytes, none when off.
    std::optional<std::uint64_t> Bytes(std::uint64_t systemTotal) const;

    bool operator==(const MemoryLimit&) const = default;
};

// "off", "<n>%" (0 to 100), "<n>MB", or "lowest/<amount>/<amount>/" and "highest/<amount>/<amount>/"
// with the last slash optional; blanks are allowed around each part. When megabytesOnly, only "off"
// and "<n>MB" are taken.
MemoryLimit ParseMemoryLimit(std::string_view text, bool megabytesOnly = false);

// A decimal number without sign, within maximum.
std::uint64_t ParseNumber(std::string_view text, std::uint64_t maximum);

}  // namespace wdserver
