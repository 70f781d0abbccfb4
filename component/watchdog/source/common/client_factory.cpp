/*
 * Turns stored connection settings into registered watchdog clients. The CreateClient overloads
 * fill a Registration and pass it to Create, which builds one client and calls its Init with a new
 * connection for each attempt until one succeeds or the attempts run out. An address has to be set
 * before the first creation; attempts and interval have defaults.
 */
#include "component/watchdog/source/common/client_factory.h"

#include <exception>
#include <memory>

#include "component/watchdog/source/common/connection.h"
#include "component/watchdog/source/common/system.h"
#include "ozu/object/factory.h"

namespace watchdog {

// An empty address is refused and the one set earlier stays in place.
result_t WatchdogClientFactory::SetAddress(const ozu::types::string8_t& address) {
    if (address.empty()) {
        return ozu::eInvalidArgument;
    }
    m_address = address;
    return ozu::sOk;
}

// Zero is accepted: the loop in Create then never runs, and each creation fails with eMediaError.
result_t WatchdogClientFactory::SetConnectAttempts(std::uint32_t attempts) {
    m_connectAttempts = attempts;
    return ozu::sOk;
}

result_t WatchdogClientFactory::SetConnectInterval(std::uint32_t milliseconds) {
    m_connectIntervalMs = milliseconds;
    return ozu::sOk;
}

result_t WatchdogClientFactory::CreateClient(std::uint32_t parentId, std::uint32_t mark,
                                             std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                                             std::uint32_t shutdownTimeout, bool isHeadshotNeeded,
                                             IWatchdogClient** client) {
    // The values are matched to Registration's fields by position. The 0 is startupTimeout, which
    // sits before isHeadshotNeeded in the struct, so reordering those fields would change what is
    // sent.
    return Create({parentId, mark, pongTimeout, activityTimeout, shutdownTimeout, 0, isHeadshotNeeded},
                  client);
}

result_t WatchdogClientFactory::CreateClient(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                                             std::uint32_t shutdownTimeout, IWatchdogClient** client) {
    // No parent, mark 0 and the headshot flag on, the same values that Registration has by
    // default.
    return Create({kNoId, 0, pongTimeout, activityTimeout, shutdownTimeout, 0, true}, client);
}

result_t WatchdogClientFactory::CreateClient(std::uint32_t pongTimeout, std::uint32_t activityTimeout,
                                             std::uint32_t shutdownTimeout, std::uint32_t startupTimeout,
                                             IWatchdogClient** client) {
    return Create({kNoId, 0, pongTimeout, activityTimeout, shutdownTimeout, startupTimeout, true}, client);
}

// Nulls the output before anything can fail, so the caller gets either a registered client or a
// null pointer.
result_t WatchdogClientFactory::Create(const Registration& registration, IWatchdogClient** client) {
    if (client == nullptr) {
        return ozu::eInvalidArgument;
    }
    *client = nullptr;
    if (m_address.empty()) {
        Trace(ozu::eTraceError, "Watchdog address is not set");
        return ozu::eMediaError;
    }
    // Allocation and construction may throw; the handler turns that into a result code, so no
    // exception leaves through the interface.
    try {
        const ISystemPtr system = std::make_shared<System>();
        const ozu::objptr_t<ClientObject> created(
            ClientObject::Create(GetTracer(), system, std::string(m_address.data(), m_address.size())),
            false);
        // One client serves all attempts, since a failed Init leaves it unregistered. The
        // connection has to be new each time: a failed one may still hold its socket, and Connect
        // refuses an object that is already open.
        for (std::uint32_t attempt = 0; attempt < m_connectAttempts; ++attempt) {
            const auto connection = std::make_shared<Connection>(GetTracer(), system, -1);
            if (created->Init(registration, connection) == ozu::sOk) {
                *client = ozu::objptr_t<IWatchdogClient>(created).Detach();
                Trace(ozu::eTraceInfo, "Watchdog client created");
                return ozu::sOk;
            }
            Trace(ozu::eTraceWarning, "Not connected to server. Let's sleep and retry");
            // Follows each failed attempt, the last one included. With the defaults, two failures
            // add 2 x 500 = 1000 ms to the time spent in Init.
            system->Sleep(std::chrono::milliseconds(m_connectIntervalMs));
        }
        Trace(ozu::eTraceError, "Cannot connect to server: failed to many times.");
        return ozu::eMediaError;
    } catch (...) {
        return ozu::ManageException(GetTracer(), "Cannot create watchdog client: ");
    }
}

// The single ClassEntry ties kWatchdogClientFactoryClassId to WatchdogClientFactory, the one class
// offered here.
result_t GetWatchdogObjectFactory(ozu::IServiceLocator* locator, std::uint32_t classId,
                                  ozu::IObjectFactory** factory) {
    return ozu::GetObjectFactory<
        ozu::object::ClassEntry<kWatchdogClientFactoryClassId, WatchdogClientFactory>>(locator, classId,
                                                                                       factory);
}

}  // namespace watchdog
