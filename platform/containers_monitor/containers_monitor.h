#pragma once
// The containers monitor of these machines, where no container engine runs: it knows no container, so
// every look-up and every reaction to a container answers 0x8000004C. Stateless; any thread.

#include "ozu/object/object.h"
#include "qel_common/container_tools/containers_monitor.h"

namespace platform {

class ContainersMonitor : public ozu::object::Ifaces<containers::IContainersMonitor> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t GetRegisteredContainer(const ozu::types::string8_t& root,
                                    qel::tools::ContainerObjectId& container) override;
    result_t GetContainerIdByNamespace(ino_t nsid, qel::tools::ContainerObjectId& container) override;
    result_t PerformContainerAction(const qel::core::TaskInfo& task, qel::types::EventName::Type event,
                                    const qel::tools::ContainerObjectId& container) override;
};

result_t CreateContainersMonitor(containers::IContainersMonitor** out);

}  // namespace platform
