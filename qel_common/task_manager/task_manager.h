#pragma once

// The task manager's interfaces as the product calls them. The task manager is a component of the
// platform found through the service locator; its implementations must accept calls from any thread.

#include <cstdint>
#include <ctime>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "qel_common/task_manager/task_manager_types.h"
#include "qel_common/types/task_info.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// Tasks by name. Calls made inside the service pass no credential; the remote proxy passes the
// connection's own, which decides what the caller may see and whom the task manager records as the
// initiator. Asked for ITaskInfoProvider, it gives that interface. Result codes besides the
// framework's are in task_manager_results.h.
class IQelTaskManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x887632C7);

    // Every task the credential may see.
    virtual result_t GetTaskList(ozu::types::vector_t<core::TaskInfo>& tasks,
                                 const ozu::optional_t<UserCred>& cred) = 0;
    // sOk with info filled for a known task name; a failure for an unknown one.
    virtual result_t GetTaskInfo(const ozu::types::string16_t& taskName, core::TaskInfo& info,
                                 const ozu::optional_t<UserCred>& cred) = 0;

    // The task's settings structure.
    virtual result_t GetSettings(const TaskName& task, ozu::any_struct_t& settings) const = 0;
    // Replaces the task's settings with a whole structure of its type, unvalidated.
    virtual result_t SetSettings(const TaskName& task, const ozu::any_struct_t& settings,
                                 const ozu::optional_t<UserCred>& cred) = 0;
    virtual result_t SetDefaultSettings(const TaskName& task, const ozu::optional_t<UserCred>& cred) = 0;
    // Validates the change list against the task's settings and applies it; validation fills
    // validation, whatever the result.
    virtual result_t SetSettings2(const TaskName& task, settings::SettingsChangeList changes,
                                  SettingsValidationResult& validation,
                                  const ozu::optional_t<UserCred>& cred) = 0;
    // As SetSettings, with the settings validated first.
    virtual result_t SetSettings3(const TaskName& task, const ozu::any_struct_t& settings,
                                  SettingsValidationResult& validation,
                                  const ozu::optional_t<UserCred>& cred) = 0;
    // Every task's settings in one record.
    virtual result_t ExportSettings(ozu::any_struct_t& settings) = 0;

    // The task's schedule; a failure for a task that has none.
    virtual result_t GetSchedule(const TaskName& task, settings::TaskSchedule& schedule) const = 0;
    // Applies a change list to the task's schedule; the reasons of a refusal go to messages.
    virtual result_t SetSchedule(const TaskName& task, const settings::SettingsChangeList& changes,
                                 ValidationMessages& messages, const ozu::optional_t<UserCred>& cred) = 0;

    // Each of these returns once the change of state is under way; the task's TaskStateChanged events
    // follow.
    virtual result_t StartTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>& cred) = 0;
    virtual result_t StopTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>& cred) = 0;

    // A task from info (taskId 0 on the way in); info.taskId receives the new task's id, or that of the
    // existing task of the same name.
    virtual result_t CreateTask(core::TaskInfo& info, SettingsValidationResult& validation,
                                const ozu::optional_t<UserCred>& cred) = 0;
    // sFalse for a built-in task, which is kept.
    virtual result_t DeleteTask(const ozu::types::string16_t& task,
                                const ozu::optional_t<UserCred>& cred) = 0;
    virtual result_t CreateTaskWithSchedule(core::TaskInfo& info, const settings::TaskSchedule& schedule) = 0;
    virtual result_t SetTaskSchedule(const ozu::types::string16_t& task,
                                     const settings::TaskSchedule& schedule) = 0;

    virtual result_t PauseTask(const ozu::types::string16_t& task, const ozu::optional_t<UserCred>& cred) = 0;
    virtual result_t ResumeTask(const ozu::types::string16_t& task,
                                const ozu::optional_t<UserCred>& cred) = 0;

    virtual result_t GetTaskType(const TaskName& task, app_core::task_manager::TaskType& type) const = 0;

    // The statistics of the task's last run.
    virtual result_t GetStatistic(const TaskName& task, ozu::any_struct_t& statistic,
                                  const ozu::optional_t<UserCred>& cred) const = 0;
    // The statistics of every task the credential may see.
    virtual result_t GetStatistics(ozu::types::vector_t<ozu::anydescrptr_holder_t<void>>& statistics,
                                   const ozu::optional_t<UserCred>& cred) const = 0;
    virtual result_t GetOdsStatistics(ScanStatistic& statistic) const = 0;
    virtual result_t DeleteStatistic(const TaskStatistic& statistic) = 0;

    virtual result_t SetProtectionLevel(const ProtectionLevel& level) = 0;
    virtual result_t GetProtectionLevel(ProtectionLevel& level) const = 0;
    // sOk when a task of the type may run at the current protection level.
    virtual result_t CheckTaskProtectionLevel(const TaskType& type) const = 0;
    virtual result_t AdjustFunctionalLevel(const FunctionalLevel& level) = 0;
    virtual result_t GetFunctionalLevel(settings::FunctionalLevel& level) const = 0;
    // sOk when the type is offered at the current functional level.
    virtual result_t CheckTaskFunctionalLevel(const TaskType& type) const = 0;

protected:
    ~IQelTaskManager() = default;
};

// Task records by the platform's own task ids; called concurrently from scanning and pool threads.
class ITaskInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x7B408C9D);

    // A failure when the task is not known.
    virtual result_t GetTaskInfoByVantorId(std::uint32_t taskId, core::TaskInfo& info) = 0;
    virtual result_t GetOwnerTaskInfo(std::uint32_t ownerTaskId, core::TaskInfo& info) = 0;

protected:
    ~ITaskInfoProvider() = default;
};

class IQelTaskManagerHelper : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xF6E50E14);

    // Makes the task manager read the policy again.
    virtual result_t RefreshPolicy() = 0;
    // The record of the current update task.
    virtual result_t GetCurrentUpdateTaskInfo(core::TaskInfo& info) = 0;
    // Called once at start-up, after ApplicationStarted: reports each on-demand task that the events
    // database shows started in the service's previous run and not stopped before startTime (the
    // service's start, seconds since 1970 UTC) with an OnDemandTaskInterrupted event.
    virtual result_t CheckInterruptedTasks(const std::time_t& startTime) = 0;

protected:
    ~IQelTaskManagerHelper() = default;
};

// The task manager's scheduler, which starts each task at the times of its schedule with the
// initiator Scheduler. The service starts it once its start-up has checked the interrupted tasks and
// stops it on its way down; both may be called again, and from any thread.
class ITaskScheduler : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x3E5C7D19);

    virtual result_t StartScheduler() = 0;
    virtual result_t StopScheduler() = 0;

protected:
    ~ITaskScheduler() = default;
};

// The end of the task manager's runs, on the service's way down, before it releases what the runs
// call (the event pipeline, the exclusions, the scan events observer): every later start is refused
// with ozu::eCancelled, every on-demand task that runs is stopped, and StopAllRuns returns once their
// threads have ended and each of their events, the Stopping and Stopped ones included, has been handed
// to the product's event publisher. A second call only waits likewise. Any thread may call it.
class ITaskRuns : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5A17C3E2);

    virtual result_t StopAllRuns() = 0;

protected:
    ~ITaskRuns() = default;
};

}  // namespace qel
