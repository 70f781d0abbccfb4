#pragma once
// How the watchdog server starts the process it watches: a child in a process group of its own (so
// that the group can be signalled without reaching the server), with standard input from /dev/null,
// standard output and error into the given descriptor, no other descriptor, every signal at its
// default action and unblocked, and the server's environment. The server has one thread, so the child
// may allocate between fork and exec.

#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

namespace wdserver {

// The child's pid, or the error with which the program could not be executed (the child is reaped
// then). The first entry of command is the program's path.
std::error_code StartChild(const std::vector<std::string>& command, int outputFd, pid_t& pid);

// "SIGTERM" for 15, "signal 99" for a number without a name.
std::string SignalName(int signal);

}  // namespace wdserver
