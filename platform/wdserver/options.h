#pragma once
// The watchdog server's command line (doc/wdserver.md): its options, then -e and the command to run
// and watch, with that command's own arguments. Parsed once by main; afterwards only read.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/install_paths.h"
#include "platform/wdserver/values.h"

namespace wdserver {

// What to do when a process outlives its SIGKILL by --timeout-after-kill-signal.
enum class FailedKillAction { None, Reboot, Exit };

struct Options {
    std::uint32_t traceLevel = 0;
    std::string traceFile;  // empty: standard error
    std::uint64_t traceMaxFileSize = 100ull * 1024 * 1024;
    std::uint32_t traceMaxFileCount = 5;
    FailedKillAction failedKill = FailedKillAction::None;
    std::string socketPath = qel::install::kWatchdogSocket.text;
    int shutdownSignal = 15;
    int headshotSignal = 12;
    std::optional<mode_t> umask;
    std::string pidFile;  // empty: none
    std::uint32_t restarts = 5;
    // Milliseconds; watchdog::kNoDeadline when off.
    std::int64_t pongTimeout = 60'000;
    std::int64_t activityTimeout = 120'000;
    std::int64_t startupTimeout = 180'000;
    std::int64_t registerTimeout = 500;
    std::int64_t connectTimeout = 180'000;
    std::int64_t shutdownTimeout = 120'000;
    std::int64_t headshotTimeout = 120'000;
    std::int64_t killTimeout = 172'800'000;
    MemoryLimit residentLimit;
    MemoryLimit virtualLimit;
    MemoryLimit swapLimit;
    bool daemonize = false;
    // The program and its arguments.
    std::vector<std::string> command;
};

// What the command line asks for: a run with its options, or a text to print and leave with.
struct CommandLine {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    Options options;
};

// Throws std::invalid_argument with the text to show for a command line it cannot take.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The help text: every option with what it takes.
std::string HelpText();

}  // namespace wdserver
