/*
 * Gives two ways to manage TaskInfo records across the channel: IQelTaskManager, with optional
 * credentials on many calls and validation of settings, and ITaskSynchronizer, a smaller set that
 * names tasks by string and carries no credentials. The field lists come first, since an explicit
 * specialization must be declared before a use instantiates the template; the method lists then
 * name those records as parameters. Results return through non-const references, so one call can
 * give back several, as CreateTask does with the record and its validation.
 */
#pragma once

// The task manager's and the task synchronizer's interfaces on the control channel, and the task record
// they carry.

#include <tuple>

#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_synchronizer.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"
#include "qel_common/types/task_info.h"

// Both interfaces below carry this record, so a change to its field list touches listing, querying
// and creating tasks in each of them.
template <>
struct ozu::remoting::WireFields<qel::core::TaskInfo> {
    using T = qel::core::TaskInfo;
    // The tuple deduces its element types from the twelve pointers, so a further field needs one
    // more pointer and no type. Positions are set here and not by the struct: taskId is element 0
    // and cgroup element 11.
    static constexpr auto kFields = std::tuple{
        &T::taskId,    &T::runtimeTaskId, &T::taskName,  &T::taskType,          &T::displayName, &T::settings,
        &T::taskState, &T::user,          &T::initiator, &T::containerScanFlag, &T::ownerTaskId, &T::cgroup};
};

// SetSettings2, SetSettings3 and CreateTask hand this back. It keeps a result next to its
// messages, apart from whatever the call itself returns.
template <>
struct ozu::remoting::WireFields<qel::SettingsValidationResult> {
    static constexpr auto kFields =
        std::tuple{&qel::SettingsValidationResult::result, &qel::SettingsValidationResult::messages};
};

// GetOdsStatistics names this type directly, while GetStatistic and GetStatistics return theirs as
// any_struct_t.
template <>
struct ozu::remoting::WireFields<qel::ScanStatistic> {
    using T = qel::ScanStatistic;
    static constexpr auto kFields =
        std::tuple{&T::scannedObjects, &T::detectedObjects, &T::unprocessedObjects, &T::finishedScans};
};

// Unlike ScanStatistic, this lists no counters, only a task name and a runtime id: DeleteStatistic
// takes it as input, to say what is to be deleted.
template <>
struct ozu::remoting::WireFields<qel::TaskStatistic> {
    static constexpr auto kFields =
        std::tuple{&qel::TaskStatistic::taskName, &qel::TaskStatistic::runtimeTaskId};
};

// Travels both ways: SetProtectionLevel sends it and GetProtectionLevel fills it.
template <>
struct ozu::remoting::WireFields<qel::ProtectionLevel> {
    // A single field still goes into a tuple, here of size 1, so that this list has the same form
    // as the longer ones.
    static constexpr auto kFields = std::tuple{&qel::ProtectionLevel::protectionEnabled};
};

// GetFunctionalLevel fills this record; inContainer is the one field listed for it.
template <>
struct ozu::remoting::WireFields<qel::settings::FunctionalLevel> {
    static constexpr auto kFields = std::tuple{&qel::settings::FunctionalLevel::inContainer};
};

// Stands for a whole parameter declaration, so an entry that uses it must name the argument cred
// in its third part. The preprocessor replaces it when the method list is expanded, not when that
// list is defined, so it has to stay defined up to the last use of the list. Being optional, the
// credentials can be absent, and an implementation has to allow for that.
#define QEL_TASK_MANAGER_CRED const ozu::optional_t<qel::UserCred>& cred
// Methods that take credentials take them last. GetSettings, ExportSettings, GetSchedule,
// CreateTaskWithSchedule and SetTaskSchedule are among those that take none, so their parameters
// do not tell who calls. SetSettings takes a whole any_struct_t and gives back no validation;
// SetSettings2 takes a change list, by value, and SetSettings3 a whole any_struct_t, and both fill
// a SettingsValidationResult. CreateTask and CreateTaskWithSchedule take info by non-const
// reference, so the caller's record can come back changed. CheckTaskProtectionLevel and
// CheckTaskFunctionalLevel have no output parameter, which leaves only the call's own result for
// the answer.
#define QEL_TASK_MANAGER_METHODS(M)                                                                          \
    M(GetTaskList, (ozu::types::vector_t<qel::core::TaskInfo> & tasks, QEL_TASK_MANAGER_CRED),               \
      (tasks, cred))                                                                                         \
    M(GetTaskInfo,                                                                                           \
      (const ozu::types::string16_t& taskName, qel::core::TaskInfo& info, QEL_TASK_MANAGER_CRED),            \
      (taskName, info, cred))                                                                                \
    M(GetSettings, (const qel::TaskName& task, ozu::any_struct_t& settings), (task, settings), const)        \
    M(SetSettings, (const qel::TaskName& task, const ozu::any_struct_t& settings, QEL_TASK_MANAGER_CRED),    \
      (task, settings, cred))                                                                                \
    M(SetDefaultSettings, (const qel::TaskName& task, QEL_TASK_MANAGER_CRED), (task, cred))                  \
    M(SetSettings2,                                                                                          \
      (const qel::TaskName& task, qel::settings::SettingsChangeList changes,                                 \
       qel::SettingsValidationResult& validation, QEL_TASK_MANAGER_CRED),                                    \
      (task, changes, validation, cred))                                                                     \
    M(SetSettings3,                                                                                          \
      (const qel::TaskName& task, const ozu::any_struct_t& settings,                                         \
       qel::SettingsValidationResult& validation, QEL_TASK_MANAGER_CRED),                                    \
      (task, settings, validation, cred))                                                                    \
    M(ExportSettings, (ozu::any_struct_t & settings), (settings))                                            \
    M(GetSchedule, (const qel::TaskName& task, qel::settings::TaskSchedule& schedule), (task, schedule),     \
      const)                                                                                                 \
    M(SetSchedule,                                                                                           \
      (const qel::TaskName& task, const qel::settings::SettingsChangeList& changes,                          \
       qel::ValidationMessages& messages, QEL_TASK_MANAGER_CRED),                                            \
      (task, changes, messages, cred))                                                                       \
    M(StartTask, (const ozu::types::string16_t& task, QEL_TASK_MANAGER_CRED), (task, cred))                  \
    M(StopTask, (const ozu::types::string16_t& task, QEL_TASK_MANAGER_CRED), (task, cred))                   \
    M(CreateTask,                                                                                            \
      (qel::core::TaskInfo & info, qel::SettingsValidationResult & validation, QEL_TASK_MANAGER_CRED),       \
      (info, validation, cred))                                                                              \
    M(DeleteTask, (const ozu::types::string16_t& task, QEL_TASK_MANAGER_CRED), (task, cred))                 \
    M(CreateTaskWithSchedule, (qel::core::TaskInfo & info, const qel::settings::TaskSchedule& schedule),     \
      (info, schedule))                                                                                      \
    M(SetTaskSchedule, (const ozu::types::string16_t& task, const qel::settings::TaskSchedule& schedule),    \
      (task, schedule))                                                                                      \
    M(PauseTask, (const ozu::types::string16_t& task, QEL_TASK_MANAGER_CRED), (task, cred))                  \
    M(ResumeTask, (const ozu::types::string16_t& task, QEL_TASK_MANAGER_CRED), (task, cred))                 \
    M(GetTaskType, (const qel::TaskName& task, app_core::task_manager::TaskType& type), (task, type), const) \
    M(GetStatistic, (const qel::TaskName& task, ozu::any_struct_t& statistic, QEL_TASK_MANAGER_CRED),        \
      (task, statistic, cred), const)                                                                        \
    M(GetStatistics, (ozu::types::vector_t<ozu::any_struct_t> & statistics, QEL_TASK_MANAGER_CRED),          \
      (statistics, cred), const)                                                                             \
    M(GetOdsStatistics, (qel::ScanStatistic & statistic), (statistic), const)                                \
    M(DeleteStatistic, (const qel::TaskStatistic& statistic), (statistic))                                   \
    M(SetProtectionLevel, (const qel::ProtectionLevel& level), (level))                                      \
    M(GetProtectionLevel, (qel::ProtectionLevel & level), (level), const)                                    \
    M(CheckTaskProtectionLevel, (const qel::TaskType& type), (type), const)                                  \
    M(AdjustFunctionalLevel, (const qel::FunctionalLevel& level), (level))                                   \
    M(GetFunctionalLevel, (qel::settings::FunctionalLevel & level), (level), const)                          \
    M(CheckTaskFunctionalLevel, (const qel::TaskType& type), (type), const)
// The task's key differs between calls: settings, type and statistic calls take a qel::TaskName,
// while info, start, stop, pause, resume and delete take a string16_t. Schedules use both:
// SetSchedule takes a TaskName with a change list and gives back messages, SetTaskSchedule takes a
// string with a complete TaskSchedule and gives back none.
OZU_REMOTE_INTERFACE(qel::IQelTaskManager, QEL_TASK_MANAGER_METHODS);

// Calls on an existing task find it by a string16_t, which comes first. RenameTaskPMX takes two
// strings of the same type, the current name and then the new one, so swapped arguments still
// compile. The settings and schedule calls take whole values and have no messages parameter, so a
// caller that needs validation details has to use the task manager's calls.
#define QEL_TASK_SYNCHRONIZER_METHODS(M)                                                                 \
    M(GetTaskListPMX, (ozu::types::vector_t<qel::core::TaskInfo> & tasks), (tasks))                      \
    M(GetTaskInfoPMX, (const ozu::types::string16_t& task, qel::core::TaskInfo& info), (task, info))     \
    M(CreateTaskPMX, (qel::core::TaskInfo & info), (info))                                               \
    M(DeleteTaskPMX, (const ozu::types::string16_t& task), (task))                                       \
    M(SetSchedulePMX, (const ozu::types::string16_t& task, const qel::settings::TaskSchedule& schedule), \
      (task, schedule))                                                                                  \
    M(GetSchedulePMX, (const ozu::types::string16_t& task, qel::settings::TaskSchedule& schedule),       \
      (task, schedule), const)                                                                           \
    M(SetSettingsPMX, (const ozu::types::string16_t& task, const ozu::any_struct_t& settings),           \
      (task, settings))                                                                                  \
    M(StartTaskPMX, (const ozu::types::string16_t& task), (task))                                        \
    M(StopTaskPMX, (const ozu::types::string16_t& task), (task))                                         \
    M(RenameTaskPMX, (const ozu::types::string16_t& task, const ozu::types::string16_t& newName),        \
      (task, newName))                                                                                   \
    M(PauseTaskPMX, (const ozu::types::string16_t& task), (task))                                        \
    M(ResumeTaskPMX, (const ozu::types::string16_t& task), (task))                                       \
    M(GetTaskCompletionPMX, (const ozu::types::string16_t& task, std::uint32_t& completion),             \
      (task, completion))
OZU_REMOTE_INTERFACE(qel::ITaskSynchronizer, QEL_TASK_SYNCHRONIZER_METHODS);
