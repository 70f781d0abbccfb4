/*
 * Reads figures out of /proc texts, converts them from kilobytes to bytes and reports a lacking
 * figure as invalid_argument. Both readers fetch a whole file through ISystem and pick its lines
 * with ReadKilobyteField. They assign their output only once the required values are there, so a
 * failed call leaves it unchanged.
 */
#include "platform/wdserver/memory.h"

#include <charconv>
#include <optional>
#include <string>

namespace wdserver {
namespace {

std::error_code Missing() {
    return std::make_error_code(std::errc::invalid_argument);
}

}  // namespace

std::optional<std::uint64_t> ReadKilobyteField(std::string_view text, std::string_view key) {
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // The colon must follow the key directly, so the key Swap does not match a SwapTotal line.
        // The size test keeps the index in range.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') {
            continue;
        }
        line.remove_prefix(key.size() + 1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        std::uint64_t kilobytes = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
        // The number ends at the blank before kB; 2048 gives 2097152. A value whose product would
        // not fit 64 bits counts as missing.
        if (error != std::errc() || kilobytes > UINT64_MAX / 1024) {
            return std::nullopt;
        }
        return kilobytes * 1024;
    }
    return std::nullopt;
}

std::error_code ReadSystemMemory(watchdog::ISystem& system, SystemMemory& memory) {
    std::string text;
    if (const std::error_code error = system.ReadFile("/proc/meminfo", text)) {
        return error;
    }
    const auto total = ReadKilobyteField(text, "MemTotal");
    const auto swap = ReadKilobyteField(text, "SwapTotal");
    if (!total || !swap) {
        return Missing();
    }
    memory = {*total, *swap};
    return {};
}

std::error_code ReadProcessMemory(watchdog::ISystem& system, pid_t pid, ProcessMemory& memory) {
    std::string text;
    if (const std::error_code error = system.ReadFile("/proc/" + std::to_string(pid) + "/status", text)) {
        return error;
    }
    // A process that has become a zombie has no memory lines left.
    const auto resident = ReadKilobyteField(text, "VmRSS");
    const auto virtualSize = ReadKilobyteField(text, "VmSize");
    if (!resident || !virtualSize) {
        return Missing();
    }
    // VmSwap is optional and counts as 0 when absent, unlike the two figures above.
    memory = {*resident, ReadKilobyteField(text, "VmSwap").value_or(0), *virtualSize};
    return {};
}

}  // namespace wdserver
