#pragma once
// The task whose identity the events of a run carry. Any thread; the provider is called once.

#include "qel_common/task_manager/task_manager.h"
#include "qel_common/types/task_info.h"

namespace qel {

// A container scan that another task asked for reports as that task: info takes the owner's id, names,
// type and control group when the provider knows the owner, and stays as it is otherwise.
inline void TakeReportingTask(ITaskInfoProvider& provider, core::TaskInfo& info) {
    if (!info.ownerTaskId) {
        return;
    }
    core::TaskInfo owner;
    if (OZU_SUCCEEDED(provider.GetOwnerTaskInfo(*info.ownerTaskId, owner))) {
        info.taskId = owner.taskId;
        info.taskName = owner.taskName;
        info.taskType = owner.taskType;
        info.displayName = owner.displayName;
        info.cgroup = owner.cgroup;
    }
}

}  // namespace qel
