#pragma once
// The task manager's tasks: the built-in tasks and those created at run time, their settings and
// schedules (kept in the task manager's file, so they survive a restart), one state machine per task
// and the runs of the tasks on threads of their own. State changes, scan progress and the changes of the
// kept tasks (settings, schedule, creation, deletion) become events, published in order on the
// engine's own publishing thread through the product's event publisher, which is looked up in the
// locator at each event. Every method may be called from any thread at once.
//
// A change asked for from outside the service returns only once the event bus of the locator
// (qel::IEventsSubscription) has delivered its event to a receiver of the engine's, subscribed at the
// first such change. The service's own receivers subscribe while it starts, before anyone outside can
// ask for anything, and the bus hands an event to its receivers one after another in the order they
// subscribed: by then they have done what they do with the change (the settings kept for an upgrade
// are written anew), and a crash right after the answer loses nothing of it. The wait is bounded
// (EngineOptions::changeHeardWait); the service's own changes, some of them made on the bus's
// delivering thread, never wait.
// REQUIRES: the locator answers the allocator, the meta-information services and the binary
// serializer, and outlives the engine.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "install/install_paths.h"
#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"
#include "platform/scanner/scan_engine.h"
#include "platform/task_manager/task_types.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/tools/file_identity/file_identity.h"
#include "qel_common/types/task_info.h"
#include "qel_common/types/user_cred.h"

namespace platform {
class InventoryCollector;
}

namespace platform::task_manager {

inline constexpr auto& kDefaultStorePath = qel::install::kTaskStore;

// Where a task is in its life. Failed is a task that failed while starting; the product sees it as
// Stopped.
enum class RunState { Starting, Started, Pausing, Suspended, Resuming, Stopping, Stopped, Failed };

// What one run of a scanning task has done so far.
struct RunCounters {
    std::uint64_t total = 0;  // objects the walk has met
    // What the scan made of them; its scan errors count the folders and areas that could not be read too.
    qel::ScanTaskStatistic statistic;
};

// The totals of the scanning runs that ended since the engine was made.
struct ScanTotals {
    qel::ScanTaskStatistic statistic;
    std::uint32_t finishedScans = 0;  // runs that walked their whole scope or were stopped
};

using Credential = ozu::optional_t<qel::UserCred>;

// Who asks for a change of the tasks, as its event tells: a control connection's user, the central
// administration server, or the product itself. Only changes asked for from outside the service wait
// for their event to be delivered (see above).
struct Requester {
    qel::types::Initiator::Type initiator = qel::types::Initiator::Product;
    ozu::optional_t<qel::UserInfo> user;

    // A control connection's caller; without a credential, the product.
    static Requester Caller(const Credential& cred);
    bool FromOutside() const noexcept { return initiator != qel::types::Initiator::Product; }
};

// Begins the scanning engine's run for a scan; called on the scan's thread.
using ScanStarter =
    std::function<result_t(const scanner::ScanRunInfo& info, std::unique_ptr<scanner::ObjectScan>& scan)>;

struct EngineOptions {
    std::string storePath = kDefaultStorePath.c_str();
    // Null: the scanning engine of the locator (scanner::IScanEngine).
    ScanStarter beginScan;
    std::vector<std::string> skippedTrees{qel::install::kDataDir};  // the product's data, never scanned
    // How long a change from outside waits for the bus to deliver its event before it returns anyway.
    std::chrono::milliseconds changeHeardWait{10000};
};

class TaskEngine {
public:
    TaskEngine(ozu::IServiceLocator* locator, EngineOptions options);
    // Stops every run and publishes what is still queued.
    ~TaskEngine();
    TaskEngine(const TaskEngine&) = delete;
    TaskEngine& operator=(const TaskEngine&) = delete;

    // Reads the file, or seeds the built-in tasks when there is none; a file that cannot be read is
    // traced and replaced by the built-in tasks at the next change. Fails only when the records of the
    // file cannot be registered or the defaults cannot be made.
    result_t Load();

    // Tasks are named by their id in decimal or by their name; eNotFound for no such task, and
    // eNotSupported from Info and Start for a task whose type is not offered (see Offered). A resident
    // task runs its kind's engine (IResidentEngine); Start refuses one of a kind without an engine here
    // with kNotBuiltHere, and reports Started only once the engine protects.
    result_t List(ozu::types::vector_t<qel::core::TaskInfo>& tasks) const;
    result_t Info(const ozu::types::string16_t& task, qel::core::TaskInfo& info) const;
    result_t InfoById(std::uint64_t taskId, qel::core::TaskInfo& info) const;
    // The running update task, else the first task of type Update.
    result_t CurrentUpdateInfo(qel::core::TaskInfo& info) const;
    result_t Type(const ozu::types::string16_t& task, ozu::types::string16_t& type) const;

    result_t GetSettings(const ozu::types::string16_t& task, ozu::any_struct_t& settings) const;
    // The whole record, which must be the task type's; kInvalidTaskState while an on-demand task runs,
    // kRestartRequired when it is taken but counts only after a restart. Settings that differ from the
    // task's make a TaskSettingsChanged event with the new settings.
    result_t SetSettings(const ozu::types::string16_t& task, const ozu::any_struct_t& settings,
                         const Requester& requester = {});
    // SetSettings of a record that validates; the validation's failure with its messages otherwise.
    result_t SetCheckedSettings(const ozu::types::string16_t& task, const ozu::any_struct_t& settings,
                                qel::ValidationMessages& messages, const Requester& requester = {});
    result_t ChangeSettings(const ozu::types::string16_t& task,
                            const qel::settings::SettingsChangeList& changes,
                            qel::ValidationMessages& messages, const Requester& requester = {});
    result_t SetDefaultSettings(const ozu::types::string16_t& task, const Requester& requester = {});

    // eNotSupported for a task without a schedule (the resident ones).
    result_t GetSchedule(const ozu::types::string16_t& task, qel::settings::TaskSchedule& schedule) const;
    // A schedule that differs from the task's makes a TaskScheduleChanged event with the new schedule.
    result_t SetSchedule(const ozu::types::string16_t& task, const qel::settings::TaskSchedule& schedule,
                         const Requester& requester = {});
    // eInvalidArgument with the reasons in messages for a change that does not apply.
    result_t ChangeSchedule(const ozu::types::string16_t& task,
                            const qel::settings::SettingsChangeList& changes,
                            qel::ValidationMessages& messages, const Requester& requester = {});

    // A task of a creatable type and a new name, with the settings of info or, when it has none, the
    // type's defaults; info.taskId receives its id (also that of the task of the same name, with
    // eAlreadyDone). eInvalidArgument for a type that cannot be created or settings of another type.
    // A TaskCreated event tells of it.
    result_t Create(qel::core::TaskInfo& info, const qel::settings::TaskSchedule* schedule,
                    const Requester& requester = {});
    // As Create, a task made for one request (a file scan): it is never written to the file, so it ends
    // with the service at the latest, and no event tells of it or of its deletion. With an identity, each
    // run walks, opens, reads, removes and backs up the objects of its scope with that identity alone,
    // on its own thread, whoever starts it.
    result_t CreateOneOff(qel::core::TaskInfo& info, std::optional<qel::tools::FileIdentity> identity);
    // sFalse for a built-in task, which stays; kInvalidTaskState unless the task is stopped. A
    // TaskDeleted event tells of a deletion.
    result_t Delete(const ozu::types::string16_t& task, const Requester& requester = {});
    // Stops the task (whatever a policy says of stopping it), waits until its run has ended and deletes it.
    result_t Discard(const ozu::types::string16_t& task);

    // The state machine; each returns as soon as the change is under way, its events follow. Start
    // and Stop ask the policy provider of the locator, when there is one (kBlockedByPolicy). A start
    // with a credential is the user's, one without the product's.
    result_t Start(const ozu::types::string16_t& task, const Credential& cred);
    result_t Stop(const ozu::types::string16_t& task, const Credential& cred);
    result_t Pause(const ozu::types::string16_t& task, const Credential& cred);
    result_t Resume(const ozu::types::string16_t& task, const Credential& cred);

    // The scheduler: a thread of its own that starts each task at the times of its schedule
    // (schedule_times.h), the initiator of those runs being the Scheduler. A start that falls due
    // while the task runs, or that the task manager refuses, is traced and the next one awaited.
    // The file keeps, per task, the moment up to which its starts were accounted for: the scheduler's
    // stop, its last start that fell due, its schedule's last change. As it starts, the scheduler
    // starts at once each task whose schedule runs missed starts (RunMissedStartRules) and has a start
    // between that moment and now, once however many there were; then it schedules them all as usual.
    // Both are idempotent; the engine's end stops the scheduler first.
    void StartScheduler();
    void StopScheduler();

    // The end of the runs: the scheduler stops, every later start is refused with eCancelled, each
    // on-demand task that runs is stopped, and the call returns once every run's thread has ended and
    // every queued event has been handed to the publisher. The engines of resident tasks stop too,
    // their tasks keeping their states. The engine's receiver leaves the event bus, and later changes
    // no longer wait for their events.
    void StopRuns();
    void StopResidentEngines();

    // The counters of the task's last run.
    result_t Counters(const ozu::types::string16_t& task, RunCounters& counters) const;
    // How much of the task's current or last run is done, in percent; 0 for a task that has not run.
    result_t Completion(const ozu::types::string16_t& task, std::uint32_t& percent) const;
    // Forgets the counters of the task's last run when runtimeTaskId is 0 or names that run (else
    // eNotFound); kInvalidTaskState while the task runs.
    result_t ClearCounters(const ozu::types::string16_t& task, std::uint64_t runtimeTaskId);
    ScanTotals Totals() const;

    // Publishes an OnDemandTaskInterrupted event for each task of the list (as the events database
    // recorded it) that is not of a resident type, with its name, id, type and user.
    void ReportInterrupted(const ozu::types::vector_t<qel::core::TaskInfo>& tasks);

    // Protection off refuses the start of the resident (protection) tasks with kProtectionDisabled.
    void SetProtectionEnabled(bool enabled);
    bool ProtectionEnabled() const;
    // Inside a container the resident tasks, which work on the host, are not offered.
    void SetInContainer(bool inContainer);
    bool InContainer() const;
    // sOk for a type offered where the product runs; eNotSupported otherwise.
    result_t Offered(const TaskTypeInfo& type) const;

private:
    struct Run;
    struct Task;
    class ChangeListener;

    Task* Find(const ozu::types::string16_t& task) const;
    result_t CreateTask(qel::core::TaskInfo& info, const qel::settings::TaskSchedule* schedule, bool oneOff,
                        std::optional<qel::tools::FileIdentity> identity, const Requester& requester);
    result_t StartAs(const ozu::types::string16_t& task, const Credential& cred,
                     qel::types::Initiator::Type initiator);
    void Scheduler();
    // Starts the tasks as the Scheduler; called without m_mutex.
    void StartScheduled(const std::vector<std::uint64_t>& taskIds, const char* what);
    // A schedule changed: its next start is computed again.
    void Reschedule(std::uint64_t taskId);
    // Asks the task's run, if it has one, to end; the run, to be waited for. Called with m_mutex held.
    std::shared_ptr<Run> AskToStop(Task& task);
    result_t ChangeSuspension(const ozu::types::string16_t& task, RunState from, RunState to, bool pause);
    result_t ChangeResidentSuspension(std::unique_lock<std::mutex>& lock, Task& task, RunState from,
                                      RunState to, bool pause);
    result_t StartResident(IResidentEngine& engine, const ResidentTask& task,
                           const ozu::any_struct_t& settings);
    result_t OfferedLocked(const TaskTypeInfo& type) const;
    bool Exists(const ozu::types::string16_t& task) const;
    qel::core::TaskInfo MakeInfo(const Task& task) const;
    result_t Save();
    void SeedBuiltInTasks();
    void SetState(Task& task, RunState state);
    // Runs change with m_mutex held; change returns its result and the number of the event it queued
    // (QueueChange), or 0. When the requester is from outside, then waits for the event (see above).
    template <class Change>
    result_t MakeChange(const Requester& requester, Change&& change);
    // Queues the change event of the task; returns its number.
    std::uint64_t QueueChange(qel::types::EventName::Type type, const Task& task, const Requester& requester,
                              const ozu::types::string8_t& settings = {});
    // Subscribes the engine's receiver to the bus, unless it is already or StopRuns has begun; false
    // when it is not subscribed.
    bool Listen();
    void StopListening();
    // The receiver has been handed the change event of this number; called on the bus's thread.
    void Heard(std::uint64_t change);
    void AwaitHeard(std::uint64_t change);
    void QueueEvent(qel::Event&& event);
    void Publisher();
    void RunBody(std::uint64_t taskId, std::shared_ptr<Run> run, ozu::any_struct_t settings);
    bool UpdateBases() const;
    result_t BeginScan(const scanner::ScanRunInfo& info, std::unique_ptr<scanner::ObjectScan>& scan) const;
    // inventory, when not null, is handed every file too and gets the run's end.
    bool Scan(std::uint64_t taskId, Run& run, const qel::settings::ScanScope& scope,
              InventoryCollector* inventory);
    // False when the run is to end; waits here while it is suspended.
    bool Checkpoint(std::uint64_t taskId, Run& run);
    void Finish(std::uint64_t taskId, Run& run, bool failed);
    void ReportProgress(std::uint64_t taskId, Run& run, std::uint32_t percent);

    ozu::IServiceLocator* m_locator;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    const std::string m_storePath;
    const ScanStarter m_beginScan;
    const std::vector<std::string> m_skippedTrees;
    const std::chrono::milliseconds m_changeHeardWait;

    mutable std::mutex m_mutex;
    std::condition_variable m_runChanged;  // a run was asked to pause, resume or stop
    std::map<std::uint64_t, std::unique_ptr<Task>> m_tasks;
    std::uint64_t m_nextTaskId = 100;  // ids below belong to the built-in tasks
    std::uint64_t m_nextRuntimeTaskId = 1;
    bool m_protectionEnabled = true;
    bool m_inContainer = false;
    bool m_closed = false;  // StopRuns has begun: no run starts any more
    ScanTotals m_totals;

    std::thread m_scheduler;
    bool m_schedulerStopping = false;
    std::condition_variable m_scheduleChanged;
    struct PlannedStart {
        std::int64_t start;  // of the schedule, in local seconds
        std::int64_t due;    // the start with its random delay
    };
    std::map<std::uint64_t, PlannedStart> m_nextStarts;  // by task id

    std::condition_variable m_eventsQueued;
    std::condition_variable m_eventsPublished;  // the queue is empty and no event is in hand
    std::deque<qel::Event> m_events;
    bool m_publishing = false;  // the publisher holds an event outside the lock
    bool m_stopping = false;
    bool m_publisherAvailable = true;  // whether the last event found a publisher; traced on change
    std::thread m_publisher;

    std::uint64_t m_lastChange = 0;   // the number of the last change event queued
    std::uint64_t m_heardChange = 0;  // the highest number the receiver has been handed
    std::condition_variable m_changeHeard;

    // The receiver on the bus; taken after m_mutex is released, never the other way round.
    std::mutex m_listening;
    ozu::objptr_t<qel::IEventsSubscription> m_bus;
    ozu::objptr_t<ChangeListener> m_listener;
    bool m_listeningEnded = false;
};

}  // namespace platform::task_manager
