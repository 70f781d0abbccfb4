#pragma once
// The memory figures the watchdog server watches: the system's totals from /proc/meminfo and one
// process's use from /proc/<pid>/status, through the watchdog library's system facade (so that tests
// can hand it the files' texts). Stateless; any thread.

#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <system_error>

#include "component/watchdog/source/common/system.h"

namespace wdserver {

struct SystemMemory {
    std::uint64_t total = 0;  // bytes of RAM
    std::uint64_t swap = 0;   // bytes of swap space
};

struct ProcessMemory {
    std::uint64_t resident = 0;  // bytes
    std::uint64_t swap = 0;
    std::uint64_t virtualSize = 0;
};

// The value in bytes of the "<key>: <n> kB" line of a /proc text, none when the line is missing.
std::optional<std::uint64_t> ReadKilobyteField(std::string_view text, std::string_view key);

// An error for a file that cannot be read or lacks a figure.
std::error_code ReadSystemMemory(watchdog::ISystem& system, SystemMemory& memory);
std::error_code ReadProcessMemory(watchdog::ISystem& system, pid_t pid, ProcessMemory& memory);

}  // namespace wdserver
