#include "platform/task_manager/task_manager.h"

#include <string>

#include "ozu/exceptions/manage_exception.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings_validator/sections/settings_validator.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/task_manager/task_manager_results.h"

namespace platform {

namespace {

using ozu::types::string16_t;
using namespace qel::task_manager;

// The validation code of a settings change: 0 taken, 1 taken with messages to be shown as warnings,
// the failure itself for settings that were not taken. A change that never reached the settings (no
// such task, a task in the wrong state) leaves the code at 0.
result_t ValidationCode(result_t result, const qel::ValidationMessages& messages) {
    if (OZU_SUCCEEDED(result)) {
        return messages.empty() ? ozu::sOk : ozu::sFalse;
    }
    return result == ozu::eNotFound || result == kInvalidTaskState ? ozu::sOk : result;
}

}  // namespace

TaskManager::TaskManager(ozu::IServiceLocator* locator, task_manager::EngineOptions options)
    : m_locator(locator), m_engine(locator, std::move(options)) {}

result_t TaskManager::GetTaskList(ozu::types::vector_t<qel::core::TaskInfo>& tasks,
                                  const ozu::optional_t<qel::UserCred>&) {
    return m_engine.List(tasks);
}

result_t TaskManager::GetTaskInfo(const string16_t& taskName, qel::core::TaskInfo& info,
                                  const ozu::optional_t<qel::UserCred>&) {
    return m_engine.Info(taskName, info);
}

result_t TaskManager::GetSettings(const qel::TaskName& task, ozu::any_struct_t& settings) const {
    return m_engine.GetSettings(task, settings);
}

result_t TaskManager::SetSettings(const qel::TaskName&, const ozu::any_struct_t&,
                                  const ozu::optional_t<qel::UserCred>&) {
    return ozu::eAccessDenied;
}

result_t TaskManager::SetDefaultSettings(const qel::TaskName& task, const ozu::optional_t<qel::UserCred>&) {
    return m_engine.SetDefaultSettings(task);
}

result_t TaskManager::SetSettings2(const qel::TaskName& task, qel::settings::SettingsChangeList changes,
                                   qel::SettingsValidationResult& validation,
                                   const ozu::optional_t<qel::UserCred>&) {
    const result_t result = m_engine.ChangeSettings(task, changes, validation.messages);
    validation.result = ValidationCode(result, validation.messages);
    return result;
}

result_t TaskManager::SetSettings3(const qel::TaskName& task, const ozu::any_struct_t& settings,
                                   qel::SettingsValidationResult& validation,
                                   const ozu::optional_t<qel::UserCred>&) {
    const result_t result = m_engine.SetSettings(task, settings);
    validation.result = ValidationCode(result, validation.messages);
    return result;
}

result_t TaskManager::ExportSettings(ozu::any_struct_t&) {
    return ozu::eNotImplemented;
}

result_t TaskManager::GetSchedule(const qel::TaskName& task, qel::settings::TaskSchedule& schedule) const {
    return m_engine.GetSchedule(task, schedule);
}

result_t TaskManager::SetSchedule(const qel::TaskName& task, const qel::settings::SettingsChangeList& changes,
                                  qel::ValidationMessages& messages, const ozu::optional_t<qel::UserCred>&) {
    return m_engine.ChangeSchedule(task, changes, messages);
}

result_t TaskManager::StartTask(const string16_t& task, const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.Start(task, cred);
}

result_t TaskManager::StopTask(const string16_t& task, const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.Stop(task, cred);
}

result_t TaskManager::CreateTask(qel::core::TaskInfo& info, qel::SettingsValidationResult& validation,
                                 const ozu::optional_t<qel::UserCred>&) {
    // The settings a new task comes with are checked as every settings record is; a refusal of the
    // task itself (its name taken, its type not creatable) says nothing of its settings.
    validation.result = ozu::sOk;
    if (info.settings.get() != nullptr) {
        validation.result = qel::validators::ValidateSettings(
            m_locator.get(), info.settings, validation.messages, qel::validators::modes::Default);
        if (OZU_FAILED(validation.result)) {
            return ozu::eInvalidArgument;
        }
    }
    return m_engine.Create(info, nullptr);
}

result_t TaskManager::DeleteTask(const string16_t& task, const ozu::optional_t<qel::UserCred>&) {
    return m_engine.Delete(task);
}

result_t TaskManager::CreateTaskWithSchedule(qel::core::TaskInfo& info,
                                             const qel::settings::TaskSchedule& schedule) {
    return m_engine.Create(info, &schedule);
}

result_t TaskManager::SetTaskSchedule(const string16_t& task, const qel::settings::TaskSchedule& schedule) {
    return m_engine.SetSchedule(task, schedule);
}

result_t TaskManager::PauseTask(const string16_t& task, const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.Pause(task, cred);
}

result_t TaskManager::ResumeTask(const string16_t& task, const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.Resume(task, cred);
}

result_t TaskManager::GetTaskType(const qel::TaskName& task, app_core::task_manager::TaskType& type) const {
    return m_engine.Type(task, type);
}

ozu::any_struct_t TaskManager::MakeStatistic(const task_manager::RunCounters& counters) const {
    return qel::tools::MakeAnyStruct(m_locator.get(), counters.statistic);
}

result_t TaskManager::GetStatistic(const qel::TaskName& task, ozu::any_struct_t& statistic,
                                   const ozu::optional_t<qel::UserCred>&) const {
    try {
        task_manager::RunCounters counters;
        const result_t result = m_engine.Counters(task, counters);
        if (OZU_SUCCEEDED(result)) {
            statistic = MakeStatistic(counters);
        }
        return result;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskManager::GetStatistics(ozu::types::vector_t<ozu::anydescrptr_holder_t<void>>& statistics,
                                    const ozu::optional_t<qel::UserCred>&) const {
    try {
        ozu::types::vector_t<qel::core::TaskInfo> tasks;
        result_t result = m_engine.List(tasks);
        ozu::types::vector_t<ozu::anydescrptr_holder_t<void>> all;
        for (const qel::core::TaskInfo& task : tasks) {
            if (OZU_FAILED(result)) {
                return result;
            }
            task_manager::RunCounters counters;
            // By id: a task deleted meanwhile is skipped, a task of the same name made since is not taken.
            const std::string id = std::to_string(task.taskId);
            result = m_engine.Counters(string16_t(std::u16string(id.begin(), id.end())), counters);
            if (result == ozu::eNotFound) {
                result = ozu::sOk;
                continue;
            }
            all.push_back(MakeStatistic(counters));
        }
        if (OZU_SUCCEEDED(result)) {
            statistics = std::move(all);
        }
        return result;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskManager::GetOdsStatistics(qel::ScanStatistic& statistic) const {
    const task_manager::ScanTotals totals = m_engine.Totals();
    statistic.scannedObjects = static_cast<std::uint64_t>(totals.statistic.scannedObjects);
    statistic.detectedObjects = static_cast<std::uint64_t>(totals.statistic.detectedObjects);
    statistic.unprocessedObjects = static_cast<std::uint64_t>(totals.statistic.scanErrors);
    statistic.finishedScans = totals.finishedScans;
    return ozu::sOk;
}

result_t TaskManager::DeleteStatistic(const qel::TaskStatistic& statistic) {
    return m_engine.ClearCounters(statistic.taskName, statistic.runtimeTaskId);
}

result_t TaskManager::SetProtectionLevel(const qel::ProtectionLevel& level) {
    m_engine.SetProtectionEnabled(level.protectionEnabled);
    return ozu::sOk;
}

result_t TaskManager::GetProtectionLevel(qel::ProtectionLevel& level) const {
    level.protectionEnabled = m_engine.ProtectionEnabled();
    return ozu::sOk;
}

result_t TaskManager::CheckTaskProtectionLevel(const qel::TaskType& type) const {
    const task_manager::TaskTypeInfo* info = task_manager::FindTaskType(type);
    if (info == nullptr) {
        return ozu::eNotSupported;
    }
    return info->kind == task_manager::TaskKind::Resident && !m_engine.ProtectionEnabled()
               ? kProtectionDisabled
               : ozu::sOk;
}

result_t TaskManager::AdjustFunctionalLevel(const qel::FunctionalLevel& level) {
    m_engine.SetInContainer(level.inContainer);
    return ozu::sOk;
}

result_t TaskManager::GetFunctionalLevel(qel::settings::FunctionalLevel& level) const {
    level.inContainer = m_engine.InContainer();
    return ozu::sOk;
}

result_t TaskManager::CheckTaskFunctionalLevel(const qel::TaskType& type) const {
    const task_manager::TaskTypeInfo* info = task_manager::FindTaskType(type);
    return info == nullptr ? ozu::eNotSupported : m_engine.Offered(*info);
}

result_t TaskManager::GetTaskInfoByVantorId(std::uint32_t taskId, qel::core::TaskInfo& info) {
    return m_engine.InfoById(taskId, info);
}

result_t TaskManager::GetOwnerTaskInfo(std::uint32_t ownerTaskId, qel::core::TaskInfo& info) {
    return m_engine.InfoById(ownerTaskId, info);
}

result_t TaskManager::RefreshPolicy() {
    // The policy is asked at each start, stop and settings change; there is nothing cached to renew.
    return ozu::sOk;
}

result_t TaskManager::GetCurrentUpdateTaskInfo(qel::core::TaskInfo& info) {
    return m_engine.CurrentUpdateInfo(info);
}

result_t TaskManager::CheckInterruptedTasks(const std::time_t& startTime) {
    ozu::objptr_t<qel::IEventStorer> storer;
    ozu::objptr_t<ozu::ITracer> tracer;
    (void)ozu::GetInterface(m_locator, tracer.Ref());
    if (const result_t result = OZU_TRACE_CHECK_RESULT(
            tracer.get(), ozu::GetInterface(m_locator, storer.Ref()), "Cannot get IEventStorer");
        OZU_FAILED(result)) {
        return result;
    }
    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    if (const result_t result = OZU_TRACE_CHECK_RESULT(
            tracer.get(), storer->GetInterruptedTasks(tasks, startTime), "Cannot read the interrupted tasks");
        OZU_FAILED(result)) {
        return result;
    }
    try {
        m_engine.ReportInterrupted(tasks);
    } catch (...) {
        return ozu::ManageException(tracer.get(), "Cannot report the interrupted tasks: ");
    }
    return ozu::sOk;
}

result_t TaskManager::GetTaskListPMX(ozu::types::vector_t<qel::core::TaskInfo>& tasks) {
    return m_engine.List(tasks);
}

result_t TaskManager::GetTaskInfoPMX(const string16_t& task, qel::core::TaskInfo& info) {
    return m_engine.Info(task, info);
}

result_t TaskManager::CreateTaskPMX(qel::core::TaskInfo& info) {
    return m_engine.Create(info, nullptr);
}

result_t TaskManager::DeleteTaskPMX(const string16_t& task) {
    return m_engine.Delete(task);
}

result_t TaskManager::SetSchedulePMX(const string16_t& task, const qel::settings::TaskSchedule& schedule) {
    return m_engine.SetSchedule(task, schedule);
}

result_t TaskManager::GetSchedulePMX(const string16_t& task, qel::settings::TaskSchedule& schedule) const {
    return m_engine.GetSchedule(task, schedule);
}

result_t TaskManager::SetSettingsPMX(const string16_t& task, const ozu::any_struct_t& settings) {
    return m_engine.SetSettings(task, settings);
}

result_t TaskManager::StartTaskPMX(const string16_t& task) {
    return m_engine.Start(task, {});
}

result_t TaskManager::StopTaskPMX(const string16_t& task) {
    return m_engine.Stop(task, {});
}

result_t TaskManager::RenameTaskPMX(const string16_t&, const string16_t&) {
    return ozu::eNotImplemented;
}

result_t TaskManager::PauseTaskPMX(const string16_t& task) {
    return m_engine.Pause(task, {});
}

result_t TaskManager::ResumeTaskPMX(const string16_t& task) {
    return m_engine.Resume(task, {});
}

result_t TaskManager::GetTaskCompletionPMX(const string16_t& task, std::uint32_t& completion) {
    return m_engine.Completion(task, completion);
}

result_t TaskManager::StartScheduler() {
    try {
        m_engine.StartScheduler();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskManager::StopScheduler() {
    m_engine.StopScheduler();
    return ozu::sOk;
}

result_t CreateTaskManager(ozu::IServiceLocator* locator, task_manager::EngineOptions options,
                           TaskManager** out) {
    if (locator == nullptr || out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        ozu::objptr_t<TaskManager> manager(
            new ozu::Object<TaskManager, ozu::SimpleObjectFactory>(locator, std::move(options)), false);
        const result_t result = manager->Load();
        if (OZU_FAILED(result)) {
            return result;
        }
        *out = manager.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t AddTaskManager(RootLocator& root, ozu::IServiceLocator* locator) {
    ozu::objptr_t<TaskManager> manager;
    result_t result = CreateTaskManager(locator, {}, manager.Ref());
    if (OZU_SUCCEEDED(result)) {
        result = root.Register(ozu::IidOf<qel::IQelTaskManager>(), 0,
                               static_cast<qel::IQelTaskManager*>(manager.get()));
    }
    if (OZU_SUCCEEDED(result)) {
        result = root.Register(ozu::IidOf<qel::IQelTaskManagerHelper>(), 0,
                               static_cast<qel::IQelTaskManagerHelper*>(manager.get()));
    }
    if (OZU_SUCCEEDED(result)) {
        result = root.Register(ozu::IidOf<qel::ITaskInfoProvider>(), 0,
                               static_cast<qel::ITaskInfoProvider*>(manager.get()));
    }
    if (OZU_SUCCEEDED(result)) {
        result = root.Register(ozu::IidOf<qel::ITaskSynchronizer>(), 0,
                               static_cast<qel::ITaskSynchronizer*>(manager.get()));
    }
    if (OZU_SUCCEEDED(result)) {
        result = root.Register(ozu::IidOf<qel::ITaskScheduler>(), 0,
                               static_cast<qel::ITaskScheduler*>(manager.get()));
    }
    return result;
}

}  // namespace platform
