#pragma once

// The task manager's interface on the control channel, and the task record it carries.

#include <tuple>

#include "qel_common/task_manager/task_manager.h"
#include "qel_common/types/task_info.h"
#include "remote/remote_interfaces/common_types.h"
#include "remote/transport_interfaces/remote_declaration.h"

template <>
struct ozu::remoting::WireFields<qel::core::TaskInfo> {
    using T = qel::core::TaskInfo;
    static constexpr auto kFields =
        std::tuple{&T::taskId,    &T::runtimeTaskId, &T::taskName,          &T::taskType,
                   &T::displayName, &T::settings,    &T::taskState,         &T::user,
                   &T::initiator, &T::containerScanFlag, &T::ownerTaskId, &T::cgroup};
};

template <>
struct ozu::remoting::RemoteInterface<qel::IQelTaskManager> {
    using Methods = MethodList<&qel::IQelTaskManager::GetTaskList, &qel::IQelTaskManager::GetTaskInfo>;
};
