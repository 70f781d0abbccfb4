#pragma once
// The factory of one-off container and image scans. No container engine runs on this platform, so it
// makes no task: every request is refused with eRefusedByPlatform, and the task pointer is left as
// passed. Any thread may call it.

#include "ozu/object/object.h"
#include "qel_common/task_manager/scan_tasks.h"

namespace platform::scanner {

class ContainerScanFactory : public ozu::object::Ifaces<qel::IQelScanContainerFactory> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t CreateScanContainerTask(const ozu::types::string8_t& container, qel::IQelTask** task,
                                     const ozu::optional_t<qel::UserCred>& cred) override;
};

}  // namespace platform::scanner
