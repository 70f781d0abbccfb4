#pragma once
// The engine's side of one subscription to its threat processing reports: an observer of the engine's
// runs that hands each threat's detection, actions and end to the subscriber's IThreatProcessingEvents.
// The scanning threads call it, several at once; Withdraw may come from any thread and waits for the
// reports under way, after which the subscriber is called no more and its reference is dropped.

#include <shared_mutex>

#include "ozu/rtl/object.h"
#include "platform/scanner/scan_observer.h"
#include "qel_common/antimalware/threat_processing.h"

namespace platform::scanner {

class ProcessingEventsObserver final : public ScanObserver {
public:
    explicit ProcessingEventsObserver(antimalware::facade::IThreatProcessingEvents* events);

    // The subscriber, for telling subscriptions apart; valid until Withdraw.
    const antimalware::facade::IThreatProcessingEvents* Subscriber() const noexcept { return m_subscriber; }
    void Withdraw();

    void ThreatDetected(const ScanRunInfo& run, ThreatInfo& threat) override;
    void ThreatAction(const ScanRunInfo& run, ThreatInfo& threat, threats_disinfect::Actions::Type action,
                      result_t result) override;
    void ThreatFinished(const ScanRunInfo& run, ThreatInfo& threat,
                        antimalware::ThreatStatus::Type status) override;

private:
    template <class Report>
    void Tell(Report&& report);

    const antimalware::facade::IThreatProcessingEvents* const m_subscriber;
    std::shared_mutex m_mutex;
    ozu::objptr_t<antimalware::facade::IThreatProcessingEvents> m_events;  // null once withdrawn
};

}  // namespace platform::scanner
