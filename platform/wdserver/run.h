#pragma once
// The watchdog server's program: its command line, trace, pid file, daemon start and loop, with the
// exit status that whoever started it reads (doc/wdserver.md): 0 started (or stopped cleanly), 1 a bad
// command line or a failed start, 2 another watchdog server runs already. Called once, by main.

namespace wdserver {

int RunWatchdogServer(int argc, char** argv);

}  // namespace wdserver
