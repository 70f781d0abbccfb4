/*
 * Answers the product's task calls by passing them to one engine, adding who asks, checks of
 * settings and the packing of results into type-erased records. Changes asked with a credential
 * are made for that caller, while those of the synchronizer name the administration server and its
 * run controls pass an empty credential. A one-off file scan is an engine task wrapped in a
 * counted object, which gives back the engine's task and its place in the count when it ends. That
 * count and the next name number are shared between threads under one mutex. The engine has to be
 * loaded before the manager is handed out or registered, an order the two functions at the end
 * keep.
 */
#include "platform/task_manager/task_manager.h"

#include <string>

#include "ozu/exceptions/manage_exception.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/exported_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings_validator/sections/settings_validator.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/tools/task_defaults/task_defaults.h"

namespace platform {

namespace {

using ozu::types::string16_t;
using namespace qel::task_manager;

// The validation code of a settings change: 0 taken, 1 taken with messages to be shown as warnings,
// the failure itself for settings that were not taken. A change that never reached the settings (no
// such task, a task in the wrong state) leaves the code at 0.
result_t ValidationCode(result_t result, const qel::ValidationMessages& messages) {
    // Messages alone do not make a failure: a change that was taken with two messages gives 1,
    // with none 0.
    if (OZU_SUCCEEDED(result)) {
        return messages.empty() ? ozu::sOk : ozu::sFalse;
    }
    // For eNotFound the code here is 0 while the calling method still returns eNotFound, so a
    // caller has to read both values to know whether the change was made.
    return result == ozu::eNotFound || result == kInvalidTaskState ? ozu::sOk : result;
}

// The task synchronizer's calls come from the central administration server alone.
const task_manager::Requester kAdministrationServer{qel::types::Initiator::SecurityCenter, {}};

// The one-off file scans are named after this, with a number.
constexpr std::u16string_view kScanFilePrefix = u"Scan_File_";

// The handler's record, as Get gives it, assigned to part.
template <class Handler, class Record>
result_t TakePart(ozu::IServiceLocator* locator, result_t (Handler::*get)(ozu::any_struct_t&) const,
                  Record& part) {
    // Handler and Record are both deduced from the arguments, so the member pointer alone decides
    // which interface is looked up in the locator.
    ozu::objptr_t<Handler> handler;
    OZU_RETURN_IF_FAILED(ozu::GetInterface(locator, handler.Ref()));
    ozu::any_struct_t record;
    OZU_RETURN_IF_FAILED(((*handler).*get)(record));
    // The holder is type-erased, so the cast is the check that the handler gave the expected
    // record. Since part is assigned only after it, part keeps its old value on each failure.
    const Record* given = ozu::anydescrptr_cast<Record>(record);
    if (given == nullptr) {
        return ozu::eInvalidType;
    }
    part = *given;
    return ozu::sOk;
}

// Decimal digits are ASCII, so widening each char to one UTF-16 unit is exact: 42 becomes u"42".
// The engine takes this text as a handle in place of a task name.
string16_t Decimal(std::uint64_t value) {
    const std::string text = std::to_string(value);
    return string16_t(std::u16string(text.begin(), text.end()));
}

// The product's subscription narrowed to the events of one task.
class TaskEventsSubscription : public ozu::object::Ifaces<qel::IRemoteEventsSubscription> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // cred is that of the task's user, which the subscriber cannot replace.
    TaskEventsSubscription(ozu::IServiceLocator* locator, std::uint64_t taskId,
                           ozu::optional_t<qel::UserCred> cred)
        : m_locator(locator), m_taskId(taskId), m_cred(std::move(cred)) {}

    result_t Subscribe(qel::IRemoteEventsReceiver* receiver, const qel::EventFilter& filter,
                       const ozu::optional_t<qel::UserCred>&) override {
        // Copying the filter and adding to it can throw; the exception is turned into a result
        // code so that none leaves through the interface.
        try {
            ozu::objptr_t<qel::IRemoteEventsSubscription> events;
            result_t result = ozu::GetInterface(m_locator.get(), events.Ref());
            if (OZU_FAILED(result)) {
                return result;
            }
            // The caller's filter is const and stays as given. The copy keeps the fields the
            // subscriber asked for and gets the task's id on top of them.
            qel::EventFilter narrowed = filter;
            narrowed.fields.push_back(
                qel::AdditionalField{qel::types::AdditionalName::TaskId,
                                     ozu::types::variant_t::Make<ozu::types::VariantType::UInt64>(m_taskId)});
            // The stored credential goes on in place of the one given to this call. It may be
            // empty, as it is for a scan created without a user.
            return events->Subscribe(receiver, narrowed, m_cred);
        } catch (...) {
            return ozu::ManageException();
        }
    }

    // The receiver alone is passed on, without the task's id or the credential. The subscription
    // service is looked up again on each call, so this object keeps no record of its receivers.
    result_t Unsubscribe(qel::IRemoteEventsReceiver* receiver) override {
        ozu::objptr_t<qel::IRemoteEventsSubscription> events;
        const result_t result = ozu::GetInterface(m_locator.get(), events.Ref());
        return OZU_FAILED(result) ? result : events->Unsubscribe(receiver);
    }

private:
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    const std::uint64_t m_taskId;
    const ozu::optional_t<qel::UserCred> m_cred;
};

}  // namespace

// One one-off scan: a task of the engine of its own, stopped and deleted with the last reference.
class TaskManager::ScanFileTask : public ozu::object::Ifaces<qel::IQelTask> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    ScanFileTask(TaskManager* manager, std::uint64_t taskId, ozu::optional_t<qel::UserCred> cred)
        : m_manager(manager), m_taskId(taskId), m_handle(Decimal(taskId)), m_cred(std::move(cred)) {}

    // The engine's task is discarded before the mutex is taken, so other creators do not wait on
    // the lock while a run is being ended. The count drops only afterwards, so a scan that is
    // still being stopped takes up its place under the limit. The lock is released at the end of
    // the body, before m_manager drops what may be the last reference to the manager and its
    // mutex.
    ~ScanFileTask() {
        m_manager->m_engine.Discard(m_handle);
        std::lock_guard lock(m_manager->m_scanFilesMutex);
        --m_manager->m_scanFiles;
    }

    // The subscription gets the locator, the id and the credential but no reference to this task,
    // so holding a subscription does not keep the scan alive.
    result_t GetEventsSubscription(qel::IRemoteEventsSubscription** subscription) override {
        if (subscription == nullptr) {
            return ozu::eInvalidArgument;
        }
        try {
            *subscription = new ozu::Object<TaskEventsSubscription, ozu::SimpleObjectFactory>(
                m_manager->m_locator.get(), m_taskId, m_cred);
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }

    // Start and stop use the credential the scan was created with, so it does not matter who holds
    // the pointer and makes the call.
    result_t Start() override { return m_manager->m_engine.Start(m_handle, m_cred); }
    result_t Stop() override { return m_manager->m_engine.Stop(m_handle, m_cred); }

    result_t GetStatistics(ozu::any_struct_t& statistics) override {
        return m_manager->GetStatistic(m_handle, statistics, m_cred);
    }

private:
    // A counted reference: the destructor needs the engine, the mutex and the count, so the
    // manager has to outlive each of its scan tasks.
    ozu::objptr_t<TaskManager> m_manager;
    const std::uint64_t m_taskId;
    const string16_t m_handle;  // the task's id in decimal, which no rename or new task takes
    const ozu::optional_t<qel::UserCred> m_cred;
};

TaskManager::TaskManager(ozu::IServiceLocator* locator, task_manager::EngineOptions options)
    : m_locator(locator), m_engine(locator, std::move(options)) {}

// The credential is not passed to the engine, so the list does not depend on who asks. GetTaskInfo
// and the statistics calls do the same.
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

// Changes to a task wrap the credential in a Requester, which tells the engine on whose behalf the
// change is made; the starting and stopping calls pass the bare credential.
result_t TaskManager::SetDefaultSettings(const qel::TaskName& task,
                                         const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.SetDefaultSettings(task, task_manager::Requester::Caller(cred));
}

result_t TaskManager::SetSettings2(const qel::TaskName& task, qel::settings::SettingsChangeList changes,
                                   qel::SettingsValidationResult& validation,
                                   const ozu::optional_t<qel::UserCred>& cred) {
    const result_t result =
        m_engine.ChangeSettings(task, changes, validation.messages, task_manager::Requester::Caller(cred));
    // The messages come from the engine call above, so the code can be worked out only after it.
    validation.result = ValidationCode(result, validation.messages);
    return result;
}

// Takes a whole settings record where SetSettings2 takes a list of changes; the outcome is
// reported in the same two places.
result_t TaskManager::SetSettings3(const qel::TaskName& task, const ozu::any_struct_t& settings,
                                   qel::SettingsValidationResult& validation,
                                   const ozu::optional_t<qel::UserCred>& cred) {
    const result_t result = m_engine.SetCheckedSettings(task, settings, validation.messages,
                                                        task_manager::Requester::Caller(cred));
    validation.result = ValidationCode(result, validation.messages);
    return result;
}

result_t TaskManager::ExportSettings(ozu::any_struct_t& settings) {
    try {
        // The bundle is built in a local and assigned to settings as the last step, so an export
        // that fails midway leaves the caller's holder as it was.
        qel::settings::ExportedSettings exported;
        // The handlers hand out the application settings with the proxy's password masked, so the
        // bundle carries no secret to whoever exports it.
        OZU_RETURN_IF_FAILED(
            TakePart(m_locator.get(), &qel::IAppSettingsHandler::GetAppSettings, exported.appSettings));
        OZU_RETURN_IF_FAILED(TakePart(m_locator.get(), &qel::IContainerSettingsHandler::GetContainerSettings,
                                      exported.containerSettings));
        OZU_RETURN_IF_FAILED(
            TakePart(m_locator.get(), &qel::INetSettingsHandler::GetNetSettings, exported.netSettings));
        ozu::types::vector_t<qel::core::TaskInfo> tasks;
        OZU_RETURN_IF_FAILED(m_engine.List(tasks));
        // The list is this call's own copy, so its entries are taken by non-const reference and
        // moved into the bundle.
        for (qel::core::TaskInfo& task : tasks) {
            // The runs made for one request (a file scan, a container scan) go with it.
            if (task.settings.get() == nullptr || task.containerScanFlag ||
                task.taskName.view().starts_with(kScanFilePrefix)) {
                // The name is compared by its beginning only: Scan_File_7 is left out whoever
                // created it, while My_Scan_File_7 is kept.
                continue;
            }
            // By id: a task deleted since the list was taken is left out.
            ozu::optional_t<qel::settings::TaskSchedule> schedule;
            // Read into a plain record first, so that the optional stays empty unless the engine
            // really gave a schedule.
            qel::settings::TaskSchedule held;
            const result_t scheduled = m_engine.GetSchedule(Decimal(task.taskId), held);
            if (scheduled == ozu::eNotFound) {
                continue;
            }
            // Three outcomes are told apart: a schedule is exported, eNotSupported exports the
            // task with an empty schedule, and other failures end the whole export rather than
            // give an incomplete bundle.
            if (OZU_SUCCEEDED(scheduled)) {
                schedule = std::move(held);
            } else if (scheduled != ozu::eNotSupported) {
                return scheduled;
            }
            // The moves come after the schedule lookup, the last step that can still drop the task
            // or end the export.
            exported.tasks.push_back({std::move(task.taskName), std::move(task.taskType),
                                      std::move(task.settings), std::move(schedule)});
        }
        settings = qel::tools::MakeAnyStruct(m_locator.get(), exported);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskManager::GetSchedule(const qel::TaskName& task, qel::settings::TaskSchedule& schedule) const {
    return m_engine.GetSchedule(task, schedule);
}

// The messages go to the caller without a validation code beside them, so the returned result
// alone tells whether the schedule was taken.
result_t TaskManager::SetSchedule(const qel::TaskName& task, const qel::settings::SettingsChangeList& changes,
                                  qel::ValidationMessages& messages,
                                  const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.ChangeSchedule(task, changes, messages, task_manager::Requester::Caller(cred));
}

result_t TaskManager::StartTask(const string16_t& task, const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.Start(task, cred);
}

result_t TaskManager::StopTask(const string16_t& task, const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.Stop(task, cred);
}

result_t TaskManager::CreateTask(qel::core::TaskInfo& info, qel::SettingsValidationResult& validation,
                                 const ozu::optional_t<qel::UserCred>& cred) {
    // The settings a new task comes with are checked as every settings record is; a refusal of the
    // task itself (its name taken, its type not creatable) says nothing of its settings.
    validation.result = ozu::sOk;
    // A task may come without settings; the check is then skipped and validation.result keeps the
    // sOk set above.
    if (info.settings.get() != nullptr) {
        validation.result = qel::validators::ValidateSettings(
            m_locator.get(), info.settings, validation.messages, qel::validators::modes::Default);
        // Only a failed check stops the creation. Messages with a success code stay in validation
        // for the caller while the task is still created. On failure the reason is in
        // validation.result, the return value is the general eInvalidArgument, and the engine is
        // not called.
        if (OZU_FAILED(validation.result)) {
            return ozu::eInvalidArgument;
        }
    }
    // The null pointer stands for no schedule given; CreateTaskWithSchedule passes a real one.
    return m_engine.Create(info, nullptr, task_manager::Requester::Caller(cred));
}

result_t TaskManager::DeleteTask(const string16_t& task, const ozu::optional_t<qel::UserCred>& cred) {
    return m_engine.Delete(task, task_manager::Requester::Caller(cred));
}

// No requester is named here, so the engine's default for that argument applies, as it does in
// SetTaskSchedule.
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

// Only the statistic part of the run counters is handed out. Both statistics calls go through
// here, so their holders carry the same record type.
ozu::any_struct_t TaskManager::MakeStatistic(const task_manager::RunCounters& counters) const {
    return qel::tools::MakeAnyStruct(m_locator.get(), counters.statistic);
}

result_t TaskManager::GetStatistic(const qel::TaskName& task, ozu::any_struct_t& statistic,
                                   const ozu::optional_t<qel::UserCred>&) const {
    try {
        task_manager::RunCounters counters;
        const result_t result = m_engine.Counters(task, counters);
        // The caller's holder is replaced only on success; on failure it keeps what it held.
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
            // Tested at the start of each pass, this catches a failed List as well as a failed
            // Counters of the pass before. The entry pushed after such a failure stays in the
            // local vector and does not reach the caller.
            if (OZU_FAILED(result)) {
                return result;
            }
            task_manager::RunCounters counters;
            // By id: a task deleted meanwhile is skipped, a task of the same name made since is not taken.
            result = m_engine.Counters(Decimal(task.taskId), counters);
            if (result == ozu::eNotFound) {
                // Without this reset, a task deleted during the walk would make the next pass, or
                // the end of the call, return eNotFound for the whole list.
                result = ozu::sOk;
                continue;
            }
            all.push_back(MakeStatistic(counters));
        }
        // Covers what the test in the loop cannot: an empty list and a failure in the last pass.
        // The caller gets all the statistics or keeps the old vector.
        if (OZU_SUCCEEDED(result)) {
            statistics = std::move(all);
        }
        return result;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskManager::GetOdsStatistics(qel::ScanStatistic& statistic) const {
    // The totals are taken in one call, so the four numbers below come from the same copy. The
    // engine's scanErrors are what the outer record calls unprocessedObjects.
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
    // With protection off, a resident type gets kProtectionDisabled and a type of another kind
    // gets sOk; with it on, both get sOk.
    return info->kind == task_manager::TaskKind::Resident && !m_engine.ProtectionEnabled()
               ? kProtectionDisabled
               : ozu::sOk;
}

// Only inContainer is taken over. GetFunctionalLevel gives the same flag back, though in a record
// of another type.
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
    // Offered takes a reference to the type's entry, so the null of an unknown type has to be
    // sorted out before the call.
    return info == nullptr ? ozu::eNotSupported : m_engine.Offered(*info);
}

result_t TaskManager::GetTaskInfoByVantorId(std::uint32_t taskId, qel::core::TaskInfo& info) {
    return m_engine.InfoById(taskId, info);
}

// An owner's id is looked up among the same ids as a task's own, so both provider calls share one
// engine lookup.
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
    // Tracing is an aid only: the result of the tracer's lookup is dropped, while a missing event
    // storer ends the call.
    ozu::objptr_t<ozu::ITracer> tracer;
    (void)ozu::GetInterface(m_locator, tracer.Ref());
    if (const result_t result = OZU_TRACE_CHECK_RESULT(
            tracer.get(), ozu::GetInterface(m_locator, storer.Ref()), "Cannot get IEventStorer");
        OZU_FAILED(result)) {
        return result;
    }
    // The stored tasks are read in full before the engine is told of them, so a failed read
    // reports nothing.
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

// The fixed requester takes the place of a user's credential, since this interface has no argument
// for one. The synchronizer's other changes use it too.
result_t TaskManager::CreateTaskPMX(qel::core::TaskInfo& info) {
    return m_engine.Create(info, nullptr, kAdministrationServer);
}

result_t TaskManager::DeleteTaskPMX(const string16_t& task) {
    return m_engine.Delete(task, kAdministrationServer);
}

result_t TaskManager::SetSchedulePMX(const string16_t& task, const qel::settings::TaskSchedule& schedule) {
    return m_engine.SetSchedule(task, schedule, kAdministrationServer);
}

result_t TaskManager::GetSchedulePMX(const string16_t& task, qel::settings::TaskSchedule& schedule) const {
    return m_engine.GetSchedule(task, schedule);
}

// The interface has no place for validation messages, so this goes to the engine's plain
// SetSettings and the result code is the whole answer.
result_t TaskManager::SetSettingsPMX(const string16_t& task, const ozu::any_struct_t& settings) {
    return m_engine.SetSettings(task, settings, kAdministrationServer);
}

// The braces make an empty credential, meaning that no user stands behind the call. Stopping,
// pausing and resuming below do the same.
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
        // An exception is the one sign of failure looked for here, and the handler turns it into a
        // result code.
        m_engine.StartScheduler();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

// Read anew for each scan to be created, so a changed limit counts from the next creation on and
// does not touch scans already alive. It must not take m_scanFilesMutex, which its caller holds
// and which is not recursive.
std::uint32_t TaskManager::ScanFileLimit() const {
    ozu::objptr_t<qel::INonRemoteAppSettingsProvider> provider;
    qel::settings::AppSettings settings;
    if (OZU_SUCCEEDED(ozu::GetInterface(m_locator.get(), provider.Ref())) &&
        OZU_SUCCEEDED(provider->GetShadowedAppSettings(settings))) {
        return settings.limitNumberOfScanFileTasks;
    }
    // Without the provider or its settings, the limit is the one a default-constructed record
    // carries, so creation does not fail for want of settings.
    return qel::settings::AppSettings{}.limitNumberOfScanFileTasks;
}

// The steps that can refuse the request for its own sake (identity, settings, paths) come first;
// only then is a place in the count taken, a name found and the engine's task made.
result_t TaskManager::CreateScanFile(const ozu::any_struct_t& settings,
                                     const ozu::types::vector_t<qel::NativePath>& paths,
                                     const ozu::optional_t<qel::types::Action::Type>& action,
                                     qel::IQelTask** task, const ozu::optional_t<qel::UserCred>& cred) {
    if (task == nullptr || paths.empty()) {
        return ozu::eInvalidArgument;
    }
    try {
        // A user who is not an administrator scans with the rights the user logs in with: the scan reads
        // and removes only what that user could. Without them known, nothing is scanned for the user.
        std::optional<qel::tools::FileIdentity> identity;
        // The role is tested as a bit mask, so a user with the administrator bit among others
        // counts as one. A call without a credential is the service's own; in both cases identity
        // stays empty.
        if (cred && (cred->role & qel::Role::Admin) == 0) {
            // Filled apart and moved into identity only after the lookup has succeeded, so a
            // partly filled identity is not used for a scan.
            qel::tools::FileIdentity user;
            if (const ozu::CheckedResult found =
                    OZU_CHECKED_RESULT(qel::tools::UserFileIdentity(cred->uid, user));
                OZU_FAILED(found.code)) {
                ozu::objptr_t<ozu::ITracer> tracer;
                (void)ozu::GetInterface(m_locator, tracer.Ref());
                OZU_TRACE_FAILED_RESULT(
                    tracer.get(), found.expression, found.code,
                    "No file scan for user " << cred->uid << ": the user's groups are unknown");
                return ozu::eAccessDenied;
            }
            identity = std::move(user);
        }
        ozu::any_struct_t chosen = settings;
        // An empty holder asks for the default settings of an on-demand scan, so a caller can give
        // paths alone.
        if (chosen.get() == nullptr) {
            const result_t made =
                qel::tools::MakeDefaultTaskSettings(m_locator.get(), u"Scan_File", u"ODS", chosen);
            if (OZU_FAILED(made)) {
                return made;
            }
        }
        // Settings of another task type fail this cast and are refused, since the code below
        // changes fields of this record only.
        const auto* given = ozu::anydescrptr_cast<qel::settings::ODSSettings>(chosen);
        if (given == nullptr) {
            return ozu::eInvalidArgument;
        }
        // The action and the paths are written into a copy, so the record the caller passed stays
        // as it was.
        qel::settings::ODSSettings scan = *given;
        // A given action replaces only the first action; the rest of the scan settings stays as
        // chosen.
        if (action) {
            scan.scan.firstAction = *action;
        }
        // The paths replace the areas of the settings. If the old areas stayed, a request for two
        // files would also scan whatever the settings named.
        scan.scope.areas.clear();
        for (const qel::NativePath& path : paths) {
            qel::settings::ScanArea area;
            area.name = u"Scan_File";
            area.path = path;
            scan.scope.areas.push_back(std::move(area));
        }

        std::uint64_t number = 0;
        {
            // The test and the increment share one lock. Otherwise, with a limit of 5 and 4 scans
            // alive, two threads could both see 4 and end up with 6.
            std::lock_guard lock(m_scanFilesMutex);
            const std::uint32_t limit = ScanFileLimit();
            // A limit of 0 means no limit. With a limit of 5, the fifth scan passes because 4 are
            // alive, and a sixth is refused.
            if (limit != 0 && m_scanFiles >= limit) {
                return kScanTaskLimitReached;
            }
            // The place is taken before the engine's task exists, so that the creation itself can
            // run without the lock.
            ++m_scanFiles;
            number = m_nextScanFile++;
        }
        qel::core::TaskInfo info;
        info.taskType = u"ODS";
        info.settings = qel::tools::MakeAnyStruct(m_locator.get(), scan);
        // Starting with the code for a taken name makes the loop run at least once; each other
        // result, success or failure, ends it.
        result_t result = ozu::eAlreadyDone;
        while (result == ozu::eAlreadyDone) {
            // Moves on only the local number. If Scan_File_1 is taken, this call goes on to
            // Scan_File_2 while m_nextScanFile is already 2, so the next call may also have to
            // step past that name.
            const std::string name = "Scan_File_" + std::to_string(number++);
            info.taskName = string16_t(std::u16string(name.begin(), name.end()));
            // An identity makes the scan run with that user's rights, an empty one with those of
            // the service. On success the engine has set info.taskId, which the task object below
            // is built from.
            result = m_engine.CreateOneOff(info, identity);
        }
        // No task object exists yet whose destructor would give the place back, so it is given
        // back here.
        if (OZU_FAILED(result)) {
            std::lock_guard lock(m_scanFilesMutex);
            --m_scanFiles;
            return result;
        }
        // From here the task object owns the engine's task and the count.
        *task = new ozu::Object<ScanFileTask, ozu::SimpleObjectFactory>(this, info.taskId, cred);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskManager::StopScheduler() {
    m_engine.StopScheduler();
    return ozu::sOk;
}

// Running tasks are ended through an engine call of their own; StopScheduler does not make it, so
// a caller who wants both has to call both.
result_t TaskManager::StopAllRuns() {
    m_engine.StopRuns();
    return ozu::sOk;
}

result_t CreateTaskManager(ozu::IServiceLocator* locator, task_manager::EngineOptions options,
                           TaskManager** out) {
    if (locator == nullptr || out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        // The false makes the pointer adopt the reference the new object starts with. Adding
        // another would leave one too many after Detach, and the manager would not be freed.
        ozu::objptr_t<TaskManager> manager(
            new ozu::Object<TaskManager, ozu::SimpleObjectFactory>(locator, std::move(options)), false);
        // Loading can fail, which a constructor cannot report by result code, so it is a step of
        // its own. On failure the local pointer frees the manager and *out is not written.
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
    // Registration follows only a successful load, so a manager that failed to load cannot be
    // found through root. The result returned is then that of the registration.
    if (OZU_SUCCEEDED(result)) {
        result = root.RegisterAs<qel::IQelTaskManager, qel::IQelTaskManagerHelper, qel::ITaskInfoProvider,
                                 qel::ITaskSynchronizer, qel::ITaskScheduler, qel::ITaskRuns,
                                 qel::IQelScanFileFactory>(static_cast<qel::IQelTaskManager*>(manager.get()));
    }
    return result;
}

}  // namespace platform
