#pragma once

// The platform's monitor of the containers and images on the machine: which container a scanned root
// or a mount namespace belongs to, and the reaction to a threat found in one (such as stopping the
// container), which the monitor decides. Any thread may call it.

#include <sys/types.h>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/container_tools/container_tools.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/task_info.h"

namespace containers {

class IContainersMonitor : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x48556324);

    // The container whose file system a container-scan task mounted at root.
    virtual result_t GetRegisteredContainer(const ozu::types::string8_t& root,
                                            qel::tools::ContainerObjectId& container) = 0;
    // The container that owns the mount namespace nsid.
    virtual result_t GetContainerIdByNamespace(ino_t nsid, qel::tools::ContainerObjectId& container) = 0;
    // Applies the monitor's reaction to an event of the given type about the container, met by the task.
    virtual result_t PerformContainerAction(const qel::core::TaskInfo& task,
                                            qel::types::EventName::Type event,
                                            const qel::tools::ContainerObjectId& container) = 0;

protected:
    ~IContainersMonitor() = default;
};

}  // namespace containers
