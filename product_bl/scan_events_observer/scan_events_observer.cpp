/*
 * Receives the engine's scan messages and turns them into published scan events. Init sets up the
 * pool and the services and then registers a receiver, whose stub leads each message to
 * ReceiveMessage. Handle finds the message's row in kMessages, HandleRow checks the record and
 * finds the task, and the row's handler copies what the event needs and posts the publishing to
 * the pool. The pool has a single thread, so events are published in the order of posting, which
 * RunDone uses to wait for them. The tasks of current runs are kept in m_runs under m_runsMutex.
 */
#include "product_bl/scan_events_observer/scan_events_observer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/runnable.h"
#include "ozu/text/convert.h"
#include "product_bl/scan_events_observer/scan_event_texts.h"
#include "qel_common/antimalware/threat_processing.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/task_manager/reporting_task.h"
#include "qel_common/tools/event_paths/event_paths.h"
#include "qel_common/types/result_codes.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kEndpointCheck[] = "m_endpoint";
constexpr char kAddToCgroupCheck[] = "m_cgroupsController->AddToCgroup(cgroup, tid)";
constexpr char kRemoveFromCgroupCheck[] = "m_cgroupsController->RemoveFromCgroup(cgroup, tid)";
constexpr char kBarrierCheck[] = "m_threadPool->AddTask(barrier)";
constexpr char kTaskInfoCheck[] = "GetTaskInfo(*record, task)";
constexpr char kTaskInfoProviderCheck[] = "m_taskManager->QueryInterface(ITaskInfoProvider)";
constexpr char kTaskByVantorIdCheck[] = "GetTaskInfoByVantorId(taskId, info)";
// The calls that the failed lines of the receiver's creation name, as they stand.
constexpr char kCreateReceiverCall[] = "m_endpoint->CreateChildObject(&m_receiver, KIND_MSG_RECEIVER)";
constexpr char kReceiveProcedureCall[] =
    "m_receiver->SetPointerProperty(PROP_RECEIVE_PROCEDURE, ReceiveMessageStub)";
constexpr char kClientIdCall[] = "m_receiver->SetPointerProperty(PROP_RECEIVE_CLIENT_ID, this)";
constexpr char kFinishCreationCall[] = "m_receiver->FinishCreation()";
constexpr char kEngineHandlerCall[] =
    "m_receiver->RegisterMessageHandler(msg_cls, 0, m_endpoint, 0, 0, 0, 0)";
constexpr char kPlatformHandlerCall[] =
    "m_receiver->RegisterMessageHandler(0xA6F839DA, 1, g_root, 0, 0, 0, 0)";

using types::AdditionalName;
using types::DangerLevel;
using types::EventName;
using types::Initiator;
using vantor::DetectedObjectInfo;
using vantor::ScannedObjectInfo;

// The text in kPlatformHandlerCall spells out the same number, so the two have to change together.
constexpr std::uint32_t kPlatformClass = 0xA6F839DA;
// Init registers and the destructor unregisters by this one list. A class that gets a row in
// kMessages must be here as well, or the receiver is not registered for its messages.
constexpr std::uint32_t kEngineClasses[] = {vantor::msg::kScanObject,   vantor::msg::kScanDone,
                                            vantor::msg::kObjectStatus, vantor::msg::kPassword,
                                            vantor::msg::kProcessing,   vantor::msg::kScanRun};
constexpr std::uint32_t kSystemMemory = threats::ObjectType::SystemMemory;

// Results of the platform's calls in the framework's terms.
result_t VantorErrorToOzuResult(vantor::obj_result_t code) noexcept {
    switch (code) {
        case qel::engine::eObjectNotInitialized:
            return ozu::eNotInitialized;
        case qel::engine::eNoObject:
        case qel::engine::eNoProperty:
            return ozu::eNotFound;
        case qel::engine::eObjectExists:
            return ozu::eAlreadyExists;
        default:
            // A negative code without a case keeps its value. Zero and every positive code become
            // sOk, so the callers see no difference between kinds of success.
            return code < 0 ? static_cast<result_t>(code) : ozu::sOk;
    }
}

// The kernel's id of the thread, by which cgroups know their members; pthread_self would give a
// different value.
pid_t CurrentThreadId() noexcept {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Converts UTF-32 to UTF-16. A surrogate or a value above 0x10FFFF throws, which ends the handling
// of the message in ReceiveMessage without an event.
ozu::types::string16_t ToString16(const char32_t* text, std::size_t length) {
    ozu::types::string16_t out;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            throw ozu::InvalidArgumentException(__FILE__, __LINE__, u"not a character");
        }
        if (c > 0xFFFF) {
            // Splits a character beyond 16 bits into two units of 10 bits each. 0x1F600 becomes
            // 0xF600; its upper bits 0x3D give 0xD83D and its lower bits 0x200 give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

NativePath ToNative(const char32_t* text, std::size_t length) {
    // Plain ASCII, the common case, as it is.
    if (std::all_of(text, text + length, [](char32_t c) { return c != 0 && c < 0x80; })) {
        std::string ascii(length, '\0');
        std::transform(text, text + length, ascii.begin(), [](char32_t c) { return static_cast<char>(c); });
        return NativePath(ascii.c_str(), ascii.size());
    }
    // A text with a zero inside comes this way too. The path is built from c_str() without a
    // length, so it ends at the first zero byte.
    const ozu::types::string16_t wide = ToString16(text, length);
    return NativePath(ozu::text::Utf16ToUtf8<std::string>(wide).c_str());
}

std::string Hex(std::uint32_t value) {
    // The longest result, 0x with eight digits and the terminator, takes 11 of the 16 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Runs whose tasks are kept at most; the oldest goes first when an engine never tells a run's end.
constexpr std::size_t kKeptRuns = 64;

// The path of an engine record as the events name it.
NativePath PathOf(const ScannedObjectInfo& record) {
    // A record may come without a name; it gets an empty path, and ToNative never sees the null
    // pointer.
    return record.name != nullptr ? ToNative(record.name, record.nameLength) : NativePath();
}

// The scan part of a task's settings, for the two scan-settings structures; null for any other.
const settings::ScanSettings* ScanSettingsOf(const ozu::any_struct_t& any) {
    if (const auto* ods = SettingsAs<settings::ODSSettings>(any)) {
        return &ods->scan;
    }
    if (const auto* oas = SettingsAs<settings::OASSettings>(any)) {
        return &oas->scan;
    }
    return nullptr;
}

}  // namespace

ScanEventsObserver::ScanEventsObserver(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

// The order matters. The handlers are unregistered and the receiver is closed first, so that no
// message posts new work, and only then is the pool waited for: its tasks use this object and its
// services, which are still alive in the destructor's body. After an Init that failed, m_receiver
// is null and just the pool, if there is one, is waited for.
ScanEventsObserver::~ScanEventsObserver() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    if (m_receiver != nullptr) {
        (void)m_receiver->UnregisterMessageHandler(kPlatformClass, m_endpoint);
        if (m_endpoint != nullptr) {
            for (const std::uint32_t msgClass : kEngineClasses) {
                (void)m_receiver->UnregisterMessageHandler(msgClass, m_endpoint);
            }
        }
        (void)m_receiver->Close();
        m_receiver = nullptr;
    }
    if (m_threadPool) {
        (void)m_threadPool->WaitTasks();
    }
}

// Stops at the first failure and returns it. The receiver comes last because a message may arrive
// as soon as a handler is registered, and the handlers need the pool and the services by then. The
// destructor uses root again, so it has to outlive the observer.
result_t ScanEventsObserver::Init(obj_handle_t root) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_endpoint = root;
    ozu::objptr_t<ozu::IThreadPoolFactory> factory;
    result_t result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), factory.Ref()),
                               "Cannot get IThreadPoolFactory interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    ozu::ThreadPoolSettings settings;
    settings.minThreads = 0;
    // More than one thread would break the order of the events and the barrier in RunDone, which
    // could pass while another thread is still publishing an earlier event.
    settings.maxThreads = 1;
    settings.maxQueueLength = 0xFFFFFFFF;
    settings.idleTimeoutMs = 10000;
    settings.dropPendingOnRelease = false;
    result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), factory->CreateThreadPool(settings, nullptr, m_threadPool.Ref()),
                               "Cannot create thread pool");
    factory.reset();
    if (OZU_FAILED(result)) {
        return result;
    }
    // Does nothing once result is a failure. The first failure is therefore kept through the calls
    // that follow, and one test after the last of them is enough.
    const auto get = [&](auto& member, const char* message) {
        if (OZU_SUCCEEDED(result)) {
            result = OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), member.Ref()),
                                            message);
        }
    };
    get(m_eventPublisher, "Cannot get IEventPublisher interface");
    if (OZU_SUCCEEDED(result)) {
        // The bus tells, when it can, which events anyone takes, and takes an event without a copy.
        (void)ozu::query_interface_cast(m_eventPublisher.get(), m_eventDemand.Ref());
        (void)ozu::query_interface_cast(m_eventPublisher.get(), m_eventTaker.Ref());
    }
    get(m_taskManager, "Cannot get IQelTaskManager interface");
    get(m_userInfoCache, "Cannot get qel::IUserInfoCache");
    get(m_fileInfoCache, "Cannot get qel::IFileInfoCache");
    get(m_cgroupsController, "Cannot get ICgroupsController");
    get(m_containersMonitor, "Cannot get containers::IContainersMonitor");
    if (OZU_FAILED(result)) {
        return result;
    }
    if (m_endpoint == nullptr) {
        OZU_TRACE_FAILED_BOOL(GetTracer(), kEndpointCheck, "Cannot create object KIND_MSG_RECEIVER");
        return ozu::eInvalidArgument;
    }

    // Converts the result of a platform call and traces a failure under the text of the call. The
    // number in the trace is the converted result, not the platform's own code. A null message
    // leaves out the second line.
    const auto platformCall = [&](vantor::obj_result_t code, const char* call, const char* message) {
        const result_t converted = VantorErrorToOzuResult(code);
        if (OZU_FAILED(converted)) {
            OZU_TRACE(GetTracer(), ozu::eTraceError,
                      call << " result = " << Hex(static_cast<std::uint32_t>(converted)));
            if (message != nullptr) {
                OZU_TRACE(GetTracer(), ozu::eTraceError, message);
            }
        }
        return converted;
    };
    // For failures after the receiver was created: closes it and clears the pointer, so that the
    // destructor does not close it a second time.
    const auto fail = [&](result_t code) {
        if (m_receiver != nullptr) {
            (void)m_receiver->Close();
            m_receiver = nullptr;
        }
        return code;
    };
    result = platformCall(m_endpoint->CreateChildObject(&m_receiver, vantor::KIND_MSG_RECEIVER),
                          kCreateReceiverCall, "Cannot create object KIND_MSG_RECEIVER");
    if (OZU_FAILED(result)) {
        // Whatever the failed call left in the pointer, the destructor must not take it for a
        // receiver.
        m_receiver = nullptr;
        return result;
    }
    result = platformCall(m_receiver->SetPointerProperty(vantor::PROP_RECEIVE_PROCEDURE,
                                                         reinterpret_cast<void*>(&ReceiveMessageStub)),
                          kReceiveProcedureCall, "Cannot set proprety PROP_RECEIVE_PROCEDURE");
    if (OZU_FAILED(result)) {
        return fail(result);
    }
    // ReceiveMessageStub finds its observer through this property, so it has to be set before the
    // first handler is registered.
    result = platformCall(m_receiver->SetPointerProperty(vantor::PROP_RECEIVE_CLIENT_ID, this), kClientIdCall,
                          "Cannot set property PROP_RECEIVE_CLIENT_ID");
    if (OZU_FAILED(result)) {
        return fail(result);
    }
    result = platformCall(m_receiver->FinishCreation(), kFinishCreationCall, nullptr);
    if (OZU_FAILED(result)) {
        return fail(result);
    }
    for (const std::uint32_t msgClass : kEngineClasses) {
        result = platformCall(m_receiver->RegisterMessageHandler(msgClass, 0, m_endpoint, 0, 0, 0, 0),
                              kEngineHandlerCall, "Cannot register msg handler");
        if (OZU_FAILED(result)) {
            return fail(result);
        }
    }
    result = platformCall(m_receiver->RegisterMessageHandler(kPlatformClass, 1, root, 0, 0, 0, 0),
                          kPlatformHandlerCall, "Cannot register msg handler");
    if (OZU_FAILED(result)) {
        return fail(result);
    }
    return ozu::sOk;
}

// The platform calls a plain function, and the client id that Init stored in the receiver leads
// back to the object. A message for a receiver without that id is answered with kObjOk and
// otherwise ignored.
vantor::obj_result_t ScanEventsObserver::ReceiveMessageStub(obj_handle_t receiver, std::uint32_t msgClass,
                                                            std::uint32_t msgId, obj_handle_t object,
                                                            obj_handle_t context, obj_handle_t receivePoint,
                                                            void* data, std::uint32_t* length) {
    auto* observer =
        static_cast<ScanEventsObserver*>(receiver->GetPointerProperty(vantor::PROP_RECEIVE_CLIENT_ID));
    if (observer == nullptr) {
        return vantor::kObjOk;
    }
    return observer->ReceiveMessage(msgClass, msgId, object, context, receivePoint, data, length);
}

vantor::obj_result_t ScanEventsObserver::ReceiveMessage(std::uint32_t msgClass, std::uint32_t msgId,
                                                        obj_handle_t, obj_handle_t context, obj_handle_t,
                                                        void* data, std::uint32_t*) {
    OZU_TRACE(GetTracer(), kObjectTraceLevel,
              __PRETTY_FUNCTION__ << " msg_cls: " << Hex(msgClass) << " msg_id: " << Hex(msgId)
                                  << " ctx: " << static_cast<const void*>(context));
    // Exceptions are expected here, for instance from ToString16 when a name holds an invalid
    // character. Failures that Handle returns have been traced by then, so its result is dropped.
    try {
        (void)Handle(msgClass, msgId, data, context);
    } catch (...) {
        // The engine never sees a failure.
        (void)ozu::ManageException(GetTracer(), "Cannot process scan message: ");
    }
    return vantor::kObjOk;
}

// An engine message that becomes events: the record it carries, the handler and the report kind that
// decide its events, and the trace of its failure.
struct ScanEventsObserver::MessageRow {
    // The choice binds the row's handler: message.detected is null for Scanned.
    // PackedObjectProcessed and ObjectNotProcessed always read it, and PostErrorEvent does when
    // the row has no text, so such rows must say Detected.
    enum Record { Scanned, Detected };
    std::uint32_t msgClass;
    std::uint32_t msgId;
    Record record;
    Handler handle;
    ReportKind report;
    std::u16string_view text;     // the event's fixed text; empty: the record's status tells it
    ErrorEventPublisher publish;  // the event of an error text
    const char* scanned;          // the detailed trace line of an object scanned: "Object"...
    bool taskLookup;              // the handler needs the record's task
    const char* failure;
};

namespace {

using Row = ScanEventsObserver::MessageRow;
using Observer = ScanEventsObserver;
namespace msg = vantor::msg;

// clang-format off
//   class, id, record, handler, report, text, publisher, scanned, task lookup,
//   failure
const Row kMessages[] = {
    {msg::kScanObject, msg::kScanObjectStarted, Row::Scanned, &Observer::ObjectProcessingStarted, Observer::Always, {}, nullptr, nullptr, true,
     "Cannot process MSG_CLASS_SCAN_OBJECT message"},
    {msg::kScanDone, msg::kObjectDone, Row::Scanned, &Observer::ObjectProcessingDone, Observer::Clean, {}, nullptr, "Object", true,
     "Cannot process MSG_SCAN_OBJECT_DONE message"},
    {msg::kScanDone, msg::kSubObjectDone, Row::Scanned, &Observer::ObjectProcessingDone, Observer::Clean, {}, nullptr, "Subobject", true,
     "Cannot process MSG_SCAN_OBJECT_DONE message"},
    {msg::kScanDone, msg::kScanTimeout, Row::Scanned, &Observer::PostErrorEvent, Observer::Always, u"timeout", &Observer::PublishObjectProcessingErrorEvent, nullptr, true,
     "Cannot process MSG_SCAN_TIMEOUT message"},
    {msg::kObjectStatus, msg::kPacked, Row::Detected, &Observer::PackedObjectProcessed, Observer::Packed, {}, nullptr, nullptr, true,
     "Cannot process OBJECT_STATUS_PACKED message"},
    {msg::kObjectStatus, msg::kEncrypted, Row::Scanned, &Observer::PostErrorEvent, Observer::Always, u"Encrypted object", &Observer::PublishObjectProcessingErrorEvent, nullptr, true,
     "Cannot process OBJECT_STATUS_ENCRYPTED message"},
    {msg::kObjectStatus, msg::kCorrupted, Row::Scanned, &Observer::PostErrorEvent, Observer::Always, u"Corrupted object", &Observer::PublishObjectProcessingErrorEvent, nullptr, true,
     "Cannot process OBJECT_STATUS_CORRUPTED message"},
    {msg::kObjectStatus, msg::kNotProcessed, Row::Detected, &Observer::ObjectNotProcessed, Observer::Unprocessed, {}, nullptr, nullptr, true,
     "Cannot process OBJECT_STATUS_NOTPROCESSED message"},
    {msg::kObjectStatus, msg::kOutOfMemory, Row::Detected, &Observer::ObjectNotProcessed, Observer::Unprocessed, u"out of memory", nullptr, nullptr, true,
     "Cannot process OBJECT_STATUS_NOTPROCESSED message"},
    {msg::kPassword, msg::kPasswordProtected, Row::Scanned, &Observer::PostErrorEvent, Observer::Always, u"Password protected object", &Observer::PublishPasswordProtectedArchiveDetectedEvent, nullptr, true,
     "Cannot process OBJECT_STATUS_PASSWORD_PROTECTED message"},
    {msg::kScanRun, msg::kRunDone, Row::Scanned, &Observer::RunDone, Observer::Always, {}, nullptr, nullptr, false,
     "Cannot process MSG_SCAN_RUN_DONE message"},
    {msg::kProcessing, msg::kProcessingError, Row::Detected, &Observer::PostErrorEvent, Observer::Always, {}, &Observer::PublishObjectProcessingErrorEvent, nullptr, true,
     "Cannot process OBJECT_STATUS_PROCESSING_ERROR message"},
    {msg::kProcessing, msg::kPasswordProtected, Row::Detected, &Observer::PostErrorEvent, Observer::Always, {}, &Observer::PublishPasswordProtectedArchiveDetectedEvent, nullptr, true,
     "Cannot process OBJECT_STATUS_PASSWORD_PROTECTED message"},
};
// clang-format on

const vantor::ScannedObjectInfo* CheckRecord(ozu::ITracer* tracer, void* data, Row::Record kind) {
    // Checks the type id that the row asks for, as data arrives as an untyped pointer. Both kinds
    // are returned as ScannedObjectInfo; HandleRow casts a Detected one back down, which is valid
    // only because its id was tested here.
    const std::uint32_t typeId =
        kind == Row::Detected ? DetectedObjectInfo::type_id : ScannedObjectInfo::type_id;
    const auto* record = static_cast<const vantor::EngineRecord*>(data);
    if (record == nullptr || !record->IsBasedOn(typeId)) {
        OZU_TRACE(tracer, ozu::eTraceError, "result = false");
        OZU_TRACE(tracer, ozu::eTraceError,
                  "Expected type " << (kind == Row::Detected ? "DetectedObjectInfo" : "ScannedObjectInfo")
                                   << " with type_id = " << typeId);
        return nullptr;
    }
    return static_cast<const ScannedObjectInfo*>(record);
}

}  // namespace

result_t ScanEventsObserver::Handle(std::uint32_t msgClass, std::uint32_t msgId, void* data,
                                    obj_handle_t context) {
    const auto row = std::find_if(std::begin(kMessages), std::end(kMessages), [&](const Row& message) {
        return message.msgClass == msgClass && message.msgId == msgId;
    });
    // A message without a row is no error, since a registered class may carry ids that become no
    // event. Its data is not looked at.
    if (row == std::end(kMessages)) {
        return ozu::sOk;
    }
    const result_t result = HandleRow(*row, data, context);
    if (OZU_FAILED(result)) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, row->failure);
    }
    return result;
}

// Checks the record, finds its task when the row asks for that, and calls the row's handler on the
// same thread. Any failure on the way ends the message, and Handle traces the row's failure text
// for it.
result_t ScanEventsObserver::HandleRow(const MessageRow& row, void* data, obj_handle_t context) {
    const ScannedObjectInfo* record = CheckRecord(GetTracer(), data, row.record);
    if (record == nullptr) {
        return ozu::eInvalidArgument;
    }
    // Lives only until the handler returns. What a handler posts to the pool has to be copied out
    // of it first, as the handlers do with the task, the object's info and the texts.
    Message message{
        row, *record,
        row.record == MessageRow::Detected ? static_cast<const DetectedObjectInfo*>(record) : nullptr,
        context, nullptr};
    if (row.scanned != nullptr) {
        // The one line of the detailed trace for each object scanned.
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, row.scanned << " scan done: " << PathOf(*record));
    }
    // Done before the handler is called, so the handlers of such rows may use message.task without
    // a test. RunDone has no lookup and must not touch it.
    if (row.taskLookup) {
        const result_t result = TaskOf(*record, message.task);
        if (OZU_FAILED(result)) {
            return result;
        }
    }
    return (this->*row.handle)(message);
}

// Queues the publishing for the pool's thread. The callers capture this without a reference of its
// own, which holds because the destructor waits for the pool's tasks. Nobody here sees the result
// of the publishing; CompleteAndPublish traces its failures itself.
template <class Publish>
void ScanEventsObserver::Post(Publish&& publish) {
    // A refused task is dropped with its copies.
    (void)m_threadPool->AddTask(ozu::MakeRunnable(std::forward<Publish>(publish)), nullptr);
}

// Posts the event if somebody wants it and puts the calling thread into the task's cgroup. The
// second part has to run right here and not in the pool, since it is about the thread that
// delivers the message. ObjectProcessingDone takes the thread out again.
result_t ScanEventsObserver::ObjectProcessingStarted(const Message& message) {
    const ScannedObjectInfo& record = message.record;
    const std::shared_ptr<const core::TaskInfo>& task = message.task;
    OZU_TRACE(GetTracer(), kObjectTraceLevel, "Start scan " << PathOf(record));
    // Nobody stores these, and by default nobody subscribes to them.
    if (IsWanted(EventName::ObjectProcessingStarted)) {
        // The info is made now, while the engine's record and context are at hand, and the lambda
        // owns it. The shared pointer keeps the task alive even if its run leaves m_runs before
        // the pool gets to the event.
        Post([this, task, info = MakeExtendedObjectInfo(record, message.context)] {
            return PublishObjectProcessingStartedEvent(*task, info);
        });
    }
    // ObjectProcessingDone makes the same exception. The two must agree, or a thread would be
    // removed from a cgroup it was never added to, or stay in one.
    if (record.objectType == kSystemMemory) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "keep scan memory in normal priority");
        return ozu::sOk;
    }
    if (task->cgroup) {
        const pid_t tid = CurrentThreadId();
        const result_t result = m_cgroupsController->AddToCgroup(*task->cgroup, tid);
        if (OZU_FAILED(result)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), kAddToCgroupCheck, result,
                                    "Cannot add " << tid << " to cgroup " << *task->cgroup);
            return result;
        }
    }
    return ozu::sOk;
}

result_t ScanEventsObserver::ObjectProcessingDone(const Message& message) {
    const ScannedObjectInfo& record = message.record;
    const std::shared_ptr<const core::TaskInfo>& task = message.task;
    // The event depends on the task's report setting and on somebody wanting it. The cgroup step
    // below depends on neither and has to happen in any case.
    if (IsReportEnabled(*task, message.row.report) && IsWanted(EventName::ObjectProcessed)) {
        Post([this, task, info = MakeExtendedObjectInfo(record, message.context)] {
            return PublishObjectProcessedEvent(*task, info);
        });
    }
    // The same handler serves kSubObjectDone. Its parent object is not done at that point, so the
    // thread stays in the cgroup until kObjectDone.
    const bool topLevel = message.row.msgId == vantor::msg::kObjectDone;
    if (record.objectType != kSystemMemory && topLevel && task->cgroup) {
        // The id is read anew and not remembered from the start, so adding and removing match when
        // both messages of an object come on the same thread.
        const pid_t tid = CurrentThreadId();
        const result_t result = m_cgroupsController->RemoveFromCgroup(*task->cgroup, tid);
        if (OZU_FAILED(result)) {
            OZU_TRACE_FAILED_RESULT(GetTracer(), kRemoveFromCgroupCheck, result,
                                    "Cannot remove " << tid << " from cgroup " << *task->cgroup);
            return result;
        }
    }
    return ozu::sOk;
}

result_t ScanEventsObserver::PackedObjectProcessed(const Message& message) {
    if (IsReportEnabled(*message.task, message.row.report)) {
        ExtendedObjectInfo info = MakeExtendedObjectInfo(message.record, message.context);
        // Converted before posting, because the characters belong to the engine's record. An
        // invalid one throws here, and the event is then not posted.
        string16_t packer = ToString16(message.detected->packerName, message.detected->packerNameLength);
        Post([this, task = message.task, info = std::move(info), packer = std::move(packer)] {
            return PublishPackedObjectDetectedEvent(*task, info, packer);
        });
    }
    return ozu::sOk;
}

result_t ScanEventsObserver::ObjectNotProcessed(const Message& message) {
    if (IsReportEnabled(*message.task, message.row.report)) {
        ExtendedObjectInfo info = MakeExtendedObjectInfo(message.record, message.context);
        // The row of kNotProcessed has no text, so the status code tells the reason; the row of
        // kOutOfMemory brings its own. In both cases the object's kind may override it. The object
        // is looked at now, during the message, and not later when the pool publishes the event.
        string16_t reason = GetNotProcessedReason(GetTracer(), string16_t(message.row.text),
                                                  static_cast<std::uint64_t>(message.detected->statusCode),
                                                  std::string(info.path.view()));
        if (!reason.empty()) {
            Post([this, task = message.task, info = std::move(info), reason = std::move(reason)] {
                return PublishObjectNotProcessedEvent(*task, info, reason);
            });
        }
    }
    return ozu::sOk;
}

// The text given, or else the detected record's status as text.
result_t ScanEventsObserver::PostErrorEvent(const Message& message) {
    // The rows without a text that use this handler are the two of kProcessing, both Detected, so
    // message.detected is not null here. A status of 13, for example, gives "write error".
    string16_t error = message.row.text.empty()
                           ? ProcessingErrorToText(GetTracer(), message.detected->statusCode)
                           : string16_t(message.row.text);
    ExtendedObjectInfo info = MakeExtendedObjectInfo(message.record, message.context);
    // The row's member pointer is copied into the lambda, which decides between the processing
    // error event and the one for password-protected archives without needing the message any
    // more.
    Post([this, task = message.task, info = std::move(info), error = std::move(error),
          publish = message.row.publish] { return (this->*publish)(*task, info, error); });
    return ozu::sOk;
}

// Forgets the run's task and then holds the calling thread until all events posted so far have
// been published. It must not run on the pool's own thread: the barrier would be queued behind the
// very task that waits for it.
result_t ScanEventsObserver::RunDone(const Message& message) {
    const ScannedObjectInfo* record = &message.record;
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              "Scan run " << record->runId << " of task " << record->taskId << " done");
    {
        // Events of the run that are still queued are not affected, as each holds its own
        // reference to the task.
        std::lock_guard lock(m_runsMutex);
        std::erase_if(m_runs, [&](const RunTask& kept) {
            return kept.taskId == record->taskId && kept.runId == record->runId;
        });
    }
    // The pool runs its tasks one after another in the order they came: once this one runs, every
    // event posted before it is published.
    struct Barrier {
        std::mutex mutex;
        std::condition_variable passed;
        bool reached = false;
    };
    // Shared with the pool's task and not kept on the stack: the waiting thread may see reached
    // and return before the pool's thread has called notify_all, which would then work on a
    // destroyed object.
    const auto barrier = std::make_shared<Barrier>();
    const result_t added = m_threadPool->AddTask(ozu::MakeRunnable([barrier] {
                                                     {
                                                         std::lock_guard lock(barrier->mutex);
                                                         barrier->reached = true;
                                                     }
                                                     barrier->passed.notify_all();
                                                     return ozu::sOk;
                                                 }),
                                                 nullptr);
    // Without the barrier in the queue nothing would ever set reached, so waiting would not end.
    if (OZU_FAILED(added)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kBarrierCheck, added, "Cannot wait for the events of the run");
        return added;
    }
    std::unique_lock lock(barrier->mutex);
    // The condition covers a barrier that was passed before the wait began, whose notification has
    // gone by, as well as wake-ups without a notification.
    barrier->passed.wait(lock, [&] { return barrier->reached; });
    return ozu::sOk;
}

// Gives the task of the record's run, from m_runs when it is kept there and from the task manager
// otherwise. While a run is kept, its objects share one TaskInfo, so their events and report
// settings are those found when it was stored. A record with runId 0 is looked up every time.
result_t ScanEventsObserver::TaskOf(const ScannedObjectInfo& record,
                                    std::shared_ptr<const core::TaskInfo>& task) {
    const auto sameRun = [&](const RunTask& kept) {
        return kept.taskId == record.taskId && kept.runId == record.runId;
    };
    if (record.runId != 0) {
        std::lock_guard lock(m_runsMutex);
        const auto found = std::find_if(m_runs.begin(), m_runs.end(), sameRun);
        if (found != m_runs.end()) {
            task = found->task;
            return ozu::sOk;
        }
    }
    // Looked up without the lock, so that other threads can find their runs meanwhile. Two threads
    // may thus look up the same run at once; each goes on with its own copy.
    auto looked = std::make_shared<core::TaskInfo>();
    const result_t result = GetTaskInfo(record, *looked);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kTaskInfoCheck, result, "Cannot get task info");
        return result;
    }
    task = std::move(looked);
    // Only a run the engine names is kept for its next objects.
    if (record.runId != 0) {
        std::lock_guard lock(m_runsMutex);
        // Another thread may have stored the run since the first search. A second entry would only
        // take up one of the places.
        if (std::none_of(m_runs.begin(), m_runs.end(), sameRun)) {
            // New runs go to the back, so the front is the one stored longest ago, however
            // recently it was used. If that run is still under way, its next object looks the task
            // up and stores it again.
            if (m_runs.size() == kKeptRuns) {
                m_runs.erase(m_runs.begin());
            }
            m_runs.push_back({record.taskId, record.runId, task});
        }
    }
    return ozu::sOk;
}

// When the bus does not offer the demand interface, every event counts as wanted, so none is held
// back for lack of an answer.
bool ScanEventsObserver::IsWanted(types::EventName::Type type) const noexcept {
    return !m_eventDemand || m_eventDemand->IsWanted(type);
}

result_t ScanEventsObserver::GetTaskInfo(const ScannedObjectInfo& record, core::TaskInfo& info) {
    ozu::objptr_t<ITaskInfoProvider> provider;
    result_t result = ozu::query_interface_cast(m_taskManager.get(), provider.Ref());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kTaskInfoProviderCheck, result, "Cannot get ITaskInfoProvider");
        return result;
    }
    // The record carries the engine's id of the task, which is not the taskId that the events
    // show; the provider translates it into the task's description.
    result = provider->GetTaskInfoByVantorId(record.taskId, info);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kTaskByVantorIdCheck, result,
                                "Cannot get task info by vantor id");
        return result;
    }
    if (info.IsContainerScan()) {
        TakeReportingTask(*provider, info);
    }
    return ozu::sOk;
}

// Finds the namespace id of the object being scanned. The IO is asked directly first, and its
// reopen data is read only when it lacks that interface or the call fails. The result is 0 both
// for an object without a namespace and for every failure; the callers then treat the object by
// its path alone and no container action is taken.
ino_t ScanEventsObserver::GetNamespaceId(obj_handle_t context) const {
    if (context == nullptr) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Failed to get scanobject context");
        return 0;
    }
    // The property is an untyped pointer, so it must have been stored as exactly an ozu::IObject
    // pointer; a cast from void cannot adjust a pointer to another base.
    auto* io = static_cast<ozu::IObject*>(context->GetPointerProperty(vantor::PROP_SCAN_OBJECT_IO));
    if (io == nullptr) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Failed to get scanobject ozu IIO");
        return 0;
    }
    // An IO that tells the namespace at once spares writing and reading its reopen record.
    ozu::objptr_t<vantor::IObjectNamespace> place;
    ozu::optional_t<std::uint64_t> ns;
    if (OZU_SUCCEEDED(ozu::query_interface_cast(io, place.Ref())) &&
        OZU_SUCCEEDED(place->GetObjectNamespace(ns))) {
        // An empty answer is an answer too: the object has no namespace, and the reopen data is
        // not tried.
        return ns ? static_cast<ino_t>(*ns) : 0;
    }
    ozu::objptr_t<vantor::IObjectReopenData> reopen;
    // Nothing is traced here: an IO with neither interface simply has no namespace to tell.
    if (OZU_FAILED(ozu::query_interface_cast(io, reopen.Ref()))) {
        return 0;
    }
    ozu::types::blob_t blob;
    if (OZU_FAILED(reopen->GetObjectReopenData(blob))) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Reopen property is not blob");
        return 0;
    }
    threats_disinfect::ReopenData data;
    // The whole record is read back although just its ns field is used; a blob that does not fit
    // the structure counts as no namespace.
    if (OZU_FAILED(tools::AnyFromBlob(GetServiceLocator(), blob,
                                      {&data, &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()}))) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot deserialize reopen data");
        return 0;
    }
    return data.ns ? static_cast<ino_t>(*data.ns) : 0;
}

ScanEventsObserver::ExtendedObjectInfo ScanEventsObserver::MakeExtendedObjectInfo(
    const ScannedObjectInfo& record, obj_handle_t context) const {
    // Copies all that the events need from the record and the context, so the result can go to the
    // pool. It has to be called while the engine's message is being handled, because both pointers
    // come from it.
    ExtendedObjectInfo info;
    info.nsid = GetNamespaceId(context);
    info.path = PathOf(record);
    info.objectType = static_cast<std::uint32_t>(ToObjectNameType(record.objectType));
    return info;
}

bool ScanEventsObserver::IsReportEnabled(const core::TaskInfo& info, ReportKind kind) const {
    const settings::ScanSettings* scan = ScanSettingsOf(info.settings);
    switch (kind) {
        case Clean:
            return scan != nullptr && scan->reportCleanObjects;
        case Packed:
            // Without scan settings of a known kind, packed objects are reported, while clean and
            // unprocessed ones are not.
            return scan == nullptr || scan->reportPackedObjects;
        case Unprocessed:
            return scan != nullptr && scan->reportUnprocessedObjects;
        case Always:
            return true;
    }
    return false;
}

}  // namespace qel
