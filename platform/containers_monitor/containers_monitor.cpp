/*
 * Answers each container query with eNotFound without reading its arguments, and creates the
 * object that does so.
 */
#include "platform/containers_monitor/containers_monitor.h"

namespace platform {

// The container argument is left as the caller passed it, so check the result before using it.
result_t ContainersMonitor::GetRegisteredContainer(const ozu::types::string8_t&,
                                                   qel::tools::ContainerObjectId&) {
    return ozu::eNotFound;
}

result_t ContainersMonitor::GetContainerIdByNamespace(ino_t, qel::tools::ContainerObjectId&) {
    return ozu::eNotFound;
}

result_t ContainersMonitor::PerformContainerAction(const qel::core::TaskInfo&, qel::types::EventName::Type,
                                                   const qel::tools::ContainerObjectId&) {
    return ozu::eNotFound;
}

result_t CreateContainersMonitor(containers::IContainersMonitor** out) {
    return ozu::CreateInstanceAs<ContainersMonitor>(nullptr, out);
}

}  // namespace platform
