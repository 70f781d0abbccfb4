#pragma once
// qel::StartupLoggerDisabler ends the start-up log of the service's trace channel once the start-up is
// over: after the product has started and, besides, either the on-access task ("OAS") has started or
// five minutes have passed since the disabler was made. Then the start-up log is closed, or, when the
// application settings ask for no tracing, the tracer's channel is removed altogether. It happens once;
// later triggers only trace that it is done.
//
// The product controller makes the disabler when it installed a channel with a start-up log and calls
// ProductStarted from its own thread; the timeout comes on the platform timer's thread and task events
// on the event bus's delivery thread. The three meet only in one atomic set of flags.

#include <atomic>
#include <cstdint>

#include "ozu/object/object.h"
#include "ozu/system/timer.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/events/event_interfaces.h"

namespace qel {

// The receiver of task events and holder of the flags; owned by the disabler.
class StartupLoggerDisablerImpl : public ozu::object::Ifaces<IEventsReceiver>, private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    enum Flags : uint32_t {
        ProductStartedFlag = 1,
        TimeoutExpiredFlag = 2,
        OasTaskStartedFlag = 4,
    };

    // A null tracer traces nothing; the settings provider is required.
    StartupLoggerDisablerImpl(ozu::ITracer* tracer, INonRemoteAppSettingsProvider* appSettingsProvider);

    void ProductStarted();
    void TimeoutExpired();
    void OasTaskStarted();

    // Merges flags; the call that completes the end of the start-up disables the start-up tracing and
    // returns sOk or the failure of that; every other call returns sFalse.
    result_t DisableLogger(uint32_t flags);

    // A TaskStateChanged event of the "OAS" task in the state Started counts as OasTaskStarted; other
    // events change nothing. 0x8000004C when the event lacks its TaskState or TaskType, 0x8000004B when
    // one of them cannot be read.
    result_t OnMessageReceive(const Event& event) override;
    result_t GetReceiverName(ozu::types::string16_t& name) override;

private:
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<INonRemoteAppSettingsProvider> m_appSettingsProvider;
    std::atomic<uint32_t> m_flags{0};
};

class StartupLoggerDisabler : public ozu::object::Ifaces<>, private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    static constexpr uint32_t kTimeoutMs = 300000;

    // Takes the application settings provider, the timer and the events subscription from the locator,
    // arms the timeout and subscribes to task-state events; throws ozu::CheckResultFailedException with
    // the failed result when one of these fails, leaving nothing armed or subscribed.
    StartupLoggerDisabler(ozu::IServiceLocator* locator, ozu::ITracer* tracer);
    // Cancels the timeout (waiting for a run under way) and unsubscribes.
    ~StartupLoggerDisabler();

    void ProductStarted();

private:
    result_t FinalConstruct();
    void Teardown() noexcept;

    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    const uint32_t m_timeout = kTimeoutMs;
    ozu::objptr_t<ozu::ITimer> m_timer;
    ozu::objptr_t<ozu::IRunnable> m_onTimeout;
    ozu::objptr_t<IEventsSubscription> m_events;
    ozu::objptr_t<StartupLoggerDisablerImpl> m_impl;
};

}  // namespace qel
