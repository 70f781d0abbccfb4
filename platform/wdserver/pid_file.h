#pragma once
// The watchdog server's pid file: the decimal process id of the running server, which the launcher
// reads to find it and to check by its executable that it is a watchdog server. The file is locked
// only while it is read and written, so that a reader never waits on a running server. One thread.

#include <sys/types.h>

#include <string>

#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"

namespace wdserver {

enum class PidFileClaim {
    Claimed,  // the file now holds this process's id
    Taken,    // the file names a running watchdog server, which keeps it
};

// Writes this process's id into the file unless the file names a running watchdog server, whose id
// then goes to owner. A file that names no such process (a server that was killed, a reused id,
// unreadable content) is taken over. Throws std::system_error when the file cannot be opened, locked or
// written.
PidFileClaim ClaimPidFile(const std::string& path, ozu::ITracer* tracer, pid_t& owner);

// Removes the file while it still names this process.
void ReleasePidFile(const std::string& path, ozu::ITracer* tracer);

// Whether process pid runs a watchdog server: the executable it runs is this process's own, or a file
// of the same name (the server of another installed tree).
bool RunsWatchdogServer(pid_t pid, ozu::ITracer* tracer);

}  // namespace wdserver
