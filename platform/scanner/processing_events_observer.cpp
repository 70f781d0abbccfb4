/*
 * Passes the engine's threat events on to one subscriber until Withdraw is called. The three event
 * methods go through Tell, which holds the mutex shared during the call, so several threads can
 * report at the same time, while Withdraw takes it exclusively and waits for them.
 */
#include "platform/scanner/processing_events_observer.h"

#include <mutex>

#include "platform/scanner/threat_info.h"

namespace platform::scanner {

using antimalware::facade::IProcessedObjectInformation;
using antimalware::facade::IThreatInformation;

ProcessingEventsObserver::ProcessingEventsObserver(antimalware::facade::IThreatProcessingEvents* events)
    : m_subscriber(events), m_events(events) {}

void ProcessingEventsObserver::Withdraw() {
    std::unique_lock lock(m_mutex);
    // With the exclusive lock held no report is running, and later ones find m_events null. The
    // subscriber must not call Withdraw from inside a report: that thread already holds the mutex
    // shared.
    m_events.reset();
}

template <class Report>
void ProcessingEventsObserver::Tell(Report&& report) {
    std::shared_lock lock(m_mutex);
    if (m_events) {
        // The subscriber's results tell the engine nothing.
        (void)report(*m_events);
    }
}

void ProcessingEventsObserver::ThreatDetected(const ScanRunInfo&, ThreatInfo& threat) {
    Tell([&](auto& events) { return events.ProcessingStarted(static_cast<IThreatInformation*>(&threat)); });
}

void ProcessingEventsObserver::ThreatAction(const ScanRunInfo&, ThreatInfo& threat,
                                            threats_disinfect::Actions::Type action, result_t result) {
    Tell([&](auto& events) {
        return events.ProcessingAction(static_cast<IThreatInformation*>(&threat),
                                       static_cast<IProcessedObjectInformation*>(&threat), action, result);
    });
}

void ProcessingEventsObserver::ThreatFinished(const ScanRunInfo&, ThreatInfo& threat,
                                              antimalware::ThreatStatus::Type status) {
    Tell([&](auto& events) {
        return events.ProcessingFinished(static_cast<IThreatInformation*>(&threat), status);
    });
}

}  // namespace platform::scanner
