#pragma once

// qel::ScanEventsObserver: turns the scanning engine's per-object messages (processing started and done,
// packed, not processed, processing error, password protected) into the product's scan events. It
// registers a message receiver on the platform object given to Init, looks up the scanning task, moves
// the scanning thread into and out of the task's control group, and builds and publishes each event on
// a thread pool of its own, in the order the messages came. The end of a run is answered once every
// event of that run is published, so that they all come before the run's end. An event of a type that
// nobody stores or subscribes to (as the bus tells, when it does) and that brings nothing else about is
// not built at all. The task of a run that the engine names is looked up once and kept until the run's
// end.
//
// The engine delivers on its scanning threads, several at once; the members set by Init are only read
// afterwards, the tasks kept for the runs are guarded by a mutex of their own that is held for no call,
// and every pool task owns copies of what its event needs (the run's task shared). Destruction withdraws
// the receiver and waits for the queued events. Requires the allocator and the tracer in the locator
// (ozu::GetInterfaceException otherwise); Init fetches the rest. The per-object traces lie beyond the
// detailed level, but for one line an object scanned.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ozu/object/object.h"
#include "ozu/system/thread_pool.h"
#include "qel_common/cgroups/cgroups_controller.h"
#include "qel_common/container_tools/containers_monitor.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/info_caches/info_caches.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/path_info/path_info.h"
#include "qel_common/types/task_info.h"
#include "qel_common/vantor_objects/objects.h"

namespace qel {

// The settings as T, null when they hold another structure or none.
// The level of the traces that every object of a scan would write; none of the product's levels reaches it.
inline constexpr auto kObjectTraceLevel = ozu::eTracePrint;

template <class T>
const T* SettingsAs(const ozu::any_struct_t& settings) noexcept {
    if (settings.meta() == nullptr || settings.meta()->id != ozu::meta::Described<T>::kId) {
        return nullptr;
    }
    return static_cast<const T*>(settings.get());
}

class ScanEventsObserver : public ozu::object::Ifaces<>,
                           public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                           private ozu::NonCopyable {
public:
    using obj_handle_t = vantor::obj_handle_t;
    using obj_result_t = vantor::obj_result_t;
    using string16_t = ozu::types::string16_t;

    struct ExtendedObjectInfo {
        NativePath path;
        std::uint32_t objectType = 0;  // ObjectName::Type
        ino_t nsid = 0;                // 0: opened in the engine's own mount namespace, or unknown
    };

    // Which of the task's report switches lets a message's events out; Always: none is asked.
    enum ReportKind { Clean = 0, Packed = 1, Unprocessed = 2, Always = 3 };

    struct MessageRow;
    // A message of a row as the handlers take it: its record checked, its task looked up.
    struct Message {
        const MessageRow& row;
        const vantor::ScannedObjectInfo& record;
        const vantor::DetectedObjectInfo* detected;  // the record, for a row of detected records
        obj_handle_t context;
        std::shared_ptr<const core::TaskInfo> task;  // null for a row without a task lookup
    };
    using Handler = result_t (ScanEventsObserver::*)(const Message& message);
    using ErrorEventPublisher = result_t (ScanEventsObserver::*)(const core::TaskInfo&,
                                                                 const ExtendedObjectInfo&,
                                                                 const string16_t&);

    explicit ScanEventsObserver(ozu::IServiceLocator* locator);
    ~ScanEventsObserver();

    // Fetches the services and registers the receiver for the engine's messages on root, the platform's
    // root object; the first failure, after which nothing is received.
    result_t Init(obj_handle_t root);

    static obj_result_t ReceiveMessageStub(obj_handle_t receiver, std::uint32_t msgClass, std::uint32_t msgId,
                                           obj_handle_t object, obj_handle_t context,
                                           obj_handle_t receivePoint, void* data, std::uint32_t* length);
    // Always 0: a handler's failure, or an exception, is only traced.
    obj_result_t ReceiveMessage(std::uint32_t msgClass, std::uint32_t msgId, obj_handle_t object,
                                obj_handle_t context, obj_handle_t receivePoint, void* data,
                                std::uint32_t* length);

    // The message's row, when it has one, served: its record checked, its task looked up, then its
    // handler; the first failure, traced with the row's text. 0 for a message without a row.
    result_t Handle(std::uint32_t msgClass, std::uint32_t msgId, void* data, obj_handle_t context);

    // The handlers of the rows.
    result_t ObjectProcessingStarted(const Message& message);
    result_t ObjectProcessingDone(const Message& message);
    result_t PackedObjectProcessed(const Message& message);
    result_t ObjectNotProcessed(const Message& message);
    // The two events of an error text (a processing error, a password-protected archive): the row's
    // text, or else the detected record's status as text, published by the row's publisher on the pool.
    result_t PostErrorEvent(const Message& message);
    // Every object of the run the record names was reported: returns once their events are published.
    result_t RunDone(const Message& message);

    result_t GetTaskInfo(const vantor::ScannedObjectInfo& record, core::TaskInfo& info);
    // The task of the record: GetTaskInfo, its failure traced as every handler reports it. For a run
    // the engine names it is kept for the rest of the run on this thread; the events of the run share it.
    result_t TaskOf(const vantor::ScannedObjectInfo& record, std::shared_ptr<const core::TaskInfo>& task);
    ino_t GetNamespaceId(obj_handle_t context) const;
    ExtendedObjectInfo MakeExtendedObjectInfo(const vantor::ScannedObjectInfo& record,
                                              obj_handle_t context) const;
    bool IsReportEnabled(const core::TaskInfo& info, ReportKind kind) const;

    // The events, built and published on the pool.
    result_t PublishObjectProcessingStartedEvent(const core::TaskInfo& task, const ExtendedObjectInfo& info);
    result_t PublishObjectProcessedEvent(const core::TaskInfo& task, const ExtendedObjectInfo& info);
    result_t PublishPackedObjectDetectedEvent(const core::TaskInfo& task, const ExtendedObjectInfo& info,
                                              const string16_t& packer);
    result_t PublishObjectNotProcessedEvent(const core::TaskInfo& task, const ExtendedObjectInfo& info,
                                            const string16_t& reason);
    result_t PublishObjectProcessingErrorEvent(const core::TaskInfo& task, const ExtendedObjectInfo& info,
                                               const string16_t& text);
    result_t PublishPasswordProtectedArchiveDetectedEvent(const core::TaskInfo& task,
                                                          const ExtendedObjectInfo& info,
                                                          const string16_t& text);

    result_t AddTaskInfo(const core::TaskInfo& task, const NativePath& path, Event& event);
    result_t AddObjectInfo(const ExtendedObjectInfo& info, const core::TaskInfo& task, Event& event);
    result_t UpdateEventFilename(const ExtendedObjectInfo& info, const core::TaskInfo& task,
                                 Event& event) const;
    result_t PublishScanEvent(const Event& event);
    // The same, handing the event itself over when the bus takes it so.
    result_t PublishScanEvent(Event&& event);

private:
    // Adds the task's and the object's fields to event, then the container action when asked, and
    // publishes it.
    result_t CompleteAndPublish(const core::TaskInfo& task, const ExtendedObjectInfo& info, Event& event,
                                bool containerAction);
    template <class Publish>
    void Post(Publish&& publish);
    result_t HandleRow(const MessageRow& row, void* data, obj_handle_t context);
    // Whether the bus takes events of the type now; all are taken when it cannot tell.
    bool IsWanted(types::EventName::Type type) const noexcept;

    obj_handle_t m_endpoint = nullptr;
    obj_handle_t m_receiver = nullptr;
    ozu::objptr_t<ozu::IThreadPool> m_threadPool;
    ozu::objptr_t<IEventPublisher> m_eventPublisher;
    struct RunTask {
        std::uint32_t taskId = 0;
        std::uint64_t runId = 0;
        std::shared_ptr<const core::TaskInfo> task;
    };
    std::mutex m_runsMutex;  // guards m_runs
    std::vector<RunTask> m_runs;
    ozu::objptr_t<IEventDemand> m_eventDemand;             // null when the publisher cannot tell
    ozu::objptr_t<INonRemoteEventPublisher> m_eventTaker;  // null when the publisher copies only
    ozu::objptr_t<IQelTaskManager> m_taskManager;
    ozu::objptr_t<IUserInfoCache> m_userInfoCache;
    ozu::objptr_t<IFileInfoCache> m_fileInfoCache;
    ozu::objptr_t<ICgroupsController> m_cgroupsController;
    ozu::objptr_t<containers::IContainersMonitor> m_containersMonitor;
};

}  // namespace qel
