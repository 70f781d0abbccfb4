#pragma once

// Three settings that platform components keep for the service's companions: the proxy through which
// the cloud network is reached, the private-cloud mode, and the ports of the administration network
// agent. Found through the service locator; implementations accept calls from any thread and report
// failures through result codes only. Nothing in the service calls them: they are served to the other
// clients of the control socket.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "qel_common/settings/pmx_ixa_settings.h"

namespace qel {

// One port on which the administration network agent listens.
struct TelvoPort {
    enum class Protocol : std::uint8_t { Tcp = 0, Udp = 1 };

    std::uint16_t number = 0;
    Protocol protocol = Protocol::Tcp;
};

class IIxaProxySettings : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xFB98F16F);

    // 0; eInvalidArgument, with the settings kept as they were, for a proxy address that is not a
    // proxy URL with a host and a port.
    virtual result_t SetProxySettings(const settings::PmxIxaSettings& settings) = 0;
    virtual result_t GetProxySettings(settings::PmxIxaSettings& settings) const = 0;
    // Back to no proxy.
    virtual result_t SetToDefault() = 0;

protected:
    ~IIxaProxySettings() = default;
};

class IPCloudModeControl : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x0D008884);

    // Whether the cloud network is reached as the private cloud of the organisation.
    virtual result_t SetPCloudMode(bool enabled) = 0;

protected:
    ~IPCloudModeControl() = default;
};

class ITelvoPorts : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xBF14B71F);

    // Replaces the list, which may be empty; eInvalidArgument, with the list kept as it was, for a port
    // 0, an unknown protocol or a port named twice.
    virtual result_t SetTelvoPorts(const ozu::types::vector_t<TelvoPort>& ports) = 0;

protected:
    ~ITelvoPorts() = default;
};

}  // namespace qel
