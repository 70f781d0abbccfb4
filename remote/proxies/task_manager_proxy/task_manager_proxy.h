/*
 * Sets out who may make which call on qel::IQelTaskManager and builds the proxy class from that
 * table. A row pairs a method's signature with the role requirement its caller has to meet; the
 * row made with Refused names no role. A requirement is a set of roles, not a rank: Admin belongs
 * to all four sets, while User and Auditor do not include one another. Many signatures carry an
 * optional credential, and there the connection's own credential goes on in place of the one the
 * remote caller sent.
 */
#pragma once

// qel::remote::TaskManagerProxy: the task manager as a control connection may use it. Anyone with a
// role lists tasks and reads their information and statistics; users start, stop, pause, resume and
// delete tasks; auditors read settings and schedules; everything else is for administrators, and the
// unvalidated SetSettings for nobody. Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/task_manager/task_manager.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"

namespace qel::remote {

// An auditor with no other role passes for GetSchedule (Admin or Auditor) but gets eAccessDenied
// for StartTask (Admin or User); for a plain user it is the reverse. Widening a row therefore
// means choosing the right set, not the next higher level. The signatures are plain text with
// parameter types and const, so a row has to be changed together with the method it describes.
inline constexpr ProxyMethod kTaskManagerProxyMethods[] = {
    {"GetTaskList(ozu::types::vector_t<qel::core::TaskInfo>&, const ozu::optional_t<qel::UserCred>&)",
     Access::AuditorOrUser},
    {"GetTaskInfo(const string16_t&, qel::core::TaskInfo&, const ozu::optional_t<qel::UserCred>&)",
     Access::AuditorOrUser},
    {"GetSettings(const TaskName&, ozu::any_struct_t&) const", Access::Auditor},
    // Task settings change over the control channel only validated (SetSettings2, SetSettings3).
    Refused("SetSettings(const TaskName&, const any_struct_t&, const ozu::optional_t<qel::UserCred>&)"),
    {"SetDefaultSettings(const TaskName&, const ozu::optional_t<qel::UserCred>&)", Access::Admin},
    {"SetSettings2(const TaskName&, qel::settings::SettingsChangeList, qel::SettingsValidationResult&, "
     "const ozu::optional_t<qel::UserCred>&)",
     Access::Admin},
    {"SetSettings3(const TaskName&, const any_struct_t&, qel::SettingsValidationResult&, "
     "const ozu::optional_t<qel::UserCred>&)",
     Access::Admin},
    {"ExportSettings(ozu::any_struct_t&)", Access::Admin},
    {"GetSchedule(const TaskName&, qel::settings::TaskSchedule&) const", Access::Auditor},
    {"SetSchedule(const TaskName&, const qel::settings::SettingsChangeList&, qel::ValidationMessages&, "
     "const ozu::optional_t<qel::UserCred>&)",
     Access::Admin},
    {"StartTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", Access::User},
    {"StopTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", Access::User},
    {"CreateTask(qel::core::TaskInfo&, qel::SettingsValidationResult&, const "
     "ozu::optional_t<qel::UserCred>&)",
     Access::Admin},
    {"DeleteTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", Access::User},
    {"CreateTaskWithSchedule(qel::core::TaskInfo&, const qel::settings::TaskSchedule&)", Access::Admin},
    {"SetTaskSchedule(const string16_t&, const qel::settings::TaskSchedule&)", Access::Admin},
    {"PauseTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", Access::User},
    {"ResumeTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", Access::User},
    {"GetTaskType(const TaskName&, app_core::task_manager::TaskType&) const", Access::Admin},
    {"GetStatistic(const TaskName&, ozu::any_struct_t&, const ozu::optional_t<qel::UserCred>&) const",
     Access::AuditorOrUser},
    {"GetStatistics(ozu::types::vector_t<ozu::anydescrptr_holder_t<void> >&, "
     "const ozu::optional_t<qel::UserCred>&) const",
     Access::AuditorOrUser},
    {"GetOdsStatistics(qel::ScanStatistic&) const", Access::AuditorOrUser},
    {"DeleteStatistic(const qel::TaskStatistic&)", Access::AuditorOrUser},
    {"SetProtectionLevel(const qel::ProtectionLevel&)", Access::Admin},
    {"GetProtectionLevel(qel::ProtectionLevel&) const", Access::Admin},
    {"CheckTaskProtectionLevel(const TaskType&) const", Access::Admin},
    {"AdjustFunctionalLevel(const FunctionalLevel&)", Access::Admin},
    {"GetFunctionalLevel(qel::settings::FunctionalLevel&) const", Access::Admin},
    {"CheckTaskFunctionalLevel(const TaskType&) const", Access::Auditor},
};

// Uses the table by name, so the table has to stand above this line. No Forwarding specialization
// precedes it, unlike in the settings handlers' proxies: no task manager method gets its own
// rewriting of arguments here.
QEL_REMOTE_PROXY(TaskManagerProxy, qel::IQelTaskManager, kTaskManagerProxyMethods, QEL_TASK_MANAGER_METHODS);

}  // namespace qel::remote
