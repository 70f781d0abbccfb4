#pragma once
// The platform's control groups: moves a thread into the control group of a task, and back into the
// group above it, by writing the thread's id to the group's cgroup.threads. A group is a path below
// /sys/fs/cgroup (or absolute). Any thread may call it.

#include <sys/types.h>

#include <string>

#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "qel_common/cgroups/cgroups_controller.h"

namespace platform {

class CgroupsController : public ozu::object::Ifaces<ICgroupsController> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit CgroupsController(std::string root = "/sys/fs/cgroup") : m_root(std::move(root)) {}

    result_t AddToCgroup(const ozu::types::string8_t& cgroup, pid_t tid) override;
    result_t RemoveFromCgroup(const ozu::types::string8_t& cgroup, pid_t tid) override;

private:
    result_t WriteThread(const std::string& group, pid_t tid) const;
    std::string GroupPath(const ozu::types::string8_t& cgroup) const;

    const std::string m_root;
};

}  // namespace platform
