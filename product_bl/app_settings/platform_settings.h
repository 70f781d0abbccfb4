#pragma once

// The platform components that keep the network and the container settings: the traffic interceptor's
// configuration and the container settings holder. Set changes the settings in use; Flush writes them
// to the component's storage, so that they survive a restart. Any thread may call them.

#include "ozu/rtl/object.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/net_settings.h"

namespace qel {

class ITrafficInterceptorConfig : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5E2A7C11);

    virtual result_t GetNetSettings(settings::NetSettings& settings) = 0;
    virtual result_t SetNetSettings(const settings::NetSettings& settings) = 0;
    virtual result_t Flush() = 0;

protected:
    ~ITrafficInterceptorConfig() = default;
};

class IContainerSettingsHolder : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5E2A7C12);

    virtual result_t GetContainerSettings(settings::ContainerSettings& settings) = 0;
    virtual result_t SetContainerSettings(const settings::ContainerSettings& settings) = 0;
    virtual result_t Flush() = 0;

protected:
    ~IContainerSettingsHolder() = default;
};

}  // namespace qel
