#pragma once
// The platform's task manager component: qel::IQelTaskManager with ITaskInfoProvider,
// qel::IQelTaskManagerHelper, qel::ITaskSynchronizer, qel::ITaskScheduler, qel::ITaskRuns and the
// one-off file scans of qel::IQelScanFileFactory over one TaskEngine. Any thread may call it at once.
// It keeps a reference to the locator it is created with.

#include <mutex>

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "platform/task_manager/task_engine.h"
#include "qel_common/task_manager/scan_tasks.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_synchronizer.h"

namespace platform {

class TaskManager
    : public ozu::object::Ifaces<qel::IQelTaskManager, qel::ITaskInfoProvider, qel::IQelTaskManagerHelper,
                                 qel::ITaskSynchronizer, qel::ITaskScheduler, qel::ITaskRuns,
                                 qel::IQelScanFileFactory> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    TaskManager(ozu::IServiceLocator* locator, task_manager::EngineOptions options);

    result_t Load() { return m_engine.Load(); }

    // qel::IQelTaskManager
    result_t GetTaskList(ozu::types::vector_t<qel::core::TaskInfo>& tasks,
                         const ozu::optional_t<qel::UserCred>& cred) override;
    result_t GetTaskInfo(const ozu::types::string16_t& taskName, qel::core::TaskInfo& info,
                         const ozu::optional_t<qel::UserCred>& cred) override;
    result_t GetSettings(const qel::TaskName& task, ozu::any_struct_t& settings) const override;
    // Refused with eAccessDenied: settings are changed through the validating forms only.
    result_t SetSettings(const qel::TaskName& task, const ozu::any_struct_t& settings,
                         const ozu::optional_t<qel::UserCred>& cred) override;
    result_t SetDefaultSettings(const qel::TaskName& task,
                                const ozu::optional_t<qel::UserCred>& cred) override;
    result_t SetSettings2(const qel::TaskName& task, qel::settings::SettingsChangeList changes,
                          qel::SettingsValidationResult& validation,
                          const ozu::optional_t<qel::UserCred>& cred) override;
    result_t SetSettings3(const qel::TaskName& task, const ozu::any_struct_t& settings,
                          qel::SettingsValidationResult& validation,
                          const ozu::optional_t<qel::UserCred>& cred) override;
    // A qel::settings::ExportedSettings holder: the application, container and network settings as
    // the settings handlers of the locator give them, then each task's name, type and settings, but
    // those of the runs made for one request (file and container scans).
    result_t ExportSettings(ozu::any_struct_t& settings) override;
    result_t GetSchedule(const qel::TaskName& task, qel::settings::TaskSchedule& schedule) const override;
    result_t SetSchedule(const qel::TaskName& task, const qel::settings::SettingsChangeList& changes,
                         qel::ValidationMessages& messages,
                         const ozu::optional_t<qel::UserCred>& cred) override;
    result_t StartTask(const ozu::types::string16_t& task,
                       const ozu::optional_t<qel::UserCred>& cred) override;
    result_t StopTask(const ozu::types::string16_t& task,
                      const ozu::optional_t<qel::UserCred>& cred) override;
    result_t CreateTask(qel::core::TaskInfo& info, qel::SettingsValidationResult& validation,
                        const ozu::optional_t<qel::UserCred>& cred) override;
    result_t DeleteTask(const ozu::types::string16_t& task,
                        const ozu::optional_t<qel::UserCred>& cred) override;
    result_t CreateTaskWithSchedule(qel::core::TaskInfo& info,
                                    const qel::settings::TaskSchedule& schedule) override;
    result_t SetTaskSchedule(const ozu::types::string16_t& task,
                             const qel::settings::TaskSchedule& schedule) override;
    result_t PauseTask(const ozu::types::string16_t& task,
                       const ozu::optional_t<qel::UserCred>& cred) override;
    result_t ResumeTask(const ozu::types::string16_t& task,
                        const ozu::optional_t<qel::UserCred>& cred) override;
    result_t GetTaskType(const qel::TaskName& task, app_core::task_manager::TaskType& type) const override;
    // A qel::ScanTaskStatistic holder; zero counters for a task that has not scanned.
    result_t GetStatistic(const qel::TaskName& task, ozu::any_struct_t& statistic,
                          const ozu::optional_t<qel::UserCred>& cred) const override;
    // One qel::ScanTaskStatistic holder a task, in the order of GetTaskList.
    result_t GetStatistics(ozu::types::vector_t<ozu::anydescrptr_holder_t<void>>& statistics,
                           const ozu::optional_t<qel::UserCred>& cred) const override;
    result_t GetOdsStatistics(qel::ScanStatistic& statistic) const override;
    result_t DeleteStatistic(const qel::TaskStatistic& statistic) override;
    result_t SetProtectionLevel(const qel::ProtectionLevel& level) override;
    result_t GetProtectionLevel(qel::ProtectionLevel& level) const override;
    // eNotSupported for an unknown type; kProtectionDisabled for a resident type with protection off.
    result_t CheckTaskProtectionLevel(const qel::TaskType& type) const override;
    result_t AdjustFunctionalLevel(const qel::FunctionalLevel& level) override;
    result_t GetFunctionalLevel(qel::settings::FunctionalLevel& level) const override;
    // eNotSupported for an unknown type and for one not offered at the functional level.
    result_t CheckTaskFunctionalLevel(const qel::TaskType& type) const override;

    // qel::ITaskInfoProvider
    result_t GetTaskInfoByVantorId(std::uint32_t taskId, qel::core::TaskInfo& info) override;
    result_t GetOwnerTaskInfo(std::uint32_t ownerTaskId, qel::core::TaskInfo& info) override;

    // qel::IQelTaskManagerHelper
    result_t RefreshPolicy() override;
    result_t GetCurrentUpdateTaskInfo(qel::core::TaskInfo& info) override;
    // Reads the interrupted tasks from the product's qel::IEventStorer in the locator.
    result_t CheckInterruptedTasks(const std::time_t& startTime) override;

    // qel::ITaskSynchronizer: the same operations without a caller's credential.
    result_t GetTaskListPMX(ozu::types::vector_t<qel::core::TaskInfo>& tasks) override;
    result_t GetTaskInfoPMX(const ozu::types::string16_t& task, qel::core::TaskInfo& info) override;
    result_t CreateTaskPMX(qel::core::TaskInfo& info) override;
    result_t DeleteTaskPMX(const ozu::types::string16_t& task) override;
    result_t SetSchedulePMX(const ozu::types::string16_t& task,
                            const qel::settings::TaskSchedule& schedule) override;
    result_t GetSchedulePMX(const ozu::types::string16_t& task,
                            qel::settings::TaskSchedule& schedule) const override;
    result_t SetSettingsPMX(const ozu::types::string16_t& task, const ozu::any_struct_t& settings) override;
    result_t StartTaskPMX(const ozu::types::string16_t& task) override;
    result_t StopTaskPMX(const ozu::types::string16_t& task) override;
    // eNotImplemented: a task keeps the name it was created with.
    result_t RenameTaskPMX(const ozu::types::string16_t& task,
                           const ozu::types::string16_t& newName) override;
    result_t PauseTaskPMX(const ozu::types::string16_t& task) override;
    result_t ResumeTaskPMX(const ozu::types::string16_t& task) override;
    result_t GetTaskCompletionPMX(const ozu::types::string16_t& task, std::uint32_t& completion) override;

    // qel::ITaskScheduler
    result_t StartScheduler() override;
    result_t StopScheduler() override;

    // qel::ITaskRuns
    result_t StopAllRuns() override;

    // qel::IQelScanFileFactory: each task is an on-demand task of its own, deleted when its last
    // holder releases it. The scan of the service itself and of an administrator runs with the
    // service's rights; that of another user with the identity the user logs in with (eAccessDenied
    // when the user database does not know it), whoever starts it.
    result_t CreateScanFile(const ozu::any_struct_t& settings,
                            const ozu::types::vector_t<qel::NativePath>& paths,
                            const ozu::optional_t<qel::types::Action::Type>& action, qel::IQelTask** task,
                            const ozu::optional_t<qel::UserCred>& cred) override;

private:
    class ScanFileTask;

    // The limit of one-off scans from the application settings; 0: none.
    std::uint32_t ScanFileLimit() const;

    ozu::any_struct_t MakeStatistic(const task_manager::RunCounters& counters) const;

    ozu::objptr_t<ozu::IServiceLocator> m_locator;  // before m_engine, which uses it to its end
    task_manager::TaskEngine m_engine;

    std::mutex m_scanFilesMutex;
    std::uint32_t m_scanFiles = 0;     // one-off scan tasks alive
    std::uint64_t m_nextScanFile = 1;  // the number in the next one's name
};

// A loaded task manager with one reference in *out.
result_t CreateTaskManager(ozu::IServiceLocator* locator, task_manager::EngineOptions options,
                           TaskManager** out);

// Creates the task manager over locator, which falls through to root (events go to the publisher
// that locator finds, scans to the scanning engine it finds), and registers it in root as
// qel::IQelTaskManager, qel::IQelTaskManagerHelper, qel::ITaskInfoProvider, qel::ITaskSynchronizer,
// qel::ITaskScheduler, qel::ITaskRuns and qel::IQelScanFileFactory.
result_t AddTaskManager(RootLocator& root, ozu::IServiceLocator* locator);

}  // namespace platform
