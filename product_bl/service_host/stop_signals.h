#pragma once
// The signals that stop the service, SIGINT and SIGTERM. The first step of the start blocks them in
// the main thread, before any other thread exists, so that every thread inherits the block and one
// that arrives at any moment waits for the main thread: between two start-up steps, or in its wait
// once the service runs. Used by the main thread.

#include <signal.h>

namespace qel {

sigset_t StopSignals();

// Whether a stop signal waits to be taken.
bool StopSignalPending();

// Waits for a stop signal and takes it.
siginfo_t TakeStopSignal();

}  // namespace qel
