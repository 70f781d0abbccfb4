#pragma once
// qel::WatchdogTimerObject: the service's end of its link with the watchdog server, the process that
// starts the service and kills and restarts it when it stops answering. Init registers a watchdog
// client with the server and arms a periodic platform timer; each tick keeps the activity scope
// entered and answers the server's pings, or, once the service has been handed to init because the
// server has gone, ends the service with SIGUSR2. AppStartedSuccessfully tells the server that the
// start-up is over; Deinit shuts the link down.
//
// Init, AppStartedSuccessfully and Deinit come from the product controller's thread, Run from the
// timer's. The client takes one call at a time, so every call into it goes through one lock, and the
// activity numbers are taken under that lock, so that they reach the server in their order.
// REQUIRES: Deinit before the last release (the armed timer holds a reference).

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "component/watchdog/source/common/watchdog_client.h"
#include "ozu/object/object.h"
#include "ozu/system/timer.h"
#include "product_bl/watchdog/timed_scope.h"
#include "qel_common/loader/startup_data.h"

namespace qel {

class WatchdogTimerObject : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                            public ozu::object::Ifaces<ozu::IRunnable>,
                            private ozu::NonCopyable {
public:
    using ClientFactoryEntry = result_t (*)(ozu::IServiceLocator* locator, std::uint32_t classId,
                                            ozu::IObjectFactory** factory);

    // Where the object finds the client's module entry and its parent process; tests give their own.
    struct Surroundings {
        ClientFactoryEntry clientFactoryEntry = &watchdog::GetWatchdogObjectFactory;
        pid_t (*parentProcessId)() = &::getppid;
    };

    // The shortest period of the ping tick, and the activity scope's limit while the link is on.
    static constexpr std::int32_t kShortestPingIntervalMs = 1000;
    static constexpr std::chrono::milliseconds kActivityLimit{60000};

    // Takes the locator's allocator and tracer; either missing throws ozu::GetInterfaceException.
    explicit WatchdogTimerObject(ozu::IServiceLocator* locator);
    WatchdogTimerObject(ozu::IServiceLocator* locator, Surroundings surroundings);
    ~WatchdogTimerObject();

    // Registers with the server and arms the tick, unless the start-up data turns the watchdog off.
    // Each failing step throws ozu::CheckResultFailedException with its text; a client registered by
    // then stays held until Deinit or the destructor.
    void Init(const loader::StartupData& data);
    // Tells the server once that the start-up succeeded; nothing without a client. A failed report
    // throws ozu::CheckResultFailedException.
    void AppStartedSuccessfully();
    // The ping tick. Throws nothing.
    void Run(void* context) override;
    // Stops the activity scope, cancels the tick and releases the client, announcing the end to the
    // server first when shutdownClient. A second call finds nothing to release.
    void Deinit(bool shutdownClient);

private:
    // REQUIRES: m_clientMutex held.
    std::uint32_t NextActivityNumber() { return m_activityCounter.fetch_add(1); }

    const Surroundings m_surroundings;
    TimedScope m_activityScope;
    std::mutex m_clientMutex;  // guards m_client and every call into it
    ozu::objptr_t<watchdog::IWatchdogClient> m_client;
    ozu::objptr_t<ozu::ITimer> m_timer;  // set and cleared on the controller's thread only
    std::atomic<std::uint32_t> m_activityCounter{0};
};

}  // namespace qel
