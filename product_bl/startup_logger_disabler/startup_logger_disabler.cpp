/*
 * Gathers three start-up triggers in one atomic set of bits and, on the call that completes the
 * condition, ends the start-up logging of the tracer's channel or takes the channel away. The
 * product's start, the timer and the task events all lead into DisableLogger, where a
 * compare-and-swap lets one caller through to the work. The outer object makes the inner one
 * first, then arms the timer and subscribes it to events, since both call into it. Teardown stops
 * these two sources before it lets go of the inner object.
 */
#include "product_bl/startup_logger_disabler/startup_logger_disabler.h"

#include "ozu/object/runnable.h"
#include "ozu/trace/tracer_configurator.h"
#include "product_bl/rotate_file_channel/channel_configurator.h"
#include "product_bl/rotate_file_channel/trace_channel_setup.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kConfiguratorCheck[] = "tracer.QueryInterface(configurator.Ref())";
constexpr char kTaskStateCheck[] = "event.GetAdditionalData( types::AdditionalName::TaskState, taskState)";
constexpr char kTaskTypeCheck[] = "event.GetAdditionalData( types::AdditionalName::TaskType, taskType)";
constexpr char kTimerCheck[] = "m_timer->Set(m_onTimeout, m_timeout)";
constexpr char kSubscribeCheck[] = "m_events->Subscribe(m_impl, filter)";

using Impl = StartupLoggerDisablerImpl;

// The start-up is over once the product has started and the on-access task has started or the time
// is up.
bool StartupIsOver(uint32_t flags) {
    // The product bit is required and either of the other two completes it: 1 | 4 = 5 and 1 | 2 =
    // 3 are over, while 1 alone and 2 | 4 = 6 are not.
    return (flags & Impl::ProductStartedFlag) != 0 &&
           (flags & (Impl::TimeoutExpiredFlag | Impl::OasTaskStartedFlag)) != 0;
}

// A field that is missing or empty is not found; one of another type cannot be read.
result_t FieldResult(result_t read) {
    // Call it only with a failed read: whatever is not eNotFound becomes eFail, a success code
    // included.
    return read == ozu::eNotFound ? read : ozu::eFail;
}

}  // namespace

StartupLoggerDisablerImpl::StartupLoggerDisablerImpl(ozu::ITracer* tracer,
                                                     INonRemoteAppSettingsProvider* appSettingsProvider)
    : m_tracer(tracer), m_appSettingsProvider(appSettingsProvider) {}

void StartupLoggerDisablerImpl::ProductStarted() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    (void)DisableLogger(ProductStartedFlag);
}

// Runs through the runnable that FinalConstruct hands to the timer. If the time is up before the
// product has started, this only records bit 2, and the later ProductStarted call does the work
// with 2 | 1 = 3.
void StartupLoggerDisablerImpl::TimeoutExpired() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    (void)DisableLogger(TimeoutExpiredFlag);
}

// Comes again each time the task restarts; the bit is then set already and DisableLogger returns
// sFalse.
void StartupLoggerDisablerImpl::OasTaskStarted() {
    OZU_TRACE_FUNCTION(m_tracer.get(), ozu::eTraceDebug);
    (void)DisableLogger(OasTaskStartedFlag);
}

result_t StartupLoggerDisablerImpl::DisableLogger(uint32_t flags) {
    ozu::ITracer* tracer = m_tracer.get();
    OZU_TRACE(tracer, ozu::eTraceDebug, __PRETTY_FUNCTION__ << " flags=" << flags);
    // Merged before the work is tried, so that a failed attempt is not repeated.
    uint32_t before = m_flags.load();
    // A failed exchange reloads before with the current value, so the retry keeps bits that
    // another thread has set meanwhile. After the loop, before is exactly the value this call
    // replaced, which both tests below depend on.
    while (!m_flags.compare_exchange_weak(before, before | flags)) {
    }
    // Complete before this call means that an earlier one took the work on, whether it succeeded,
    // failed or is still running. After 1 and then 4, a late timeout finds 5 here and stops.
    if (StartupIsOver(before)) {
        OZU_TRACE(tracer, ozu::eTraceDebug, "Logger already disabled");
        return ozu::sFalse;
    }
    // Tests the value this call stored, not a new load of m_flags: a load could show another
    // thread's bit and let two callers through to the work.
    if (!StartupIsOver(before | flags)) {
        OZU_TRACE(tracer, ozu::eTraceDebug, "Logger not disabled yet");
        return ozu::sFalse;
    }
    OZU_TRACE(tracer, ozu::eTraceDebug, "Disabling logger ...");

    settings::AppSettings appSettings;
    // A failure from here on is final, because the flags are already complete: the caller gets the
    // code and no later trigger tries again.
    const result_t read = OZU_TRACE_CHECK_RESULT(
        tracer, m_appSettingsProvider->GetShadowedAppSettings(appSettings), "Cannot get app settings");
    if (OZU_FAILED(read)) {
        return read;
    }
    // Without a tracer there is no configurator to ask for, so the call that completes the flags
    // ends in eFail.
    if (tracer == nullptr) {
        return ozu::eFail;
    }
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> configurator;
    const result_t queried = ozu::query_interface_cast(tracer, configurator.Ref());
    if (OZU_FAILED(queried)) {
        OZU_TRACE_FAILED_RESULT(tracer, kConfiguratorCheck, queried,
                                "Cannot query ozu::tracer::ITracerConfigurator");
        return queried;
    }
    // With a trace level set, the channel stays and only its start-up log ends; with None the
    // whole channel goes.
    if (appSettings.traceLevel != types::TraceLevel::None) {
        ozu::objptr_t<ozu::tracer::IChannel> channel;
        // Having no channel is no failure: the block is skipped and the method still ends in sOk.
        // A channel that lacks IChannelConfigurator is one.
        if (OZU_SUCCEEDED(configurator->GetTracerChannel(channel.Ref())) && channel) {
            ozu::objptr_t<IChannelConfigurator> cfg;
            const result_t supported = OZU_TRACE_CHECK_RESULT(
                tracer, channel.QueryInterface(cfg.Ref()), "Channel does not support IChannelConfigurator");
            if (OZU_FAILED(supported)) {
                return supported;
            }
            (void)cfg->DisableStartupLogger();
        }
    } else {
        // Written before the channel is removed, since afterwards this line could no longer reach
        // it.
        OZU_TRACE(tracer, ozu::eTraceAlways, "shutdown tracer");
        const result_t removed = OZU_TRACE_CHECK_RESULT(tracer, configurator->SetTracerChannel(nullptr),
                                                        "Cannot set null tracer channel");
        if (OZU_FAILED(removed)) {
            return removed;
        }
    }
    // The tracer stops handing over the lines that only the start-up log wanted.
    (void)FollowTraceChannel(*configurator);
    return ozu::sOk;
}

result_t StartupLoggerDisablerImpl::OnMessageReceive(const Event& event) {
    ozu::ITracer* tracer = m_tracer.get();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    if (event.type != types::EventName::TaskStateChanged) {
        return ozu::sOk;
    }
    uint32_t taskState = 0;
    // The state is read before the type, so an event that lacks both is reported for its state.
    result_t read = event.GetAdditionalData(types::AdditionalName::TaskState, taskState);
    if (OZU_FAILED(read)) {
        read = FieldResult(read);
        OZU_TRACE_FAILED_RESULT(tracer, kTaskStateCheck, read);
        return read;
    }
    ozu::types::string16_t taskType;
    read = event.GetAdditionalData(types::AdditionalName::TaskType, taskType);
    if (OZU_FAILED(read)) {
        read = FieldResult(read);
        OZU_TRACE_FAILED_RESULT(tracer, kTaskTypeCheck, read);
        return read;
    }
    // Both must match: the on-access task in another state, or the start of another task, sets no
    // bit.
    if (taskState == types::TaskState::Started && taskType == u"OAS") {
        OasTaskStarted();
    }
    return ozu::sOk;
}

result_t StartupLoggerDisablerImpl::GetReceiverName(ozu::types::string16_t& name) {
    name = u"StartupLoggerDisabler";
    return ozu::sOk;
}

// C++ runs no destructor for an object whose constructor throws, so both failure paths call
// Teardown themselves. Without it the timer or the event bus could still call into an object that
// is gone.
StartupLoggerDisabler::StartupLoggerDisabler(ozu::IServiceLocator* locator, ozu::ITracer* tracer)
    : m_tracer(tracer), m_locator(locator) {
    result_t result = ozu::eFail;
    try {
        result = FinalConstruct();
    } catch (...) {
        Teardown();
        throw;
    }
    if (OZU_FAILED(result)) {
        Teardown();
        throw ozu::CheckResultFailedException(__FILE__, __LINE__, result);
    }
}

StartupLoggerDisabler::~StartupLoggerDisabler() {
    Teardown();
}

// m_impl needs no test here: the constructor throws unless FinalConstruct got past making it.
void StartupLoggerDisabler::ProductStarted() {
    m_impl->ProductStarted();
}

result_t StartupLoggerDisabler::FinalConstruct() {
    ozu::ITracer* tracer = m_tracer.get();
    ozu::IServiceLocator* sl = m_locator.get();
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    ozu::objptr_t<INonRemoteAppSettingsProvider> appSettingsProvider;
    result_t result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(sl, appSettingsProvider.Ref()),
                                             "Cannot get INonRemoteAppSettingsProvider interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    result =
        OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(sl, m_timer.Ref()), "Cannot get ITimer interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    m_impl = ozu::objptr_t<Impl>(
        new ozu::Object<Impl, ozu::SimpleObjectFactory>(tracer, appSettingsProvider.get()), false);
    // The runnable points at m_impl, so it has to be made after it and before the timer is set.
    m_onTimeout = ozu::MakeRunnable(&Impl::TimeoutExpired, m_impl.get());
    result = m_timer->Set(m_onTimeout.get(), m_timeout);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, kTimerCheck, result, "Cannot set timer");
        return result;
    }
    result = OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(sl, m_events.Ref()),
                                    "Cannot get IEventsSubscription interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    EventFilter filter;
    filter.AddEventType(types::EventName::TaskStateChanged, true);
    result = m_events->Subscribe(m_impl.get(), filter);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(tracer, kSubscribeCheck, result, "Cannot subscribe to events");
        // Dropped so that Teardown does not unsubscribe a receiver whose subscription failed.
        m_events.reset();
        return result;
    }
    return ozu::sOk;
}

// Works on a partly built object, because each step tests the members it needs, and does nothing
// when called again, because they are all reset. The timer and the subscription are stopped before
// m_impl is released, as either may call into it until then.
void StartupLoggerDisabler::Teardown() noexcept {
    if (m_timer && m_onTimeout) {
        (void)m_timer->Cancel(m_onTimeout.get());
    }
    m_timer.reset();
    if (m_events && m_impl) {
        (void)m_events->Unsubscribe(m_impl.get());
    }
    m_events.reset();
    m_impl.reset();
    m_onTimeout.reset();
}

}  // namespace qel
