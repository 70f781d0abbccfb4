/*
 * Builds the proxy for qel::ITaskSynchronizer from a table in which all rows, reads included,
 * demand the Admin role.
 */
#pragma once

// qel::remote::TaskSynchronizerProxy: the central administration server's task operations, for
// administrators only. Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"

namespace qel::remote {

// No signature here takes a credential, unlike many in the task manager's table, so the arguments
// do not tell the handler who asked. A plain user or auditor is refused even GetTaskListPMX,
// although GetTaskList accepts either role.
inline constexpr ProxyMethod kTaskSynchronizerProxyMethods[] = {
    {"GetTaskListPMX(ozu::types::vector_t<qel::core::TaskInfo>&)", Access::Admin},
    {"GetTaskInfoPMX(const string16_t&, qel::core::TaskInfo&)", Access::Admin},
    {"CreateTaskPMX(qel::core::TaskInfo&)", Access::Admin},
    {"DeleteTaskPMX(const string16_t&)", Access::Admin},
    {"SetSchedulePMX(const string16_t&, const qel::settings::TaskSchedule&)", Access::Admin},
    {"GetSchedulePMX(const string16_t&, qel::settings::TaskSchedule&) const", Access::Admin},
    {"SetSettingsPMX(const string16_t&, const any_struct_t&)", Access::Admin},
    {"StartTaskPMX(const string16_t&)", Access::Admin},
    {"StopTaskPMX(const string16_t&)", Access::Admin},
    {"RenameTaskPMX(const string16_t&, const string16_t&)", Access::Admin},
    {"PauseTaskPMX(const string16_t&)", Access::Admin},
    {"ResumeTaskPMX(const string16_t&)", Access::Admin},
    {"GetTaskCompletionPMX(const string16_t&, uint32_t&)", Access::Admin},
};

// The table has to be defined before this line, which joins it to the interface and its method
// list.
QEL_REMOTE_PROXY(TaskSynchronizerProxy, qel::ITaskSynchronizer, kTaskSynchronizerProxyMethods,
                 QEL_TASK_SYNCHRONIZER_METHODS);

}  // namespace qel::remote
