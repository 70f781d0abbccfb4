/*
 * Keeps the table of tasks, changes and schedules them, runs them, and reports their states,
 * progress and changes on the event bus. m_mutex guards the table, the runs' flags and counters
 * and the event queue; policy questions, engine starts and thread joins are made without it. A
 * started scan or one-shot task gets a thread that goes through RunBody to Finish, while a
 * resident task lives in its engine. Changes to settings, schedules and the set of tasks go
 * through MakeChange: alter, Save, roll back on failure, queue an event. Load fills the table
 * before StartScheduler works on it, and StopRuns ends the activity.
 */
#include "platform/task_manager/task_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>
#include <thread>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "platform/inventory/inventory.h"
#include "platform/task_manager/schedule_times.h"
#include "platform/task_manager/scope_walker.h"
#include "platform/task_manager/task_store.h"
#include "qel_common/app_settings/policy_provider.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/schedule_text/schedule_text.h"
#include "qel_common/settings/scan_settings_change_list.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/sections/settings_validator.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/task_settings_tools/task_settings_tools.h"

namespace platform::task_manager {
namespace {

using ozu::types::string16_t;
using qel::types::AdditionalName;
using qel::types::EventName;
using namespace qel::task_manager;

// A row of the table below. The id becomes the key in m_tasks, so two rows with one id would leave
// just the later one. The type must be a name FindTaskType knows, because SeedBuiltInTasks uses
// the pointer it gets without a test.
struct BuiltInTask {
    std::uint64_t id;
    const char16_t* name;
    const char16_t* type;
};

// The tasks every installation has; they can be changed but not deleted.
constexpr BuiltInTask kBuiltInTasks[] = {
    {1, u"File_Threat_Protection", u"OAS"},
    {2, u"Scan_My_Computer", u"ODS"},
    {3, u"Critical_Areas_Scan", u"ODS"},
    {4, u"Update", u"Update"},
    {5, u"Rollback", u"Rollback"},
    {6, u"Backup", u"Backup"},
    {7, u"System_Integrity_Monitoring", u"OAFIM"},
    {8, u"Firewall_Management", u"Firewall"},
    {9, u"Encryption_Guard", u"EncryptionGuard"},
    {10, u"Device_Control", u"DeviceControl"},
    {11, u"Web_Threat_Protection", u"WTP"},
    {12, u"Removable_Drives_Scan", u"RDS"},
    {13, u"Network_Threat_Protection", u"NTP"},
    {14, u"Behavior_Detection", u"BehaviorDetection"},
    {15, u"Application_Control", u"AppControl"},
    {16, u"Container_Scan", u"ContainerScan"},
    {17, u"Inventory_Scan", u"InventoryScan"},
};

// The events of the changes of the kept tasks.
constexpr EventName::Type kChangeEvents[] = {EventName::TaskSettingsChanged, EventName::TaskScheduleChanged,
                                             EventName::TaskCreated, EventName::TaskDeleted};

// The runtime field that numbers a change event for the engine's own receiver; nobody else reads it.
constexpr std::uint32_t kChangeNumber = 0x43484E47;

// Failed is shown outside the engine as Stopped. The other values are cast number for number, so a
// RunState that is added or moved must keep the numeric value of its TaskState twin.
qel::types::TaskState::Type ProductState(RunState state) {
    return state == RunState::Failed ? qel::types::TaskState::Stopped
                                     : static_cast<qel::types::TaskState::Type>(state);
}

// Stopping counts as active, because the run or the engine is still at work then. Deleting a task,
// starting it again and clearing its counters wait for this to turn false.
bool IsActive(RunState state) {
    return state != RunState::Stopped && state != RunState::Failed;
}

std::string Narrow(const string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

// An edit as the command line gives it: "--del-path /a".
std::string ScanEditText(const qel::settings::ScanSettingsChange& edit) {
    using Change = qel::settings::ScanSettingsChange;
    // Whatever is not Add is written as a deletion and whatever is not ScanPath as an exclusion,
    // so a new action or kind would need an option of its own here.
    const bool path = edit.kind == Change::ScanPath;
    const char* option = edit.action == Change::Add ? (path ? "--add-path" : "--add-exclusion")
                                                    : (path ? "--del-path" : "--del-exclusion");
    return std::string(option) + " " + std::string(edit.value.view());
}

// Whether the policy in force lets the task be started (or stopped); without a policy provider no
// policy is in force. A provider that cannot answer blocks the request.
bool PolicyAllows(ozu::IServiceLocator* locator, const string16_t& task,
                  result_t (qel::IPolicyProvider::*question)(const string16_t&, bool&) const) {
    ozu::objptr_t<qel::IPolicyProvider> policy;
    if (OZU_FAILED(ozu::GetInterface(locator, policy.Ref()))) {
        return true;
    }
    bool allowed = false;
    return OZU_SUCCEEDED(((*policy).*question)(task, allowed)) && allowed;
}

// The number QueueChange gave the event; 0 for another event.
std::uint64_t ChangeNumberOf(const qel::Event& event) {
    for (const qel::RuntimeField& field : event.runtimeFields) {
        // The type is tested before Get, so a field of the same name that holds another kind of
        // value is passed over and not read as a number.
        if (field.name == kChangeNumber && field.data.Type() == ozu::types::VariantType::UInt64) {
            return field.data.Get<ozu::types::VariantType::UInt64>();
        }
    }
    return 0;
}

// Decides whether SetSchedule reports a change. A field added to TaskSchedule has to be compared
// here too, or a change to it alone would be saved and raise no event.
bool SameSchedule(const qel::settings::TaskSchedule& a, const qel::settings::TaskSchedule& b) {
    return a.ruleType == b.ruleType && a.startTime.view() == b.startTime.view() &&
           a.randomInterval == b.randomInterval && a.runMissedStartRules == b.runMissedStartRules;
}

}  // namespace

// No credential gives a default requester, the same that CreateOneOff passes. With one, the change
// is reported as the user's, under the uid and name of the credential.
Requester Requester::Caller(const Credential& cred) {
    if (!cred) {
        return {};
    }
    return {qel::types::Initiator::User, qel::UserInfo{cred->uid, cred->userName}};
}

// Hears the engine's change events back from the bus, on the bus's delivering thread.
class TaskEngine::ChangeListener : public ozu::object::Ifaces<qel::IEventsReceiver> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // The pointer is borrowed. StopListening clears it before the engine goes, so the listener may
    // outlive the engine if the bus still holds it.
    explicit ChangeListener(TaskEngine& engine) : m_engine(&engine) {}

    // After this no event reaches the engine, even one the bus is delivering still.
    void Detach() {
        // Waits for a Heard call in progress, which takes the engine's m_mutex while this mutex is
        // held. Detach must therefore not be called by a thread that holds the engine's m_mutex,
        // or the two would block each other.
        std::lock_guard lock(m_mutex);
        m_engine = nullptr;
    }

    result_t OnMessageReceive(const qel::Event& event) override {
        // Zero means that the event carries no change number, as with a task event that
        // QueueChange did not make; it is accepted and ignored.
        if (const std::uint64_t change = ChangeNumberOf(event); change != 0) {
            std::lock_guard lock(m_mutex);
            if (m_engine != nullptr) {
                m_engine->Heard(change);
            }
        }
        return ozu::sOk;
    }

    result_t GetReceiverName(string16_t& name) override {
        name = u"TaskChangesListener";
        return ozu::sOk;
    }

private:
    std::mutex m_mutex;
    TaskEngine* m_engine;
};

// One execution of a scan or one-shot task. Each start makes a new Run, so stop is never set back.
// Apart from the thread and its mutex, the fields are used under the engine's m_mutex. The thread
// must be joined before the last shared_ptr goes, since destroying a joinable std::thread ends the
// process.
struct TaskEngine::Run {
    // Any thread that must see the run ended may wait here, several at once.
    void Join() {
        // Two threads may not join one std::thread at the same time. The second waits here until
        // the first has joined and then finds nothing joinable. The engine's m_mutex must not be
        // held by the caller, because the run needs it to finish.
        std::lock_guard lock(joining);
        if (thread.joinable()) {
            thread.join();
        }
    }

    std::thread thread;
    std::mutex joining;
    bool stop = false;
    // The wish, not the state: Checkpoint acts on it after the file in hand, and the task shows
    // Pausing or Resuming until then.
    bool pause = false;
    bool failed = false;
    // Stays after the run has ended, so Counters can show the last result until the next start or
    // ClearCounters.
    RunCounters counters;
    // The last percentage reported. It begins at 0, so a run raises no progress event before it
    // gets past 0.
    std::uint32_t percent = 0;
};

// Held by pointer in m_tasks and used under m_mutex. An active task is not deleted, which lets
// Checkpoint keep its reference to one while it waits with the mutex released.
struct TaskEngine::Task {
    std::uint64_t id = 0;
    string16_t name;
    string16_t displayName;
    const TaskTypeInfo* type = nullptr;
    bool builtIn = false;
    ozu::any_struct_t settings;
    std::optional<qel::settings::TaskSchedule> schedule;  // none for resident tasks
    // Local time in seconds up to which the starts of the schedule are settled, whether made or
    // written off. The scheduler weighs it against the clock when it begins, to find the starts
    // that were missed. Without a value Save writes no account for the task.
    std::optional<std::int64_t> accountedUpTo;            // see StartScheduler
    bool oneOff = false;                                  // not kept in the file
    std::optional<qel::tools::FileIdentity> identity;     // the objects' access of a one-off scan
    RunState state = RunState::Stopped;
    // The number of the latest start, 0 before the first one since loading. A start that is
    // accepted takes a new number, so it tells the runs of one task apart.
    std::uint64_t runtimeTaskId = 0;
    ozu::optional_t<qel::UserInfo> user;
    qel::types::Initiator::Type initiator = qel::types::Initiator::Product;
    std::shared_ptr<Run> run;  // the last run; its thread is joined before the next one
};

namespace {

// Events name a task by this text. It is a reference into the task, so it is good only as long as
// the task and its names stay unchanged.
const string16_t& DisplayName(const auto& task) {
    return task.displayName.empty() ? task.name : task.displayName;
}

}  // namespace

TaskEngine::TaskEngine(ozu::IServiceLocator* locator, EngineOptions options)
    : m_locator(locator),
      m_storePath(std::move(options.storePath)),
      m_beginScan(std::move(options.beginScan)),
      m_skippedTrees(std::move(options.skippedTrees)),
      m_changeHeardWait(options.changeHeardWait) {
    (void)ozu::GetInterface(m_locator, m_tracer.Ref());
    // Started in the body, when the members the thread uses have been constructed. From here on
    // queued events are published, even before Load.
    m_publisher = std::thread(&TaskEngine::Publisher, this);
}

TaskEngine::~TaskEngine() {
    StopRuns();
    {
        std::lock_guard lock(m_mutex);
        // Publisher leaves only when this is set and the queue is empty, so events still queued go
        // out before the join below returns.
        m_stopping = true;
        m_eventsQueued.notify_all();
    }
    m_publisher.join();
}

// The order matters. The listener and the scheduler end first, so nothing new comes from them;
// then m_closed makes StartAs refuse and the runs are told to stop; then the resident engines
// stop; last the queue drains. The destructor calls this again: by then the listener and the
// scheduler are gone and a joined run is passed over.
void TaskEngine::StopRuns() {
    StopListening();
    StopScheduler();
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changeHeard.notify_all();  // nobody waits for a change event any more
        for (auto& [id, task] : m_tasks) {
            // A finished run comes back from AskToStop as well, because its thread still has to be
            // joined.
            if (std::shared_ptr<Run> run = AskToStop(*task)) {
                runs.push_back(std::move(run));
            }
        }
    }
    // Joined without m_mutex, which a run needs in Checkpoint and Finish before its thread can
    // end.
    for (const auto& run : runs) {
        run->Join();
    }
    StopResidentEngines();
    std::unique_lock lock(m_mutex);
    // The event being published has already left m_events, so an empty queue alone does not prove
    // that it was handed over; m_publishing covers that gap.
    m_eventsPublished.wait(lock, [this] { return m_events.empty() && !m_publishing; });
}

// A resident task keeps its state (it protects again at the next start), but its engine stops before
// the components that it calls go away.
void TaskEngine::StopResidentEngines() {
    // The engines are only gathered under the lock. Stop is called after it is released, because
    // an engine's threads may need the task manager before they can end.
    std::vector<ozu::objptr_t<IResidentEngine>> residents;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, task] : m_tasks) {
            if (task->type->kind == TaskKind::Resident && IsActive(task->state)) {
                if (auto engine = ResidentEngineOf(m_locator, task->type->name)) {
                    residents.push_back(std::move(engine));
                }
            }
        }
    }
    for (const auto& engine : residents) {
        engine->Stop();
    }
}

// Called with m_mutex held.
std::shared_ptr<TaskEngine::Run> TaskEngine::AskToStop(Task& task) {
    // Nothing to join, as with a resident task, which works in its engine and has no Run.
    if (!task.run) {
        return nullptr;
    }
    // A task already Stopping keeps its state, so the event is not raised twice, and an ended one
    // stays Stopped or Failed. Setting the flag below changes nothing for either.
    if (IsActive(task.state) && task.state != RunState::Stopping) {
        SetState(task, RunState::Stopping);
    }
    task.run->stop = true;
    m_runChanged.notify_all();
    return task.run;
}

// Fails only when the records cannot be registered or the built-in tasks cannot be made. A file
// that is missing or bad in one part is given up as a whole in favour of the built-in tasks, so
// one unreadable task takes the file's other tasks with it.
result_t TaskEngine::Load() {
    ozu::CheckedResult registered = OZU_CHECKED_RESULT(RegisterTaskSettingsMetaInfo(m_locator));
    if (OZU_SUCCEEDED(registered.code)) {
        registered = OZU_CHECKED_RESULT(RegisterTaskStoreMetaInfo(m_locator));
    }
    if (OZU_FAILED(registered.code)) {
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), registered.expression, registered.code,
                                "Cannot register the task records");
        return registered.code;
    }
    ozu::CheckedResult loaded{ozu::sOk, nullptr};
    std::lock_guard lock(m_mutex);
    TaskStore store;
    try {
        loaded = OZU_CHECKED_RESULT(LoadTaskStore(m_locator, m_storePath, store));
        // The accounts come as a list apart from the tasks. The map finds them by task id, and an
        // account whose task is absent or has no schedule is left unused.
        std::map<std::uint64_t, std::int64_t> accounts;
        for (const TaskAccount& account : store.accounts) {
            accounts[account.taskId] = account.accountedUpTo;
        }
        for (const StoredTask& stored : store.tasks) {
            auto task = std::make_unique<Task>();
            task->id = stored.taskId;
            task->name = stored.name;
            task->displayName = stored.displayName;
            // Null for a type name that is not known. That becomes eInvalidType below, before the
            // task can reach m_tasks, where the type is used without a test.
            task->type = FindTaskType(stored.type);
            task->builtIn = stored.builtIn;
            if (stored.hasSchedule) {
                task->schedule = stored.schedule;
                if (const auto account = accounts.find(stored.taskId); account != accounts.end()) {
                    task->accountedUpTo = account->second;
                }
            }
            if (OZU_SUCCEEDED(loaded.code)) {
                loaded = OZU_CHECKED_RESULT(task->type != nullptr ? ozu::sOk : ozu::eInvalidType);
            }
            if (OZU_SUCCEEDED(loaded.code)) {
                loaded = OZU_CHECKED_RESULT(SettingsFromBlob(m_locator, stored.settings, task->settings));
            }
            if (OZU_FAILED(loaded.code)) {
                break;
            }
            m_tasks[task->id] = std::move(task);
        }
    } catch (...) {
        loaded = OZU_CHECKED_RESULT(ozu::ManageException());
    }
    if (OZU_SUCCEEDED(loaded.code)) {
        // The larger number wins, so a file cannot lower the counter: 40 in the file against 100
        // in memory leaves 100.
        m_nextTaskId = std::max<std::uint64_t>(store.nextTaskId, m_nextTaskId);
        // Run numbers begin at 1 because 0 means "whichever run was last" to ClearCounters.
        m_nextRuntimeTaskId = std::max<std::uint64_t>(store.nextRuntimeTaskId, 1);
        return ozu::sOk;
    }
    if (loaded.code != ozu::eFileNotFound) {
        OZU_TRACE_FAILED_RESULT(
            m_tracer.get(), loaded.expression, loaded.code,
            "Cannot read the tasks from " << m_storePath << ", starting with the built-in tasks");
    }
    // Tasks read before the fault go too, so the table never mixes part of a file with the
    // built-in set.
    m_tasks.clear();
    try {
        SeedBuiltInTasks();
    } catch (...) {
        m_tasks.clear();
        return ozu::ManageException();
    }
    return ozu::sOk;  // the file is written at the first change
}

// An exception on the way leaves part of the set in the table; Load catches it, clears the table
// and returns the error.
void TaskEngine::SeedBuiltInTasks() {
    for (const BuiltInTask& builtIn : kBuiltInTasks) {
        auto task = std::make_unique<Task>();
        task->id = builtIn.id;
        task->name = builtIn.name;
        task->type = FindTaskType(string16_t(builtIn.type));
        task->builtIn = true;
        task->settings = DefaultSettings(m_locator, *task->type, task->name);
        // Having a schedule at all, even a default one, is what makes a task schedulable. Without
        // it GetSchedule and SetSchedule answer eNotSupported and the scheduler passes the task
        // by.
        if (task->type->kind != TaskKind::Resident) {
            task->schedule.emplace();
        }
        // std::move is only a cast, so the id is still read from the task before the map's pointer
        // takes it over.
        m_tasks[task->id] = std::move(task);
    }
}

// Called with m_mutex held.
result_t TaskEngine::Save() {
    // Writes the whole table each time and holds the lock while the file is written. A failure
    // leaves memory as it is: the caller that changed it has to roll back.
    try {
        TaskStore store;
        store.nextTaskId = m_nextTaskId;
        store.nextRuntimeTaskId = m_nextRuntimeTaskId;
        for (const auto& [id, task] : m_tasks) {
            // The one-off task itself is not kept, but its id has already raised nextTaskId above,
            // so the id is not given again after a restart.
            if (task->oneOff) {
                continue;
            }
            StoredTask stored;
            stored.taskId = id;
            stored.name = task->name;
            stored.type = string16_t(task->type->name);
            stored.displayName = task->displayName;
            stored.builtIn = task->builtIn;
            stored.hasSchedule = task->schedule.has_value();
            if (task->schedule) {
                stored.schedule = *task->schedule;
            }
            if (const result_t result = SettingsToBlob(m_locator, task->settings, stored.settings);
                OZU_FAILED(result)) {
                return result;
            }
            store.tasks.push_back(std::move(stored));
            if (task->accountedUpTo) {
                store.accounts.push_back({id, *task->accountedUpTo});
            }
        }
        const result_t result =
            OZU_TRACE_CHECK_RESULT(m_tracer.get(), SaveTaskStore(m_locator, m_storePath, store),
                                   "Cannot write the tasks to " << m_storePath);
        return result;
    } catch (...) {
        return ozu::ManageException();
    }
}

// Must be called with m_mutex held, and the pointer is good only while it stays held. An id is
// tried before the names.
TaskEngine::Task* TaskEngine::Find(const string16_t& text) const {
    const std::string narrow = Narrow(text);
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), id);
    // Text counts as an id only when digits fill it: "12" and "012" give 12, while "12a", "-1" or
    // a number too large for 64 bits go on to the names. An id that no task has is tried as a name
    // as well.
    if (error == std::errc() && end == narrow.data() + narrow.size() && !narrow.empty()) {
        if (const auto found = m_tasks.find(id); found != m_tasks.end()) {
            return found->second.get();
        }
    }
    for (const auto& [taskId, task] : m_tasks) {
        if (task->name == text) {
            return task.get();
        }
    }
    return nullptr;
}

bool TaskEngine::Exists(const string16_t& text) const {
    std::lock_guard lock(m_mutex);
    return Find(text) != nullptr;
}

// Called with m_mutex held. The display name goes out as stored, empty when unset, whereas events
// fall back to the task's name through DisplayName.
qel::core::TaskInfo TaskEngine::MakeInfo(const Task& task) const {
    qel::core::TaskInfo info;
    info.taskId = task.id;
    info.runtimeTaskId = task.runtimeTaskId;
    info.taskName = task.name;
    info.taskType = string16_t(task.type->name);
    info.displayName = task.displayName;
    info.settings = task.settings;
    info.taskState = ProductState(task.state);
    info.user = task.user;
    info.initiator = task.initiator;
    info.containerScanFlag = task.name.view().starts_with(qel::core::kContainerScanPrefix);
    return info;
}

result_t TaskEngine::List(ozu::types::vector_t<qel::core::TaskInfo>& tasks) const {
    try {
        std::lock_guard lock(m_mutex);
        // Filled apart and moved out at the end, so an exception half way leaves the caller's list
        // as it was. Tasks that OfferedLocked would refuse are listed too.
        ozu::types::vector_t<qel::core::TaskInfo> list;
        for (const auto& [id, task] : m_tasks) {
            list.push_back(MakeInfo(*task));
        }
        tasks = std::move(list);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskEngine::Info(const string16_t& text, qel::core::TaskInfo& info) const {
    try {
        std::lock_guard lock(m_mutex);
        const Task* task = Find(text);
        if (task == nullptr) {
            return ozu::eNotFound;
        }
        if (const result_t offered = OfferedLocked(*task->type); OZU_FAILED(offered)) {
            return offered;
        }
        info = MakeInfo(*task);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

// Takes the number as an id and nothing else. OfferedLocked is not asked, so in a container this
// answers for a resident task that Info refuses.
result_t TaskEngine::InfoById(std::uint64_t taskId, qel::core::TaskInfo& info) const {
    try {
        std::lock_guard lock(m_mutex);
        const auto found = m_tasks.find(taskId);
        if (found == m_tasks.end()) {
            return ozu::eNotFound;
        }
        info = MakeInfo(*found->second);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskEngine::CurrentUpdateInfo(qel::core::TaskInfo& info) const {
    try {
        std::lock_guard lock(m_mutex);
        const Task* current = nullptr;
        for (const auto& [id, task] : m_tasks) {
            // The first updater met is kept until an active one replaces it and ends the search.
            // With the first idle and the second running the answer is the second; with both idle
            // it is the first.
            if (task->type->worker == TaskWorker::BasesUpdater &&
                (current == nullptr || IsActive(task->state))) {
                current = task.get();
                if (IsActive(task->state)) {
                    break;
                }
            }
        }
        if (current == nullptr) {
            return ozu::eNotFound;
        }
        info = MakeInfo(*current);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskEngine::Type(const string16_t& text, string16_t& type) const {
    std::lock_guard lock(m_mutex);
    const Task* task = Find(text);
    if (task == nullptr) {
        return ozu::eNotFound;
    }
    type = string16_t(task->type->name);
    return ozu::sOk;
}

result_t TaskEngine::GetSettings(const string16_t& text, ozu::any_struct_t& settings) const {
    try {
        std::lock_guard lock(m_mutex);
        const Task* task = Find(text);
        if (task == nullptr) {
            return ozu::eNotFound;
        }
        settings = task->settings;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

// Replaces the whole record and checks only its kind; SetCheckedSettings is the way that validates
// the values. kRestartRequired is returned after the new settings have been stored, so a caller
// must not take it for a refusal.
result_t TaskEngine::SetSettings(const string16_t& text, const ozu::any_struct_t& settings,
                                 const Requester& requester) {
    return MakeChange(requester, [&](std::uint64_t& change) -> result_t {
        Task* task = Find(text);
        if (task == nullptr) {
            return ozu::eNotFound;
        }
        // A record of another kind is refused before anything changes, since RunBody later hands
        // the stored one to the type's own scopeOf.
        if (settings.meta() == nullptr || settings.get() == nullptr ||
            settings.meta()->id != task->type->settingsMeta().id) {
            return ozu::eInvalidArgument;
        }
        // A run works on the settings it started with; on-demand tasks take new ones only when stopped.
        if (task->type->kind != TaskKind::Resident && IsActive(task->state)) {
            return kInvalidTaskState;
        }
        // Made before the swap and compared afterwards: storing equal settings writes the file but
        // raises no event.
        const ozu::types::string8_t before = qel::tools::SettingsToString(m_locator, task->settings);
        ozu::any_struct_t previous = std::move(task->settings);
        task->settings = settings;
        const result_t saved = Save();
        if (OZU_FAILED(saved)) {
            // The task goes back to its former settings. The engine has not been told of the new
            // ones yet, so nothing else needs undoing.
            task->settings = std::move(previous);
            return saved;
        }
        // A resident task protects with its new settings from now on.
        if (task->type->kind == TaskKind::Resident && IsActive(task->state)) {
            // The new settings stay stored even if the engine does not take them; that failure is
            // traced, and the result remains the one of the save.
            if (const auto engine = ResidentEngineOf(m_locator, task->type->name)) {
                (void)OZU_TRACE_CHECK_RESULT(
                    m_tracer.get(), engine->Apply(settings),
                    "Task " << task->id << " keeps protecting with its former settings");
            }
        }
        // Text that could not be made counts as changed.
        const ozu::types::string8_t after = qel::tools::SettingsToString(m_locator, task->settings);
        if (!task->oneOff && (after.empty() || after.view() != before.view())) {
            change = QueueChange(EventName::TaskSettingsChanged, *task, requester, after);
        }
        return task->type->needsRestart(previous, task->settings) ? kRestartRequired : saved;
    });
}

// Works on records of its own and stores only at the end, so a refusal by the policy, a value that
// does not fit or a failed edit leaves the task unchanged. The order is read, ask the policy,
// apply the named values, apply the list edits, validate, store.
result_t TaskEngine::ChangeSettings(const string16_t& text, const qel::settings::SettingsChangeList& changes,
                                    qel::ValidationMessages& messages, const Requester& requester) {
    ozu::any_struct_t current;
    result_t result = GetSettings(text, current);
    if (OZU_FAILED(result)) {
        return result;
    }
    if (ozu::objptr_t<qel::IPolicyProvider> policy;
        OZU_SUCCEEDED(ozu::GetInterface(m_locator, policy.Ref()))) {
        string16_t refused;
        if (result = policy->CheckChangeList(changes, refused); OZU_FAILED(result)) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "The policy refuses the change: " << Narrow(refused));
            return result;
        }
    }
    // A list that names no record is meant for the task's own.
    qel::settings::SettingsChangeList named;
    // A record id of 0 means that the sender named none. The list is const, so the id is filled
    // into a copy.
    if (changes.serId == 0 && current.meta() != nullptr) {
        named = changes;
        named.serId = current.meta()->id;
    }
    ozu::any_struct_t changed;
    result =
        qel::tools::UpdateSettings(m_locator, current, named.serId != 0 ? named : changes, changed, messages);
    if (OZU_FAILED(result)) {
        return result;
    }
    // The scan-path and exclusion edits apply after the named settings, in the order they came; the
    // first that cannot apply (a path to delete that is not there, a task without such a list) is named.
    if (changes.codedTexts.has_value()) {
        for (const qel::settings::ScanSettingsChange& edit :
             qel::settings::FromCodedTexts(*changes.codedTexts)) {
            // One edit per call, so the message can name the very edit that failed. Those before
            // it have changed only the local record, which is then dropped.
            if (OZU_FAILED(qel::tools::ModifyScanSettings(m_tracer.get(), {edit}, changed))) {
                qel::validators::AddMessage(messages, qel::Msg::CannotApplyOptionToTask2, ScanEditText(edit),
                                            Narrow(text));
                return ozu::eFail;
            }
        }
    }
    return SetCheckedSettings(text, changed, messages, requester);
}

result_t TaskEngine::SetCheckedSettings(const string16_t& text, const ozu::any_struct_t& settings,
                                        qel::ValidationMessages& messages, const Requester& requester) {
    // Whatever road a record takes, it is checked as a new task's is.
    if (const result_t valid =
            qel::validators::ValidateSettings(m_locator, settings, messages, qel::validators::modes::Default);
        OZU_FAILED(valid)) {
        return valid;
    }
    return SetSettings(text, settings, requester);
}

result_t TaskEngine::SetDefaultSettings(const string16_t& text, const Requester& requester) {
    try {
        ozu::any_struct_t defaults;
        {
            std::lock_guard lock(m_mutex);
            const Task* task = Find(text);
            if (task == nullptr) {
                return ozu::eNotFound;
            }
            defaults = DefaultSettings(m_locator, *task->type, task->name);
        }
        // Called after the lock is released, because SetSettings takes m_mutex itself and a
        // std::mutex must not be locked twice by one thread. If the task was deleted in between,
        // the answer is eNotFound.
        return SetSettings(text, defaults, requester);
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskEngine::GetSchedule(const string16_t& text, qel::settings::TaskSchedule& schedule) const {
    std::lock_guard lock(m_mutex);
    const Task* task = Find(text);
    if (task == nullptr) {
        return ozu::eNotFound;
    }
    if (!task->schedule) {
        return ozu::eNotSupported;
    }
    schedule = *task->schedule;
    return ozu::sOk;
}

result_t TaskEngine::SetSchedule(const string16_t& text, const qel::settings::TaskSchedule& schedule,
                                 const Requester& requester) {
    return MakeChange(requester, [&](std::uint64_t& change) -> result_t {
        Task* task = Find(text);
        if (task == nullptr) {
            return ozu::eNotFound;
        }
        if (!task->schedule) {
            return ozu::eNotSupported;
        }
        const qel::settings::TaskSchedule previous = *task->schedule;
        const std::optional<std::int64_t> previousAccount = task->accountedUpTo;
        task->schedule = schedule;
        task->accountedUpTo = LocalNow();  // no start of the new schedule before it is missed
        const result_t saved = Save();
        if (OZU_FAILED(saved)) {
            task->schedule = previous;
            // The schedule and its account go back together: the old schedule with the new account
            // would count its starts up to now as settled.
            task->accountedUpTo = previousAccount;
            return saved;
        }
        // Drops the start planned from the old schedule, random delay included, and wakes the
        // scheduler to plan again.
        Reschedule(task->id);
        if (!task->oneOff && !SameSchedule(previous, schedule)) {
            change = QueueChange(EventName::TaskScheduleChanged, *task, requester,
                                 qel::tools::ScheduleToString(m_locator, schedule));
        }
        return saved;
    });
}

result_t TaskEngine::ChangeSchedule(const string16_t& text, const qel::settings::SettingsChangeList& changes,
                                    qel::ValidationMessages& messages, const Requester& requester) {
    qel::settings::TaskSchedule schedule;
    result_t result = GetSchedule(text, schedule);
    if (OZU_FAILED(result)) {
        return result;
    }
    try {
        // The list is meant for the schedule, whatever record its sender had in mind.
        qel::settings::SettingsChangeList scheduleChanges = changes;
        scheduleChanges.serId = ozu::meta::Described<qel::settings::TaskSchedule>::kId;
        for (qel::settings::SettingsChange& change : scheduleChanges.changes) {
            // The rule may be named as the schedule is shown.
            if (change.name.view() == "RuleType") {
                // A known rule name is replaced by the decimal number of its enumerator before
                // UpdateSettings sees it. Other text, a number for instance, passes unchanged and
                // is judged there.
                if (const auto rule = qel::settings::ScheduleRuleOfName(change.value.view())) {
                    const std::string number = std::to_string(static_cast<std::uint32_t>(*rule));
                    change.value = ozu::types::string8_t(number.data(), number.size());
                }
            }
        }
        ozu::any_struct_t changed;
        result = qel::tools::UpdateSettings(m_locator, qel::tools::MakeAnyStruct(m_locator, schedule),
                                            scheduleChanges, changed, messages);
        if (OZU_FAILED(result)) {
            return ozu::eInvalidArgument;
        }
        const auto& updated = *ozu::anydescrptr_cast<qel::settings::TaskSchedule>(changed);
        if (OZU_FAILED(CheckSchedule(updated, messages))) {
            return ozu::eInvalidArgument;
        }
        return SetSchedule(text, updated, requester);
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t TaskEngine::Create(qel::core::TaskInfo& info, const qel::settings::TaskSchedule* schedule,
                            const Requester& requester) {
    return CreateTask(info, schedule, false, std::nullopt, requester);
}

// Passes neither a schedule nor a requester: the task gets a default schedule, and no change event
// is queued for it.
result_t TaskEngine::CreateOneOff(qel::core::TaskInfo& info,
                                  std::optional<qel::tools::FileIdentity> identity) {
    return CreateTask(info, nullptr, true, std::move(identity), {});
}

// The common way of kept and one-off tasks. The type and the kind of the settings are checked
// before the lock is taken; the name is looked up under the same hold of the lock that adds the
// task.
result_t TaskEngine::CreateTask(qel::core::TaskInfo& info, const qel::settings::TaskSchedule* schedule,
                                bool oneOff, std::optional<qel::tools::FileIdentity> identity,
                                const Requester& requester) {
    const TaskTypeInfo* type = FindTaskType(info.taskType);
    if (type == nullptr || !type->creatable || info.taskName.empty()) {
        return ozu::eInvalidArgument;
    }
    ozu::any_struct_t settings;
    try {
        settings =
            info.settings.get() != nullptr ? info.settings : DefaultSettings(m_locator, *type, info.taskName);
    } catch (...) {
        return ozu::ManageException();
    }
    if (settings.meta() == nullptr || settings.meta()->id != type->settingsMeta().id) {
        return ozu::eInvalidArgument;
    }
    return MakeChange(requester, [&](std::uint64_t& change) -> result_t {
        if (const Task* existing = Find(info.taskName);
            existing != nullptr && existing->name == info.taskName) {
            // The caller learns the id of the task that has the name already and can go on with
            // that one.
            info.taskId = existing->id;
            return ozu::eAlreadyDone;
        }
        auto task = std::make_unique<Task>();
        // Not given back when the save fails: an id may be skipped, but it is not used twice.
        task->id = m_nextTaskId++;
        task->name = info.taskName;
        task->displayName = info.displayName;
        task->type = type;
        task->settings = std::move(settings);
        task->schedule = schedule != nullptr ? *schedule : qel::settings::TaskSchedule{};
        // Accounted from now on, so starts the schedule would have had before the task existed are
        // not made up.
        task->accountedUpTo = LocalNow();
        task->oneOff = oneOff;
        task->identity = std::move(identity);
        const std::uint64_t id = task->id;
        m_tasks[id] = std::move(task);
        const result_t saved = Save();
        if (OZU_FAILED(saved)) {
            m_tasks.erase(id);
            return kRefusedByPlatform;
        }
        info.taskId = id;
        if (!oneOff) {
            change = QueueChange(EventName::TaskCreated, *m_tasks.at(id), requester);
        }
        return ozu::sOk;
    });
}

result_t TaskEngine::Delete(const string16_t& text, const Requester& requester) {
    std::shared_ptr<Run> finished;
    const result_t result = MakeChange(requester, [&](std::uint64_t& change) -> result_t {
        Task* task = Find(text);
        if (task == nullptr) {
            return ozu::eNotFound;
        }
        if (task->builtIn) {
            // A built-in task stays in place, and nothing is written or reported.
            return ozu::sFalse;
        }
        if (IsActive(task->state)) {
            return kInvalidTaskState;
        }
        // Kept beyond the lock, so the Run does not lose its last owner before its thread is
        // joined at the end.
        finished = std::move(task->run);
        Reschedule(task->id);
        // Taken out before Save, which writes what m_tasks holds. The task lives on in removed, to
        // be put back if the write fails and to fill the event if it succeeds.
        std::unique_ptr<Task> removed = std::move(m_tasks[task->id]);
        m_tasks.erase(removed->id);
        const result_t saved = Save();
        if (OZU_FAILED(saved)) {
            m_tasks[removed->id] = std::move(removed);
        } else if (!removed->oneOff) {
            change = QueueChange(EventName::TaskDeleted, *removed, requester);
        }
        return saved;
    });
    // The run has finished; its thread only has to return.
    if (finished) {
        finished->Join();
    }
    return result;
}

// Joining the run makes sure that Finish has left the task inactive, which Delete requires. A
// resident task has no run, so an active one is not stopped here and Delete refuses it with
// kInvalidTaskState.
result_t TaskEngine::Discard(const string16_t& text) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(m_mutex);
        Task* task = Find(text);
        if (task == nullptr) {
            return ozu::eNotFound;
        }
        // Nobody may want the run any more: it stops whatever a policy says of stopping tasks.
        run = AskToStop(*task);
    }
    if (run) {
        run->Join();
    }
    return Delete(text);
}

// Called with m_mutex held, so events are queued in the order of the state changes. The event
// carries the task's user, initiator and run number, which must be set before this call.
void TaskEngine::SetState(Task& task, RunState state) {
    task.state = state;
    qel::Event event(EventName::TaskStateChanged, qel::types::DangerLevel::Informational, task.initiator);
    event.user = task.user;
    event.AddData(AdditionalName::TaskName, DisplayName(task));
    event.AddData(AdditionalName::TaskId, task.id);
    event.AddData(AdditionalName::TaskType, string16_t(task.type->name));
    event.AddData(AdditionalName::TaskState, static_cast<std::uint32_t>(ProductState(state)));
    event.AddData(AdditionalName::RuntimeTaskId, task.runtimeTaskId);
    QueueEvent(std::move(event));
}

result_t TaskEngine::Start(const string16_t& text, const Credential& cred) {
    return StartAs(text, cred, cred ? qel::types::Initiator::User : qel::types::Initiator::Product);
}

// The policy is asked without m_mutex, so the task may be gone once the lock is taken and is
// looked up again. Success for a scan means only that its thread was started; how it ends shows in
// the state. For a resident task the result is the engine's own.
result_t TaskEngine::StartAs(const string16_t& text, const Credential& cred,
                             qel::types::Initiator::Type initiator) {
    if (!Exists(text)) {
        return ozu::eNotFound;
    }
    if (!PolicyAllows(m_locator, text, &qel::IPolicyProvider::CanTaskBeStarted)) {
        return kBlockedByPolicy;
    }
    std::shared_ptr<Run> previous;
    result_t result = ozu::sOk;
    ozu::objptr_t<IResidentEngine> resident;
    ResidentTask residentTask;
    ozu::any_struct_t residentSettings;
    {
        std::lock_guard lock(m_mutex);
        Task* task = Find(text);
        if (task == nullptr) {
            return ozu::eNotFound;
        }

        if (const result_t offered = OfferedLocked(*task->type); OZU_FAILED(offered)) {
            return offered;
        }
        if (m_closed) {
            return ozu::eCancelled;
        }
        if (IsActive(task->state)) {
            return kInvalidTaskState;
        }
        if (task->type->kind == TaskKind::Resident && !m_protectionEnabled) {
            return kProtectionDisabled;
        }
        // Two updates of one type may not run side by side, and the second is answered with
        // eAlreadyDone. The task itself was found inactive above, so it cannot match here.
        const bool anotherUpdateRuns = std::any_of(m_tasks.begin(), m_tasks.end(), [&](const auto& entry) {
            return entry.second->type == task->type && task->type->worker == TaskWorker::BasesUpdater &&
                   IsActive(entry.second->state);
        });
        if (anotherUpdateRuns) {
            return ozu::eAlreadyDone;
        }
        // A resident kind whose engine this platform does not have never claims to protect.
        if (task->type->kind == TaskKind::Resident) {
            resident = ResidentEngineOf(m_locator, task->type->name);
            if (!resident) {
                return kNotBuiltHere;
            }
        }
        // Empties task->run, so if the new thread cannot be made, the counters of the former run
        // are not shown as those of this start. The former run is joined after the lock is
        // released.
        previous = std::move(task->run);
        task->runtimeTaskId = m_nextRuntimeTaskId++;
        (void)Save();  // run ids must not repeat after a restart; a failed write is traced
        task->user.reset();
        if (cred) {
            task->user = qel::UserInfo{cred->uid, cred->userName};
        }
        task->initiator = initiator;
        // Set before the lock goes, so a second start meets an active task and is refused. The
        // user, initiator and run number are filled in first because the event carries them.
        SetState(*task, RunState::Starting);
        if (task->type->kind == TaskKind::Resident) {
            residentTask.taskId = static_cast<std::uint32_t>(task->id);
            residentTask.taskName = task->name;
            residentSettings = task->settings;
        } else {
            auto run = std::make_shared<Run>();
            try {
                // The new thread stops at its first lock of m_mutex until this block ends, so
                // run->thread and task->run are both in place before it does any work.
                run->thread =
                    std::thread([this, taskId = task->id, run, settings = task->settings]() mutable {
                        RunBody(taskId, std::move(run), std::move(settings));
                    });
                task->run = std::move(run);
            } catch (...) {
                result = ozu::ManageException();
                SetState(*task, RunState::Failed);
            }
        }
    }
    // The task was no longer active, so that run has been through Finish and its thread only has
    // to return. Dropping the Run without joining it would end the process.
    if (previous) {
        previous->Join();
    }
    if (resident) {
        result = StartResident(*resident, residentTask, residentSettings);
    }
    return result;
}

// The engine starts without the lock: its threads may ask the task manager about the task.
result_t TaskEngine::StartResident(IResidentEngine& engine, const ResidentTask& task,
                                   const ozu::any_struct_t& settings) {
    const ozu::CheckedResult started = OZU_CHECKED_RESULT(engine.Start(task, settings));
    std::lock_guard lock(m_mutex);
    const auto found = m_tasks.find(task.taskId);
    // Stop may have taken over the task while its engine was starting; Stopping or Stopped must
    // then not be covered by Started.
    if (found == m_tasks.end() || found->second->state != RunState::Starting) {
        if (OZU_SUCCEEDED(started.code)) {
            engine.Stop();  // stopped while it started
        }
        return started.code;
    }
    if (OZU_FAILED(started.code)) {
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), started.expression, started.code,
                                "Task " << task.taskId << " cannot start its protection");
    }
    SetState(*found->second, OZU_SUCCEEDED(started.code) ? RunState::Started : RunState::Failed);
    return started.code;
}

void TaskEngine::StartScheduler() {
    std::lock_guard lock(m_mutex);
    // A second call while the scheduler runs changes nothing.
    if (m_scheduler.joinable()) {
        return;
    }
    m_schedulerStopping = false;
    // Plans left by an earlier scheduler are dropped. The new one works them out from the current
    // time, after it has dealt with the missed starts.
    m_nextStarts.clear();
    m_scheduler = std::thread(&TaskEngine::Scheduler, this);
}

void TaskEngine::StopScheduler() {
    std::thread scheduler;
    {
        std::lock_guard lock(m_mutex);
        m_schedulerStopping = true;
        m_scheduleChanged.notify_all();
        // The thread is moved out under the lock and joined without it, because Scheduler needs
        // m_mutex to see the flag and write its accounts. A second caller finds an empty thread
        // and returns.
        scheduler = std::move(m_scheduler);
    }
    if (scheduler.joinable()) {
        scheduler.join();
    }
}

// Called with m_mutex held. With the entry gone, the scheduler's next look plans the task afresh,
// or not at all if it has been deleted.
void TaskEngine::Reschedule(std::uint64_t taskId) {
    m_nextStarts.erase(taskId);
    m_scheduleChanged.notify_all();
}

// Has three parts: the missed starts, the loop of planned starts, and the accounts at the end.
// m_nextStarts holds at most one planned start for a task, until it falls due or Reschedule drops
// it. m_mutex is held except while waiting and while StartScheduled works, so after either the
// tasks are looked at anew.
void TaskEngine::Scheduler() {
    // A look at least once a minute follows changes of the clock and of the time zone's offset.
    constexpr std::int64_t kLongestWait = 60;
    std::mt19937_64 random(std::random_device{}());
    std::unique_lock lock(m_mutex);
    if (m_schedulerStopping) {
        return;  // nothing was accounted for
    }
    // The starts missed while the scheduler was not running: one start each, at once.
    std::int64_t now = LocalNow();
    // Ids and not pointers, because StartAs takes the lock itself and a task may be deleted before
    // its turn comes.
    std::vector<std::uint64_t> missed;
    for (const auto& [id, task] : m_tasks) {
        if (task->schedule && MakesUpMissedStart(*task->schedule, task->accountedUpTo, now)) {
            missed.push_back(id);
            // Settled before the start is tried, so a start that is refused, by a policy for
            // example, is not made up again.
            task->accountedUpTo = now;
        }
    }
    if (!missed.empty()) {
        (void)Save();  // a failed write is traced; the start is made up once more at the next start
        lock.unlock();
        StartScheduled(missed, "missed");
        lock.lock();
    }
    while (!m_schedulerStopping) {
        now = LocalNow();
        // The longest sleep of this round, which a nearer start shortens: one due in 25 seconds
        // gives a wait of 25, one due in ten minutes a wait of 60.
        std::int64_t earliest = now + kLongestWait;
        std::vector<std::uint64_t> due;
        for (const auto& [id, task] : m_tasks) {
            if (!task->schedule) {
                continue;
            }
            // A plan is kept from look to look, so the random delay is drawn once for a start and
            // not again at each wake-up.
            auto next = m_nextStarts.find(id);
            if (next == m_nextStarts.end()) {
                const std::optional<std::int64_t> start = NextStart(*task->schedule, now);
                if (!start) {
                    continue;
                }
                // The random spread delays a start by up to RandomInterval seconds.
                const std::uint64_t spread = task->schedule->randomInterval;
                // With an interval of 600, a start at 36000 falls due somewhere from 36000 to
                // 36600. An interval of 100000 is cut to one day, 86400 seconds.
                const std::int64_t delay =
                    spread == 0 ? 0
                                : static_cast<std::int64_t>(std::uniform_int_distribution<std::uint64_t>(
                                      0, std::min<std::uint64_t>(spread, 24 * 60 * 60))(random));
                // Both times are kept: due says when to start the task, and start is needed for
                // the accounts when the scheduler ends.
                next = m_nextStarts.emplace(id, PlannedStart{*start, *start + delay}).first;
            }
            if (next->second.due <= now) {
                due.push_back(id);
                task->accountedUpTo = now;
                // With the plan removed, the next look works out the following start from the time
                // it is then.
                m_nextStarts.erase(next);
                continue;
            }
            earliest = std::min(earliest, next->second.due);
        }
        if (!due.empty()) {
            (void)Save();  // a failed write is traced
            lock.unlock();
            StartScheduled(due, "scheduled");
            lock.lock();
            continue;  // the next starts after these
        }
        // Reschedule and StopScheduler end the wait early. A spurious wake-up costs only one more
        // look, since each round decides from the clock and the plans alone.
        m_scheduleChanged.wait_for(lock, std::chrono::seconds(std::max<std::int64_t>(earliest - now, 1)));
    }
    // Every start up to now was made, except one whose random delay has not passed yet.
    now = LocalNow();
    for (const auto& [id, task] : m_tasks) {
        if (task->schedule) {
            // Suppose a start at 1000 was delayed to 1300 and the scheduler stops at 1100: the
            // account becomes 999, so that start is still open. Had the next start been at 2000,
            // the account would be 1100.
            const auto next = m_nextStarts.find(id);
            task->accountedUpTo =
                next != m_nextStarts.end() && next->second.start <= now ? next->second.start - 1 : now;
        }
    }
    (void)Save();  // a failed write is traced
}

// The id goes as decimal text because StartAs takes text, and Find tries it as an id before the
// names. A start that fails is traced and not tried again, as the scheduler has already settled
// it.
void TaskEngine::StartScheduled(const std::vector<std::uint64_t>& taskIds, const char* what) {
    for (const std::uint64_t id : taskIds) {
        const std::string name = std::to_string(id);
        const result_t started = StartAs(string16_t(std::u16string(name.begin(), name.end())), {},
                                         qel::types::Initiator::Scheduler);
        if (OZU_FAILED(started)) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                      "The " << what << " start of task " << id
                             << " failed: " << ozu::detail::ResultFormatter{started});
        } else {
            OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                      "The " << what << " start of task " << id << " was made");
        }
    }
}

// For a run this only asks: Stopped comes later, from Finish on the run's own thread. For a
// resident task the call returns after its engine's Stop has.
result_t TaskEngine::Stop(const string16_t& text, const Credential&) {
    if (!Exists(text)) {
        return ozu::eNotFound;
    }
    if (!PolicyAllows(m_locator, text, &qel::IPolicyProvider::CanTaskBeStopped)) {
        return kBlockedByPolicy;
    }
    std::unique_lock lock(m_mutex);
    Task* task = Find(text);
    if (task == nullptr) {
        return ozu::eNotFound;
    }
    // The run is over and there is nothing to stop; the caller gets a code that says it failed, in
    // place of the plain kInvalidTaskState.
    if (task->state == RunState::Failed) {
        return kFailedWhileStarting;
    }
    if (!IsActive(task->state) || task->state == RunState::Stopping) {
        return kInvalidTaskState;
    }
    // Shown before the lock is released, so a second Stop is refused meanwhile and a StartResident
    // still under way sees that the task is no longer Starting.
    SetState(*task, RunState::Stopping);
    if (task->run) {
        task->run->stop = true;
        m_runChanged.notify_all();
    } else if (const auto engine = task->type->kind == TaskKind::Resident
                                       ? ResidentEngineOf(m_locator, task->type->name)
                                       : ozu::objptr_t<IResidentEngine>()) {
        // The engine's threads may ask the task manager about the task: it stops without the lock.
        const std::uint64_t id = task->id;
        lock.unlock();
        engine->Stop();
        lock.lock();
        // The table was open to changes while the lock was released, so the task is looked up by
        // id and the old pointer is not used.
        if (const auto found = m_tasks.find(id); found != m_tasks.end()) {
            SetState(*found->second, RunState::Stopped);
        }
    } else {
        SetState(*task, RunState::Stopped);
    }
    return ozu::sOk;
}

result_t TaskEngine::Pause(const string16_t& text, const Credential&) {
    return ChangeSuspension(text, RunState::Started, RunState::Pausing, true);
}

result_t TaskEngine::Resume(const string16_t& text, const Credential&) {
    return ChangeSuspension(text, RunState::Suspended, RunState::Resuming, false);
}

// Only a scan can be suspended, and only from the state the change starts from; the run itself
// finishes the change.
result_t TaskEngine::ChangeSuspension(const string16_t& text, RunState from, RunState to, bool pause) {
    std::unique_lock lock(m_mutex);
    Task* task = Find(text);
    if (task == nullptr) {
        return ozu::eNotFound;
    }
    switch (task->type->kind) {
        case TaskKind::Resident:
            return ChangeResidentSuspension(lock, *task, from, to, pause);
        case TaskKind::Once:
            return ozu::eNotSupported;
        case TaskKind::Scan:
            break;
    }
    // A scan gets to Started or Suspended only from its own run, so past this test task->run is
    // not null.
    if (task->state != from) {
        return kInvalidTaskState;
    }
    SetState(*task, to);
    // The run reads the flag in Checkpoint, between files, so Pausing can last as long as one
    // large file takes. On Resume the notification below is what wakes the run that sleeps there.
    task->run->pause = pause;
    m_runChanged.notify_all();
    return ozu::sOk;
}

// A resident engine suspends and resumes its protection itself; only a task that protects can pause.
result_t TaskEngine::ChangeResidentSuspension(std::unique_lock<std::mutex>& lock, Task& task, RunState from,
                                              RunState to, bool pause) {
    const auto engine = ResidentEngineOf(m_locator, task.type->name);
    if (!engine) {
        return ozu::eInvalidArgument;
    }
    if (task.state != from) {
        return kInvalidTaskState;
    }
    SetState(task, to);
    // Copied before unlocking: the reference to the task is not used once the lock has been
    // released.
    const std::uint64_t id = task.id;
    lock.unlock();
    const ozu::CheckedResult changed =
        pause ? OZU_CHECKED_RESULT(engine->Suspend()) : OZU_CHECKED_RESULT(engine->Resume());
    lock.lock();
    const auto found = m_tasks.find(id);
    if (found == m_tasks.end() || found->second->state != to) {
        return changed.code;  // stopped meanwhile
    }
    if (OZU_FAILED(changed.code)) {
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), changed.expression, changed.code,
                                "Task " << id << " cannot " << (pause ? "suspend" : "resume"));
    }
    // A pause that fails leaves the task Started, with its protection taken as still on. A resume
    // that fails ends in Failed, since the protection did not come back.
    SetState(*found->second, OZU_SUCCEEDED(changed.code) ? (pause ? RunState::Suspended : RunState::Started)
                                                         : (pause ? RunState::Started : RunState::Failed));
    return changed.code;
}

result_t TaskEngine::Counters(const string16_t& text, RunCounters& counters) const {
    std::lock_guard lock(m_mutex);
    const Task* task = Find(text);
    if (task == nullptr) {
        return ozu::eNotFound;
    }
    // Shows the latest run even after it has ended, and zeros if there is none.
    counters = task->run ? task->run->counters : RunCounters{};
    if (task->type->kind == TaskKind::Resident) {
        if (const auto engine = ResidentEngineOf(m_locator, task->type->name)) {
            counters.statistic = engine->Statistic();
            // A resident task has no run to count its files, so the total is taken from the
            // engine's own number of scanned objects.
            counters.total = static_cast<std::uint64_t>(counters.statistic.scannedObjects);
        }
    }
    return ozu::sOk;
}

result_t TaskEngine::Completion(const string16_t& text, std::uint32_t& percent) const {
    std::lock_guard lock(m_mutex);
    const Task* task = Find(text);
    if (task == nullptr) {
        return ozu::eNotFound;
    }
    percent = task->run ? task->run->percent : 0;
    return ozu::sOk;
}

result_t TaskEngine::ClearCounters(const string16_t& text, std::uint64_t runtimeTaskId) {
    std::lock_guard lock(m_mutex);
    Task* task = Find(text);
    // 0 stands for the latest run, whichever it is. Another number must match it, so a late
    // request about run 7 does not wipe the counters of run 8.
    if (task == nullptr || (runtimeTaskId != 0 && runtimeTaskId != task->runtimeTaskId)) {
        return ozu::eNotFound;
    }
    if (IsActive(task->state)) {
        return kInvalidTaskState;
    }
    if (task->run) {
        task->run->counters = RunCounters{};
    }
    return ozu::sOk;
}

ScanTotals TaskEngine::Totals() const {
    std::lock_guard lock(m_mutex);
    return m_totals;
}

// Looked at when a resident task is started. Switching it off does not stop a resident task that
// is active, and scans are not affected.
void TaskEngine::SetProtectionEnabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    m_protectionEnabled = enabled;
}

bool TaskEngine::ProtectionEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_protectionEnabled;
}

// Makes OfferedLocked refuse the resident types to Info and StartAs; a task that is already active
// is not stopped by it.
void TaskEngine::SetInContainer(bool inContainer) {
    std::lock_guard lock(m_mutex);
    m_inContainer = inContainer;
}

bool TaskEngine::InContainer() const {
    std::lock_guard lock(m_mutex);
    return m_inContainer;
}

// For callers without the lock. Methods that hold m_mutex use OfferedLocked, because the mutex
// cannot be taken twice.
result_t TaskEngine::Offered(const TaskTypeInfo& type) const {
    std::lock_guard lock(m_mutex);
    return OfferedLocked(type);
}

// Called with m_mutex held.
result_t TaskEngine::OfferedLocked(const TaskTypeInfo& type) const {
    return m_inContainer && type.kind == TaskKind::Resident ? ozu::eNotSupported : ozu::sOk;
}

// Runs on the thread of the run, and each way out calls Finish once, which ends the task's active
// state. The settings are held here for the whole run, as the scope comes from them and is used
// until the walk ends.
void TaskEngine::RunBody(std::uint64_t taskId, std::shared_ptr<Run> run, ozu::any_struct_t settings) {
    // The task cannot be deleted before Finish: a task is deleted only when it is not running.
    const TaskTypeInfo* type = nullptr;
    {
        std::lock_guard lock(m_mutex);
        type = m_tasks.at(taskId)->type;
    }
    const qel::settings::ScanScope* scope = type->kind == TaskKind::Scan ? type->scopeOf(settings) : nullptr;
    // A scan with nothing to walk fails at once, without having shown Started.
    if (type->kind == TaskKind::Scan && (scope == nullptr || !HasUsedArea(*scope))) {
        Finish(taskId, *run, true);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // A stop asked for before this point has already set Stopping, which Started must not
        // cover. The scan then ends at its first Checkpoint.
        if (!run->stop) {
            SetState(*m_tasks.at(taskId), RunState::Started);
        }
    }
    // An inventory scan also lists the applications it finds.
    std::optional<InventoryCollector> inventory;
    if (type->worker == TaskWorker::InventoryCollector) {
        inventory.emplace(settings);
    }
    if (scope != nullptr && !Scan(taskId, *run, *scope, inventory ? &*inventory : nullptr)) {
        Finish(taskId, *run, true);
        return;
    }
    if (type->worker == TaskWorker::BasesUpdater && !UpdateBases()) {
        Finish(taskId, *run, true);
        return;
    }
    Finish(taskId, *run, false);
}

// An update brings no new bases here: the engine reads the lists it has again. False without an engine.
bool TaskEngine::UpdateBases() const {
    ozu::objptr_t<scanner::IScanEngine> engine;
    ozu::CheckedResult result = OZU_CHECKED_RESULT(ozu::GetInterface(m_locator, engine.Ref()));
    if (OZU_SUCCEEDED(result.code)) {
        result = OZU_CHECKED_RESULT(engine->UpdateBases());
    }
    if (OZU_FAILED(result.code)) {
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), result.expression, result.code, "Cannot update the bases");
        return false;
    }
    return true;
}

result_t TaskEngine::BeginScan(const scanner::ScanRunInfo& info,
                               std::unique_ptr<scanner::ObjectScan>& scan) const {
    // A function given in the engine options takes the place of the scanning engine from the
    // locator.
    if (m_beginScan) {
        return m_beginScan(info, scan);
    }
    ozu::objptr_t<scanner::IScanEngine> engine;
    const result_t result = ozu::GetInterface(m_locator, engine.Ref());
    return OZU_SUCCEEDED(result) ? engine->BeginScan(info, scan) : result;
}

// One pass over the scope, each file handed to the scanning engine as the walk meets it. False when the
// scan could not start: no engine, or not one area of the scope could be opened.
bool TaskEngine::Scan(std::uint64_t taskId, Run& run, const qel::settings::ScanScope& scope,
                      InventoryCollector* inventory) {
    scanner::ScanRunInfo info;
    std::optional<qel::tools::FileIdentity> identity;
    {
        // What the scan needs from its task is read in one go. The lock is not held during the
        // walk itself, so Stop, Pause and Counters can get through.
        std::lock_guard lock(m_mutex);
        const Task& task = *m_tasks.at(taskId);
        info.taskId = static_cast<std::uint32_t>(taskId);
        info.taskName = task.name;
        identity = task.identity;
    }
    std::unique_ptr<scanner::ObjectScan> scan;
    const result_t begun = OZU_TRACE_CHECK_RESULT(m_tracer.get(), BeginScan(info, scan),
                                                  "Cannot begin the scan of task " << taskId);
    if (OZU_FAILED(begun)) {
        return false;
    }
    // From here the walk and the engine touch the objects of the scope: with the identity of the task's
    // user, if it has one, and never without it.
    std::optional<qel::tools::ScopedFileIdentity> user;
    if (identity) {
        if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(m_tracer.get(), user.emplace(std::move(*identity)).Result(),
                                              "Cannot take the identity of the user of task " << taskId))) {
            return false;
        }
    }
    // Each file is scanned, offered to the inventory, followed by Checkpoint and then counted. The
    // scanning is done without m_mutex, so a pause or a stop takes hold between two files.
    const WalkResult walked = WalkScope(
        scope,
        [&](const scanner::ScannedObject& file, double progress) {
            scan->Scan(file);
            if (inventory != nullptr && file.kind == scanner::ObjectKind::Regular) {
                inventory->Visit(file.path);
            }
            if (!Checkpoint(taskId, run)) {
                return false;
            }
            std::lock_guard lock(m_mutex);
            ++run.counters.total;
            run.counters.statistic = scan->Statistic();
            // Held at 99 while the walk goes on: a share of 0.756 shows as 75 and a share of 1 as
            // 99. The 100 is reported at the end, and only if no stop was asked for.
            ReportProgress(taskId, run, static_cast<std::uint32_t>(std::min(progress * 100, 99.0)));
            return true;
        },
        WalkOptions{m_skippedTrees});
    // The user's identity ends with the walk, so closing the scan and keeping the inventory are
    // done with the process's own.
    user.reset();
    // Every report of the run reaches the bus before the run's end does.
    scan->Finish();
    if (walked.tooDeep != 0) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                  walked.tooDeep << " folders deeper than " << kMaxWalkDepth
                                 << " levels were left out of task " << taskId);
    }
    for (const UnopenedArea& area : walked.unopened) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                  "Cannot open the scan area "
                      << area.path << " of task " << taskId << ": "
                      << ozu::detail::ResultFormatter{ozu::ResultFromErrno(area.error)});
    }
    // A walk that was cut short, or that opened no area, would give a list with applications
    // missing, so its inventory is not kept.
    if (inventory != nullptr && walked.completed && walked.walkedAreas != 0) {
        (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(), inventory->Finish(m_locator),
                                     "Cannot keep the inventory");
    }
    std::lock_guard lock(m_mutex);
    // Read once more after scan->Finish, to take in what has changed since the last file was
    // counted.
    run.counters.statistic = scan->Statistic();
    // The folders that lay too deep are already part of unreadable and are not added again: 2
    // unopened areas and 3 unreadable folders, 1 of them too deep, make 5 errors.
    run.counters.statistic.scanErrors +=
        static_cast<std::int64_t>(walked.unopened.size() + walked.unreadable);
    // Tested after the counters are filled in, so a scan that fails this way still shows how many
    // areas could not be opened.
    if (walked.walkedAreas == 0) {
        return false;
    }
    if (!run.stop) {
        ReportProgress(taskId, run, 100);
    }
    return true;
}

// Called on the run's thread between files. Suspended is set here and not by Pause, so it is shown
// only once the walk has really halted. False tells the walk to end.
bool TaskEngine::Checkpoint(std::uint64_t taskId, Run& run) {
    std::unique_lock lock(m_mutex);
    if (run.pause && !run.stop) {
        Task& task = *m_tasks.at(taskId);
        SetState(task, RunState::Suspended);
        // A stop has to end the wait too, or a suspended run could not be stopped and its join
        // would never return.
        m_runChanged.wait(lock, [&] { return run.stop || !run.pause; });
        // After a stop the state is Stopping already and stays so until Finish.
        if (!run.stop) {
            SetState(task, RunState::Started);
        }
    }
    return !run.stop;
}

// Called with m_mutex held.
void TaskEngine::ReportProgress(std::uint64_t taskId, Run& run, std::uint32_t percent) {
    // A file that leaves the whole percentage unchanged raises no event, so a scope with many
    // files does not flood the queue.
    if (percent == run.percent) {
        return;
    }
    run.percent = percent;
    const Task& task = *m_tasks.at(taskId);
    qel::Event event(EventName::ODSProgressChanged, qel::types::DangerLevel::Informational, task.initiator);
    event.user = task.user;
    event.AddData(AdditionalName::TaskName, DisplayName(task));
    event.AddData(AdditionalName::TaskId, task.id);
    event.AddData(AdditionalName::TaskType, string16_t(task.type->name));
    event.AddData(AdditionalName::RuntimeTaskId, task.runtimeTaskId);
    event.AddData(AdditionalName::ODSProgress, percent);
    QueueEvent(std::move(event));
}

// The last step of a run. Once the state is inactive and the lock is released the task may be
// deleted, so RunBody must not use it afterwards.
void TaskEngine::Finish(std::uint64_t taskId, Run& run, bool failed) {
    std::lock_guard lock(m_mutex);
    run.failed = failed;
    // A scan ended by Stop counts here as well, since it has not failed; a failed one adds
    // nothing. A counter added to ScanTaskStatistic needs a line of its own below to reach the
    // totals.
    if (!failed && m_tasks.at(taskId)->type->kind == TaskKind::Scan) {
        const qel::ScanTaskStatistic& counted = run.counters.statistic;
        qel::ScanTaskStatistic& totals = m_totals.statistic;
        totals.scannedObjects += counted.scannedObjects;
        totals.detectedObjects += counted.detectedObjects;
        totals.infectedAndOtherObjects += counted.infectedAndOtherObjects;
        totals.disinfectedObjects += counted.disinfectedObjects;
        totals.movedToBackupObjects += counted.movedToBackupObjects;
        totals.removedObjects += counted.removedObjects;
        totals.notDisinfectedObjects += counted.notDisinfectedObjects;
        totals.scanErrors += counted.scanErrors;
        totals.passwordProtectedObjects += counted.passwordProtectedObjects;
        totals.skippedObjects += counted.skippedObjects;
        ++m_totals.finishedScans;
    }
    SetState(*m_tasks.at(taskId), failed ? RunState::Failed : RunState::Stopped);
}

void TaskEngine::ReportInterrupted(const ozu::types::vector_t<qel::core::TaskInfo>& tasks) {
    std::lock_guard lock(m_mutex);
    for (const qel::core::TaskInfo& task : tasks) {
        // A resident task protects while it runs; only the runs of the other kinds are interrupted.
        const TaskTypeInfo* type = FindTaskType(task.taskType);
        // A type name that is not known is not passed over: such a task is reported as
        // interrupted.
        if (type != nullptr && type->kind == TaskKind::Resident) {
            continue;
        }
        OZU_TRACE(
            m_tracer.get(), ozu::eTraceInfo,
            "The task " << task.taskName << " (" << task.taskId << ") was interrupted by the last stop");
        qel::Event event(EventName::OnDemandTaskInterrupted, qel::types::DangerLevel::Medium,
                         qel::types::Initiator::Product);
        event.user = task.user;
        event.AddData(AdditionalName::TaskName, task.taskName);
        event.AddData(AdditionalName::TaskId, task.taskId);
        event.AddData(AdditionalName::TaskType, task.taskType);
        QueueEvent(std::move(event));
    }
}

template <class Change>
result_t TaskEngine::MakeChange(const Requester& requester, Change&& change) {
    // Subscribes before the change is made. A listener that joined after the event had gone out
    // would not hear it, and AwaitHeard would sit out its whole time.
    const bool waits = requester.FromOutside() && Listen();
    std::uint64_t number = 0;
    result_t result = ozu::sOk;
    try {
        std::lock_guard lock(m_mutex);
        // Runs with m_mutex held, so the function may call Find, Save and QueueChange but nothing
        // that takes the lock again. It sets the number only when it has queued an event.
        result = change(number);
    } catch (...) {
        result = ozu::ManageException();
    }
    if (waits && number != 0) {
        // Waits after the lock is released, since Publisher and Heard both need it before the
        // event can come round.
        AwaitHeard(number);
    }
    return result;
}

// Called with m_mutex held.
std::uint64_t TaskEngine::QueueChange(EventName::Type type, const Task& task, const Requester& requester,
                                      const ozu::types::string8_t& settings) {
    // The initiator and user are those who asked for the change, not those of the task's last
    // start, which SetState reports.
    qel::Event event(type, qel::types::DangerLevel::Informational, requester.initiator);
    event.user = requester.user;
    event.AddData(AdditionalName::TaskName, DisplayName(task));
    event.AddData(AdditionalName::TaskId, task.id);
    event.AddData(AdditionalName::TaskType, string16_t(task.type->name));
    if (!settings.empty()) {
        // Whoever reads the events may not learn a password from them.
        event.AddData(AdditionalName::Settings, qel::tools::MaskCredentials(std::string(settings.view())));
    }
    // Incremented first, because 0 means "no event" to MakeChange and ChangeNumberOf. Numbering
    // and queueing share one hold of the lock, so the numbers leave the queue in rising order.
    const std::uint64_t number = ++m_lastChange;
    event.runtimeFields.push_back(qel::RuntimeField{
        kChangeNumber, ozu::types::variant_t::Make<ozu::types::VariantType::UInt64>(number)});
    QueueEvent(std::move(event));
    return number;
}

// Subscribes when first needed. m_listening lets callers that arrive together share one listener,
// and a failed attempt leaves m_listener empty, so the next change from outside tries again.
bool TaskEngine::Listen() {
    std::lock_guard lock(m_listening);
    if (m_listener || m_listeningEnded) {
        return m_listener.get() != nullptr;
    }
    ozu::objptr_t<qel::IEventsSubscription> bus;
    if (OZU_FAILED(ozu::GetInterface(m_locator, bus.Ref()))) {
        return false;  // no bus: nobody to wait for
    }
    ozu::objptr_t<ChangeListener> listener(new ozu::Object<ChangeListener, ozu::SimpleObjectFactory>(*this),
                                           false);
    qel::EventFilter filter;
    for (const EventName::Type type : kChangeEvents) {
        filter.AddEventType(type, true);
    }
    if (const result_t subscribed =
            OZU_TRACE_CHECK_RESULT(m_tracer.get(), bus->Subscribe(listener.get(), filter),
                                   "Cannot follow the task changes on the event bus");
        OZU_FAILED(subscribed)) {
        return false;
    }
    // Stored only after Subscribe has succeeded, so StopListening never has to deal with a
    // listener that the bus did not accept.
    m_bus = std::move(bus);
    m_listener = std::move(listener);
    return true;
}

void TaskEngine::StopListening() {
    std::lock_guard lock(m_listening);
    // Stays set, so a change made during the shutdown cannot subscribe anew; Listen then answers
    // false and the change does not wait.
    m_listeningEnded = true;
    if (!m_listener) {
        return;
    }
    (void)m_bus->Unsubscribe(m_listener.get());  // a bus that has stopped delivers nothing anyway
    // Comes after Unsubscribe to catch an event that is still being delivered. m_mutex is not held
    // here, as Detach requires.
    m_listener->Detach();
    m_listener.reset();
    m_bus.reset();
}

void TaskEngine::Heard(std::uint64_t change) {
    std::lock_guard lock(m_mutex);
    // Only the highest number is kept: after 7 a waiter for 5 is let go as well, and a 6 that
    // arrives late changes nothing.
    if (change > m_heardChange) {
        m_heardChange = change;
        m_changeHeard.notify_all();
    }
}

void TaskEngine::AwaitHeard(std::uint64_t change) {
    std::unique_lock lock(m_mutex);
    // Ends without the event when the time is up or StopRuns closes the engine. Either way the
    // change stands and the caller's result is not altered.
    if (!m_changeHeard.wait_for(lock, m_changeHeardWait,
                                [&] { return m_heardChange >= change || m_closed; })) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                  "The event bus has not delivered the event of task change "
                      << change << " within " << m_changeHeardWait.count() << " ms");
    }
}

// Called with m_mutex held. The event is only queued here; publishing on the spot would call the
// bus under the lock.
void TaskEngine::QueueEvent(qel::Event&& event) {
    m_events.push_back(std::move(event));
    m_eventsQueued.notify_one();
}

void TaskEngine::Publisher() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_eventsQueued.wait(lock, [this] { return m_stopping || !m_events.empty(); });
        // Waking with an empty queue means that m_stopping is set, so whatever was queued before
        // is published first.
        if (m_events.empty()) {
            return;
        }
        qel::Event event = std::move(m_events.front());
        m_events.pop_front();
        // Set before the lock is released, so StopRuns does not take the empty queue for a
        // finished delivery.
        m_publishing = true;
        // Read now, because Publish below is handed the event by move.
        const std::uint64_t change = ChangeNumberOf(event);
        // The lock is released for the call, so tasks can go on queueing events and a receiver can
        // call the engine meanwhile.
        lock.unlock();
        ozu::objptr_t<qel::INonRemoteEventPublisher> publisher;
        // Asked for with each event, so a publisher that appears later is used from then on. An
        // event that cannot be published is dropped, not queued again.
        ozu::CheckedResult published = OZU_CHECKED_RESULT(ozu::GetInterface(m_locator, publisher.Ref()));
        if (OZU_SUCCEEDED(published.code)) {
            published = OZU_CHECKED_RESULT(publisher->Publish(std::move(event)));
        }
        if (OZU_FAILED(published.code) && change != 0) {
            // Has to come before the lock is taken again below, since Heard locks m_mutex itself.
            Heard(change);  // it will never come back: its waiter need not wait
        }
        lock.lock();
        m_publishing = false;
        if (m_events.empty()) {
            m_eventsPublished.notify_all();
        }
        const bool available = OZU_SUCCEEDED(published.code);
        // A failure is traced when publishing begins to fail, not for each event lost after that;
        // a success in between makes the next failure count as new.
        if (available != m_publisherAvailable) {
            m_publisherAvailable = available;
            if (!available) {
                OZU_TRACE_FAILED_RESULT(m_tracer.get(), published.expression, published.code,
                                        "Cannot publish task events");
            }
        }
    }
}

}  // namespace platform::task_manager
