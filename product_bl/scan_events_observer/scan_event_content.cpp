// The scan events' content: the task's and the object's fields, the file name by where the engine saw
// the object, and publishing. Runs on the observer's pool.

#include <algorithm>
#include <string>
#include <utility>

#include "ozu/exceptions/exceptions.h"
#include "product_bl/scan_events_observer/scan_events_observer.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/tools/event_paths/event_paths.h"
#include "qel_common/types/task_types.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kAddTaskInfoCheck[] = "AddTaskInfo(taskInfo, info.path, event)";
constexpr char kAddObjectInfoCheck[] = "AddObjectInfo(info, taskInfo, event)";
constexpr char kPublishCheck[] = "PublishScanEvent(event)";
constexpr char kUpdateFilenameCheck[] = "UpdateEventFilename(info, taskInfo, event)";

using types::AdditionalName;
using types::DangerLevel;
using types::EventName;
using types::Initiator;

// A user starts the runs of an on-demand task and is named their initiator.
bool NamesInitiatorUser(const ozu::types::string16_t& type) {
    // A type without traits counts as not on demand, so AddTaskInfo then asks for the user of the
    // file instead of the user of the task.
    const types::TaskTraits* traits = types::FindTaskTraits(type.view());
    return traits != nullptr && traits->onDemand;
}

// Looks the monitor up anew at each call and turns a failed lookup into an exception, so that
// UpdateEventFilename can chain a call on the result and handle a missing monitor in the same
// catch as a missing container.
ozu::objptr_t<containers::IContainersMonitor> ContainersMonitor(ozu::IServiceLocator* locator) {
    ozu::objptr_t<containers::IContainersMonitor> monitor;
    const result_t result = ozu::GetInterface(locator, monitor.Ref());
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(__FILE__, __LINE__, result)
            << "Failed to get ContainerMonitor interface";
    }
    return monitor;
}

}  // namespace

// Fills in the fields of the task, then those of the object, and publishes; the callers have
// already set the event's name, its danger level and the data of their own. A failure of either
// step drops the event and is returned, whereas a failed container action is only traced and the
// event still goes out. The callers here pass containerAction as true for processing errors and
// password-protected archives, and as false for the rest.
result_t ScanEventsObserver::CompleteAndPublish(const core::TaskInfo& task, const ExtendedObjectInfo& info,
                                                Event& event, bool containerAction) {
    result_t result = AddTaskInfo(task, info.path, event);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kAddTaskInfoCheck, result, "Cannot add task info");
        return result;
    }
    result = AddObjectInfo(info, task, event);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kAddObjectInfoCheck, result, "Cannot add object info");
        return result;
    }
    // An nsid of 0 stands for no known namespace, so there is no container to act on. The action
    // reads event.type and therefore comes before the event is moved away below. When the
    // namespace leads to no container, the second condition is not evaluated and nothing is
    // traced.
    if (containerAction && info.nsid != 0) {
        tools::ContainerObjectId container;
        if (OZU_SUCCEEDED(m_containersMonitor->GetContainerIdByNamespace(info.nsid, container)) &&
            OZU_FAILED(m_containersMonitor->PerformContainerAction(task, event.type, container))) {
            OZU_TRACE(
                GetTracer(), ozu::eTraceDebug,
                "Failed to perform action on container " << container.name << "(id:" << container.id << ").");
        }
    }
    result = PublishScanEvent(std::move(event));
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kPublishCheck, result, "Cannot publish scan event");
    }
    return result;
}

result_t ScanEventsObserver::PublishObjectProcessingStartedEvent(const core::TaskInfo& task,
                                                                 const ExtendedObjectInfo& info) {
    OZU_TRACE_FUNCTION(GetTracer(), kObjectTraceLevel);
    Event event(EventName::ObjectProcessingStarted, DangerLevel::Informational, Initiator::Product);
    return CompleteAndPublish(task, info, event, false);
}

result_t ScanEventsObserver::PublishObjectProcessedEvent(const core::TaskInfo& task,
                                                         const ExtendedObjectInfo& info) {
    OZU_TRACE_FUNCTION(GetTracer(), kObjectTraceLevel);
    Event event(EventName::ObjectProcessed, DangerLevel::Informational, Initiator::Product);
    return CompleteAndPublish(task, info, event, false);
}

result_t ScanEventsObserver::PublishPackedObjectDetectedEvent(const core::TaskInfo& task,
                                                              const ExtendedObjectInfo& info,
                                                              const string16_t& packer) {
    OZU_TRACE_FUNCTION(GetTracer(), kObjectTraceLevel);
    Event event(EventName::PackedObjectDetected, DangerLevel::Informational, Initiator::Product);
    (void)event.AddData(AdditionalName::PackerName, packer);
    return CompleteAndPublish(task, info, event, false);
}

result_t ScanEventsObserver::PublishObjectNotProcessedEvent(const core::TaskInfo& task,
                                                            const ExtendedObjectInfo& info,
                                                            const string16_t& reason) {
    OZU_TRACE_FUNCTION(GetTracer(), kObjectTraceLevel);
    Event event(EventName::ObjectNotProcessed, DangerLevel::Medium, Initiator::Product);
    (void)event.AddData(AdditionalName::SkipReason, reason);
    return CompleteAndPublish(task, info, event, false);
}

result_t ScanEventsObserver::PublishObjectProcessingErrorEvent(const core::TaskInfo& task,
                                                               const ExtendedObjectInfo& info,
                                                               const string16_t& text) {
    OZU_TRACE_FUNCTION(GetTracer(), kObjectTraceLevel);
    Event event(EventName::ObjectProcessingError, DangerLevel::Error, Initiator::Product);
    (void)event.AddData(AdditionalName::ObjectProcessError, text);
    // With true the containers monitor gets to act on the object's container before the event is
    // published.
    return CompleteAndPublish(task, info, event, true);
}

result_t ScanEventsObserver::PublishPasswordProtectedArchiveDetectedEvent(const core::TaskInfo& task,
                                                                          const ExtendedObjectInfo& info,
                                                                          const string16_t& text) {
    OZU_TRACE_FUNCTION(GetTracer(), kObjectTraceLevel);
    Event event(EventName::PasswordProtectedArchiveDetected, DangerLevel::Informational, Initiator::Product);
    (void)event.AddData(AdditionalName::ObjectProcessError, text);
    return CompleteAndPublish(task, info, event, true);
}

// Adds the identity of the task and the user of the event. For an on-demand task that is the user
// in the task, for any other the one whom m_userInfoCache gives for the file at path. A failed
// lookup costs only a debug line, and the method still returns sOk.
result_t ScanEventsObserver::AddTaskInfo(const core::TaskInfo& task, const NativePath& path, Event& event) {
    OZU_TRACE(GetTracer(), kObjectTraceLevel,
              __PRETTY_FUNCTION__ << ": TaskName: " << task.taskName << ", TaskType: " << task.taskType
                                  << ", Path: " << path);
    (void)event.AddData(AdditionalName::TaskId, task.taskId);
    (void)event.AddData(AdditionalName::TaskName, task.GetDisplayName());
    (void)event.AddData(AdditionalName::TaskType, task.taskType);
    (void)event.AddData(AdditionalName::RuntimeTaskId, task.runtimeTaskId);
    // This default stands when nothing better is found: for an on-demand task without a user, a
    // path that is empty or does not start with a slash, or a file whose user the cache cannot
    // tell.
    UserInfo user{0, u"root"};
    if (NamesInitiatorUser(task.taskType)) {
        if (task.user) {
            user = *task.user;
        }
    } else if (!path.empty() && path.view().front() == '/') {
        // The answer goes into a variable of its own, so a lookup that fails halfway cannot leave
        // a mixture of its data and the root default in user.
        UserInfo owner;
        if (OZU_SUCCEEDED(m_userInfoCache->GetFileUser(path, owner))) {
            user = owner;
        } else {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot get user info for the file " << path);
        }
    }
    event.initiator = Initiator::Product;
    event.user = user;
    (void)event.AddData(AdditionalName::AccessUser, user.name);
    (void)event.AddData(AdditionalName::AccessUserId, user.uid);
    return ozu::sOk;
}

// Adds the object's kind and its file name. A kind other than File gets the path just as the
// engine gave it, with no owner or size; a file gets the name that UpdateEventFilename works out,
// and then what the file cache knows about it.
result_t ScanEventsObserver::AddObjectInfo(const ExtendedObjectInfo& info, const core::TaskInfo& task,
                                           Event& event) {
    OZU_TRACE(GetTracer(), kObjectTraceLevel, __PRETTY_FUNCTION__ << "object type: " << info.objectType);
    (void)event.AddData(AdditionalName::ObjectName, info.objectType);
    if (info.objectType != types::ObjectName::File) {
        (void)event.AddData(AdditionalName::FileName, info.path);
        return ozu::sOk;
    }
    const result_t result = UpdateEventFilename(info, task, event);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kUpdateFilenameCheck, result,
                                "Failed to update path for object " << info.path);
        return result;
    }
    FileInfo file;
    // The cache is asked with the object's own path, cut at the marker, and not with the name just
    // put into the event, since that one may carry a prefix such as NonLocal: or the name of a
    // container.
    if (OZU_SUCCEEDED(m_fileInfoCache->GetFileInfo(tools::CutAtMarker(info.path, "//"), file))) {
        (void)event.AddData(AdditionalName::FileOwner, file.ownerName);
        (void)event.AddData(AdditionalName::FileOwnerId, file.ownerId);
        (void)event.AddData(AdditionalName::FileSize, file.size);
    } else {
        // A miss does not fail the event, which goes out without the owner and size fields.
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot get " << info.path << " from the file cache");
    }
    return ozu::sOk;
}

// Chooses the file name by the first case that fits: a known namespace, a path below a process
// root, a task other than ContainerScan, and last a container scan, whose objects are named
// relative to their layer and together with their container. A container that cannot be found is
// not a failure: the ozu::exception is caught here and a plainer name is used. Exceptions of other
// kinds leave the method.
result_t ScanEventsObserver::UpdateEventFilename(const ExtendedObjectInfo& info, const core::TaskInfo& task,
                                                 Event& event) const {
    OZU_TRACE(GetTracer(), kObjectTraceLevel,
              __PRETTY_FUNCTION__ << "Extended info: path=" << info.path << ", nsid=" << info.nsid
                                  << ", taskName:" << task.taskName);
    if (info.nsid != 0) {
        (void)event.AddData(AdditionalName::FileName, info.path);
        // The path is already in the event at this point, so a failure in this block costs only
        // the container's fields.
        try {
            tools::ContainerObjectId container;
            const result_t result =
                ContainersMonitor(GetServiceLocator())->GetContainerIdByNamespace(info.nsid, container);
            if (OZU_FAILED(result)) {
                // Goes to the catch just below, where a failed query and a missing monitor end in
                // the same warning.
                throw ozu::CheckResultFailedException(__FILE__, __LINE__, result)
                    << "Failed to get container for object from nsid: " + std::to_string(info.nsid);
            }
            (void)container.AddToEvent(event);
        } catch (const ozu::exception&) {
            OZU_TRACE(GetTracer(), ozu::eTraceWarning, "No containers associated with nsid " << info.nsid);
        }
        return ozu::sOk;
    }
    NativePath inner;
    // The prefix marks a path that is not to be read as one of the host: when inner is /etc/hosts,
    // the event names NonLocal:/etc/hosts.
    if (tools::StripProcRootPrefix(info.path, inner)) {
        (void)event.AddData(AdditionalName::FileName,
                            NativePath((std::string("NonLocal:") + std::string(inner.view())).c_str()));
        return ozu::sOk;
    }
    if (task.taskType.view() != std::u16string_view(u"ContainerScan")) {
        (void)event.AddData(AdditionalName::FileName, info.path);
        return ozu::sOk;
    }
    try {
        NativePath objectName = info.path;
        const auto* scan = SettingsAs<settings::ODSSettings>(task.settings);
        // The test for an empty list also guards the front() call below, which would be undefined
        // without an element.
        if (scan == nullptr || scan->scope.areas.empty()) {
            // Without a scan scope there is no registered scan path to ask the monitor about.
            throw ozu::CheckResultFailedException(__FILE__, __LINE__, ozu::eNotFound)
                << "Failed to get registered container scan path: ";
        }
        const auto& areas = scan->scope.areas;
        // The monitor is asked with the path of the first area, whichever area the object itself
        // turns out to lie in.
        const NativePath scanPath = areas.front().path;
        // The areas are tried in their order, and the first whose path begins the object's path is
        // taken as its layer. An area with an empty path fits every object and leaves the name
        // whole.
        const auto layer = std::find_if(areas.begin(), areas.end(), [&](const settings::ScanArea& area) {
            return info.path.view().starts_with(area.path.view());
        });
        if (layer == areas.end()) {
            // Not fatal: the object keeps its full path behind the container's name.
            OZU_TRACE(GetTracer(), ozu::eTraceError,
                      "Failed to determine layer scan scope for "
                          << "object " << objectName);
        } else if (!layer->path.empty()) {
            // Takes the layer's path off the front: for the layer /l/1 and the object
            // /l/1/etc/hosts, 4 of the 14 characters go and /etc/hosts remains. An object that is
            // the layer's path itself gets an empty name.
            objectName = objectName.size() > layer->path.size()
                             ? NativePath(objectName.data() + layer->path.size(),
                                          objectName.size() - layer->path.size())
                             : NativePath();
        }
        tools::ContainerObjectId container;
        const result_t result =
            ContainersMonitor(GetServiceLocator())->GetRegisteredContainer(scanPath, container);
        if (OZU_FAILED(result)) {
            throw ozu::CheckResultFailedException(__FILE__, __LINE__, result)
                << "Failed to get registered container scan path: " + std::string(scanPath.view());
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                  "ScanEventsObserver container: " << container.id << ", objectName: " << objectName
                                                   << ", path: " << scanPath);
        (void)container.AddToEvent(event);
        (void)event.AddData(AdditionalName::FileName, tools::MakeContainerObjectName(container, objectName));
    } catch (const ozu::exception&) {
        // Reached without a scan scope, without a monitor or with a scan path that it does not
        // know. The name is made from the full info.path, as the shortened objectName ended with
        // the try block.
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Failed to obtain container info");
        (void)event.AddData(AdditionalName::FileName, tools::AppendPath("unknown_container:", info.path));
    }
    return ozu::sOk;
}

result_t ScanEventsObserver::PublishScanEvent(const Event& event) {
    return m_eventPublisher->Publish(event);
}

// Hands the event over without a copy when Init found the taker interface on the bus. Otherwise
// the event, an lvalue here because it has a name, goes to the const overload above and not to
// this one again.
result_t ScanEventsObserver::PublishScanEvent(Event&& event) {
    return m_eventTaker ? m_eventTaker->Publish(std::move(event)) : PublishScanEvent(std::as_const(event));
}

}  // namespace qel
