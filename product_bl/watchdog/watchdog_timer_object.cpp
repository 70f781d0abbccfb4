/*
 * Connects the service to its watchdog server and pings it from a timer. Init stores the client
 * before it arms the timer, so the first tick already finds one to ping; Deinit ends the ticks
 * before it lets the client go. In between, Run and AppStartedSuccessfully, on different threads,
 * share the client and the activity counter under m_clientMutex. Failed steps of Init and
 * AppStartedSuccessfully leave as exceptions, while Run catches its own.
 */
#include "product_bl/watchdog/watchdog_timer_object.h"

#include <signal.h>

#include <algorithm>

#include "ozu/exceptions/manage_exception.h"

namespace qel {
namespace {

// With kActivityLimit at 60000 ms, a hang is traced roughly 60 to 65 seconds after the last entry,
// because the watching thread looks only once in 5 seconds.
constexpr std::chrono::milliseconds kActivityPeriod{5000};

}  // namespace

WatchdogTimerObject::WatchdogTimerObject(ozu::IServiceLocator* locator)
    : WatchdogTimerObject(locator, Surroundings{}) {}

// The scope starts without a limit, so it traces no expiry until Init sets one, and none at all
// when the watchdog is disabled.
WatchdogTimerObject::WatchdogTimerObject(ozu::IServiceLocator* locator, Surroundings surroundings)
    : ObjectRootEx(locator),
      m_surroundings(surroundings),
      m_activityScope(GetTracer(), "ACTIVITY", kActivityPeriod, std::nullopt) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

WatchdogTimerObject::~WatchdogTimerObject() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

void WatchdogTimerObject::Init(const loader::StartupData& data) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__ << " ...");
    if (!data.watchdog) {
        OZU_TRACE(GetTracer(), ozu::eTraceInfo, "Watchdog disabled, nothing to do");
        return;
    }

    OZU_TRACE(GetTracer(), ozu::eTraceInfo, "Creating Watchdog client ...");
    {
        ozu::objptr_t<ozu::IObjectFactory> objectFactory;
        OZU_CHECK_RESULT(
            m_surroundings.clientFactoryEntry(GetServiceLocator(), watchdog::kWatchdogClientFactoryClassId,
                                              objectFactory.Ref()),
            "Can't get IWatchdogClientFactory's object factory");
        ozu::objptr_t<watchdog::IWatchdogClientFactory> factory;
        OZU_CHECK_RESULT(
            objectFactory->CreateInstance(GetServiceLocator(), ozu::IidOf<watchdog::IWatchdogClientFactory>(),
                                          reinterpret_cast<void**>(factory.Ref())),
            "Can't create IWatchdogClientFactory");
        OZU_CHECK_RESULT(factory->SetAddress(data.watchdogSocketPath), "Can't set Watchdog address");
        ozu::objptr_t<watchdog::IWatchdogClient> client;
        // Every timeout is left to the server.
        OZU_CHECK_RESULT(
            factory->CreateClient(watchdog::kDefaultTimeout, watchdog::kDefaultTimeout,
                                  watchdog::kDefaultTimeout, watchdog::kDefaultTimeout, client.Ref()),
            "Can't create Watchdog client");
        // Stored last, so that a failed step above leaves m_client as it was.
        std::lock_guard lock(m_clientMutex);
        m_client = std::move(client);
    }
    OZU_TRACE(GetTracer(), ozu::eTraceInfo, "Watchdog client created");

    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Setting watchdog client timer ...");
    OZU_CHECK_RESULT(ozu::GetInterface(GetServiceLocator(), m_timer.Ref()), "Cannot acquire timer interface");
    // The interval is read as signed, so that zero and negative values get the shortest period too.
    const std::int32_t period =
        std::max(static_cast<std::int32_t>(data.pingInterval), kShortestPingIntervalMs);
    // For example, 250 becomes 1000 and 30000 stays as it is; the result is at least 1000, so the
    // cast back to unsigned cannot change it.
    OZU_CHECK_RESULT(m_timer->SetPeriodic(this, static_cast<std::uint32_t>(period)), "Cannot start a timer!");
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Watchdog client timer has set");

    m_activityScope.Enter(kActivityLimit);
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__ << " OK");
}

void WatchdogTimerObject::AppStartedSuccessfully() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    std::lock_guard lock(m_clientMutex);
    if (!m_client) {
        return;
    }
    // Pings and this report draw on one counter that starts at 0: after three pings (0, 1, 2) the
    // report carries 3 and the next ping 4.
    OZU_CHECK_RESULT(m_client->StartedSuccessfully(NextActivityNumber()),
                     "Cannot report about successful start to watchdog");
}

void WatchdogTimerObject::Run(void*) {
    try {
        OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
        m_activityScope.Enter();
        // The server that started the service is its parent; init adopts the service once it has gone.
        if (m_surroundings.parentProcessId() == 1) {
            OZU_TRACE(GetTracer(), ozu::eTraceInfo,
                      "Looks like the watchdog is dead: killing myself by signal " << SIGUSR2);
            ::raise(SIGUSR2);
            // Reached only when the signal does not end the process, as with a handler that
            // returns; the tick then sends no ping, and the next one raises again.
            return;
        }
        std::lock_guard lock(m_clientMutex);
        if (m_client) {
            (void)m_client->ProcessPing(NextActivityNumber());
        }
    } catch (...) {
        (void)ozu::ManageException(GetTracer(), nullptr);
    }
}

void WatchdogTimerObject::Deinit(bool shutdownClient) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Stopped first, so that a slow Cancel or Shutdown is not traced as an expiry.
    m_activityScope.Stop();
    // No tick runs once Cancel has returned, so the client below is ours alone.
    if (m_timer) {
        (void)m_timer->Cancel(this);
        m_timer.reset();
    }
    // Taken only after Cancel: a running tick may be waiting for this lock, and holding it while
    // Cancel waits for that tick would block both for good.
    std::lock_guard lock(m_clientMutex);
    if (m_client) {
        if (shutdownClient) {
            (void)m_client->Shutdown(watchdog::kDefaultTimeout);
        }
        m_client.reset();
    }
}

}  // namespace qel
