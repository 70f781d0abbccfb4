#include "platform/containers_monitor/containers_monitor.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// No container engine runs on these machines: the monitor knows no container and acts on none.
TEST(ContainersMonitor, KnowsNoContainer) {
    ozu::objptr_t<containers::IContainersMonitor> monitor;
    ASSERT_EQ(CreateContainersMonitor(monitor.Ref()), ozu::sOk);
    qel::tools::ContainerObjectId container;
    EXPECT_EQ(monitor->GetRegisteredContainer(ozu::types::string8_t("/mnt/c1/"), container), ozu::eNotFound);
    EXPECT_EQ(monitor->GetContainerIdByNamespace(4026531840, container), ozu::eNotFound);
    EXPECT_EQ(monitor->PerformContainerAction(qel::core::TaskInfo{}, qel::types::EventName::ThreatDetected,
                                              container),
              ozu::eNotFound);
}

}  // namespace
}  // namespace platform
