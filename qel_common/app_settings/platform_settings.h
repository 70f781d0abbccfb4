#pragma once

// The platform components that keep the network and the container settings: the traffic interceptor's
// configuration and the container settings holder, one interface each over the same three operations.
// Set changes the settings in use; Flush writes them to the component's storage, so that they survive
// a restart. Any thread may call them.

#include "ozu/rtl/object.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/net_settings.h"

namespace qel {

template <class Record, ozu::iid_t Id>
class ISettingsKeeper : public ozu::IObject {
public:
    OZU_DECLARE_IID(Id);
    using RecordType = Record;

    virtual result_t Get(Record& settings) = 0;
    virtual result_t Set(const Record& settings) = 0;
    virtual result_t Flush() = 0;

protected:
    ~ISettingsKeeper() = default;
};

using ITrafficInterceptorConfig = ISettingsKeeper<settings::NetSettings, 0x5E2A7C11>;
using IContainerSettingsHolder = ISettingsKeeper<settings::ContainerSettings, 0x5E2A7C12>;

}  // namespace qel
