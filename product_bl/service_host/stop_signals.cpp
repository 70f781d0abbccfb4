/*
 * Builds the stop-signal set that blocking and waiting share; StopSignalPending only looks, so a
 * stop it reports stays pending until TakeStopSignal takes it.
 */
#include "product_bl/service_host/stop_signals.h"

namespace qel {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

bool StopSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 &&
           (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1);
}

// Needs the signals blocked beforehand: an unblocked one would be delivered in the normal way
// instead of waiting here.
siginfo_t TakeStopSignal() {
    const sigset_t signals = StopSignals();
    siginfo_t info{};
    while (::sigwaitinfo(&signals, &info) < 0) {
        // Only EINTR: another signal's handler ran during the wait.
    }
    return info;
}

}  // namespace qel
