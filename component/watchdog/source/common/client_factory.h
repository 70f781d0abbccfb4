#pragma once
// watchdog::WatchdogClientFactory: the framework component that connects to the watchdog server and
// hands out registered clients (watchdog_client.h). It holds settings only; each creation builds an
// independent client over a new watchdog::System. Made through GetWatchdogObjectFactory; set it up
// from one thread, then any thread may create clients.

#include <cstdint>

#include "component/watchdog/source/common/client.h"
#include "component/watchdog/source/common/watchdog_client.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"

namespace watchdog {

class WatchdogClientFactory : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                              public ozu::object::Ifaces<IWatchdogClientFactory> {
public:
    // Takes the locator's allocator and tracer; either missing throws ozu::GetInterfaceException.
    explicit WatchdogClientFactory(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    result_t SetAddress(const ozu::types::string8_t& address) override;
    result_t SetConnectAttempts(std::uint32_t attempts) override;
    result_t SetConnectInterval(std::uint32_t milliseconds) override;
    result_t CreateClient(std::uint32_t parentId, std::uint32_t mark, std::uint32_t pongTimeout,
                          std::uint32_t activityTimeout, std::uint32_t shutdownTimeout, bool isHeadshotNeeded,
                          IWatchdogClient** client) override;
    result_t CreateClient(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                          std::uint32_t shutdownTimeout, IWatchdogClient** client) override;
    result_t CreateClient(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                          std::uint32_t shutdownTimeout, std::uint32_t startupTimeout,
                          IWatchdogClient** client) override;

private:
    result_t Create(const Registration& registration, IWatchdogClient** client);
    template <class... Parts>
    void Trace(std::int32_t level, const Parts&... parts) {
        TraceLine(GetTracer(), level, "wdclient factory: ", parts...);
    }

    ozu::types::string8_t m_address;
    std::uint32_t m_connectAttempts = 2;
    std::int64_t m_connectIntervalMs = 500;
};

}  // namespace watchdog
