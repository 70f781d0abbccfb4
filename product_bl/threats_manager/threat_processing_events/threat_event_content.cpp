// The content that every threat event shares, added by PublishEvent and AddUserInfo.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "ozu/exceptions/exceptions.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "product_bl/threats_manager/threat_processing_events/threat_processing_events.h"
#include "qel_common/container_tools/container_tools.h"
#include "qel_common/container_tools/containers_monitor.h"
#include "qel_common/process_manager/process_manager.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/task_manager/reporting_task.h"
#include "qel_common/tools/digests/digests.h"
#include "qel_common/tools/event_paths/event_paths.h"
#include "qel_common/tools/exception_text/exception_text.h"
#include "qel_common/tools/threat_values/threat_values.h"
#include "qel_common/tools/users_groups/users_groups.h"

namespace qel {
namespace {

using types::AdditionalName;
using types::EventName;

// The web traffic protection task, the only one that reports allowed access and the only one that does
// not report failed disinfection.
constexpr std::uint64_t kWebTrafficTaskId = 14;
// Marks a path that is not one of the local file system. Put before an absolute path, it also
// makes AddUserInfo treat that path as not absolute.
constexpr std::string_view kNonLocal = "NonLocal:";
// Passed to AddUserInfo as the process when the threat names no accessing process.
constexpr std::uint64_t kNoProcess = 0xFFFFFFFF;

// The file and line are the caller's, so the exception points at the check that failed and not at
// this helper.
[[noreturn]] void ThrowFailed(const char* file, int line, result_t result, const std::string& message) {
    throw ozu::CheckResultFailedException(file, line, result) << message;
}

// The container monitor, asked for anew each time; throws when there is none.
ozu::objptr_t<containers::IContainersMonitor> ContainersMonitor(ozu::IServiceLocator* locator) {
    ozu::objptr_t<containers::IContainersMonitor> monitor;
    const result_t result = ozu::GetInterface(locator, monitor.Ref());
    if (OZU_FAILED(result)) {
        ThrowFailed(__FILE__, __LINE__, result, "Failed to get ContainerMonitor interface");
    }
    return monitor;
}

std::string Narrow(const ozu::types::string8_t& text) {
    return std::string(text.view());
}

// A number from the text of a field: decimal digits after an optional sign, a "-" negating it.
std::uint64_t ParseU64(std::string_view text) {
    // At most one sign is taken off; a second one is left in the text and fails the digit test.
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The empty test comes after the sign is removed, so "" and "-" both throw, as do spaces and
    // hexadecimal digits, while "+12" goes on as "12".
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw std::invalid_argument("Not a number in VariantToU64");
    }
    // Unsigned arithmetic wraps modulo 2^64, so a longer number raises no error:
    // "18446744073709551616" gives 0.
    std::uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Negates modulo 2^64, as a conversion from a signed number would: "-1" gives
    // 18446744073709551615.
    return negative ? 0 - value : value;
}

// The value of a field as an unsigned 64-bit number: empty 0, numbers as they are, texts parsed; any
// other type, or text that is no number, throws std::invalid_argument.
std::uint64_t VariantToU64(const ozu::types::variant_t& value) {
    using ozu::types::VariantType;
    switch (value.Type()) {
        case VariantType::Empty:
            return 0;
        case VariantType::UInt32:
            return value.Get<VariantType::UInt32>();
        case VariantType::UInt64:
            return value.Get<VariantType::UInt64>();
        case VariantType::String8:
            return ParseU64(value.Get<VariantType::String8>().view());
        case VariantType::String16:
            return ParseU64(ozu::text::Utf16ToUtf8<std::string>(value.Get<VariantType::String16>()));
        default:
            throw std::invalid_argument("Invalid type in VariantToU64");
    }
}

// Whether a threat met in a container calls for the container monitor's reaction: a detection and a
// processing error do, a failed disinfection unless the object cannot be cured at all.
bool CallsForContainerAction(const Event& event) {
    switch (event.type) {
        // The result of the read is ignored: a reason left empty becomes 0 in VariantToU64 and is
        // compared like any other number.
        case EventName::ObjectNotDisinfected: {
            ozu::types::variant_t reason;
            (void)event.GetAdditionalData(AdditionalName::ObjectNotDisinfectedReason, reason);
            try {
                return VariantToU64(reason) != types::ObjectNotDisinfectedReason::NonCurable;
            } catch (const std::invalid_argument&) {
                // A reason that is no number is treated as one that can be cured, so the
                // container's reaction takes place rather than being left out.
                return true;
            }
        }
        case EventName::ThreatDetected:
        case EventName::ObjectProcessingError:
            return true;
        default:
            return false;
    }
}

// "NonLocal:" and the path inside the other process's root, in the locale's encoding when it can
// show it, else as UTF-8. inner is that part of the UTF-8 path; the part before it is ASCII.
ozu::types::string8_t NonLocalName(const ozu::types::string16_t& objectName, const NativePath& path,
                                   const NativePath& inner) {
    // An offset in UTF-8 bytes serves as one in UTF-16 units only because the part before inner is
    // ASCII, one unit for each byte. For "/proc/42/root/etc/x" with the inner part "/etc/x", 19 -
    // 6 = 13 in both encodings.
    const std::size_t at = path.size() - inner.size();
    std::string text(kNonLocal);
    try {
        // The conversion throws before anything is appended, so the fallback still finds just the
        // prefix in text and the name is not doubled.
        text += ozu::text::Utf16ToMultibyte(objectName.data() + at, objectName.size() - at);
    } catch (const std::bad_cast&) {
        text += inner.view();
    }
    return ozu::types::string8_t(text.data(), text.size());
}

}  // namespace

// Fills the event step by step: the task decides whether the event is skipped and how the object
// is named, and the digests and the user are then found from the path that the naming leaves
// behind. Returns sFalse for a skipped event, the failure when the task or the threat's id cannot
// be read, and otherwise what the publisher returns. Digests, the accessing process and the user
// are optional, and their absence does not stop the event.
result_t ThreatProcessingEvents::PublishEvent(IThreatInformation* threatInfo,
                                              const ozu::types::string16_t& objectName,
                                              threats::ObjectType::Type objectType, Event& event) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    try {
        std::uint32_t vantorTaskId = 0;
        result_t result = OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetTaskId(vantorTaskId),
                                                 "Cannot get vantor task id");
        if (OZU_FAILED(result)) {
            return result;
        }
        core::TaskInfo taskInfo;
        result = OZU_TRACE_CHECK_RESULT(GetTracer(),
                                        m_taskInfoProvider->GetTaskInfoByVantorId(vantorTaskId, taskInfo),
                                        "Cannot get task info for vantor task: " << vantorTaskId);
        if (OZU_FAILED(result)) {
            return result;
        }
        // Both skips come before the naming step, so a skipped event gets no fields and causes no
        // container action.
        if (event.type == EventName::ObjectNotDisinfected && taskInfo.taskId == kWebTrafficTaskId) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "skip ObjectNotDisinfected for webav");
            return ozu::sFalse;
        }
        if (event.type == EventName::AccessAllowed && taskInfo.taskId != kWebTrafficTaskId) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "skip AccessAllowed for non-webav tasks");
            return ozu::sFalse;
        }
        // Kept as a changeable copy: AddNamespaceName may put a prefix before it, and AddDigests
        // and AddUserInfo work with the result.
        NativePath path = ozu::text::Utf16ToUtf8(objectName);
        ino_t nsid = 0;
        NativePath inner;
        // The order decides when several cases fit. A container scan is named from its scan scope
        // even if the threat also has a namespace. GetNamespaceId must give exactly sOk, so that
        // another success code such as sFalse goes on to the next case.
        if (taskInfo.IsContainerScan()) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Processing ContainerScanEvent");
            AddContainerScanName(objectName, path, taskInfo, event);
        } else if (GetNamespaceId(threatInfo, nsid) == ozu::sOk) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Processing NamespaceEvent");
            AddNamespaceName(objectName, nsid, path, taskInfo, event);
        } else if (tools::StripProcRootPrefix(path, inner)) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Processing UserNamespaceEvent");
            (void)event.AddData(AdditionalName::FileName, NonLocalName(objectName, path, inner));
        } else {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Processing Standard Event");
            (void)event.AddData(AdditionalName::FileName, path);
        }
        (void)event.AddData(AdditionalName::ObjectName,
                            static_cast<std::uint32_t>(tools::ConvertObjectType(objectType)));
        (void)event.AddData(AdditionalName::TaskId, taskInfo.taskId);
        (void)event.AddData(AdditionalName::RuntimeTaskId, taskInfo.runtimeTaskId);
        (void)event.AddData(AdditionalName::TaskName, taskInfo.GetDisplayName());
        (void)event.AddData(AdditionalName::TaskType, taskInfo.taskType);
        std::uint64_t id = 0;
        result = OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetId(id), "Cannot get threat id");
        if (OZU_FAILED(result)) {
            return result;
        }
        (void)event.AddData(AdditionalName::ObjectId, id);
        // Comes after the naming on purpose: a prefix that AddNamespaceName put before the path
        // becomes part of the unique file identifier.
        AddDigests(threatInfo, path, event);
        std::uint64_t uniquePid = kNoProcess;
        if (OZU_SUCCEEDED(threatInfo->GetAccessingProcess(uniquePid))) {
            (void)event.AddData(AdditionalName::AccessUniqueProcessId, uniquePid);
            (void)event.AddData(AdditionalName::AccessProcessId, process_manager::GetPid(uniquePid));
        } else {
            // Set again because the failed call may have written to it; AddUserInfo has to get a
            // known value.
            uniquePid = kNoProcess;
        }
        (void)AddUserInfo(taskInfo, path, uniquePid, event);
        // The event goes out even when no user was found, since the result of AddUserInfo is
        // dropped.
        return m_eventPublisher->Publish(event);
    } catch (...) {
        // The engine never sees an exception.
        return ozu::ManageException(GetTracer(), "Cannot publish the threat event: ");
    }
}

// Names an object found by a container scan with the container and the path inside it. taskInfo is
// changeable because TakeReportingTask works on it, and PublishEvent adds the task's fields from
// it only afterwards. An ozu::exception ends here with a trace; other exceptions reach
// PublishEvent's handler, and the event is then not published.
void ThreatProcessingEvents::AddContainerScanName(const ozu::types::string16_t& objectName,
                                                  const NativePath& path, core::TaskInfo& taskInfo,
                                                  Event& event) {
    try {
        NativePath containerPath = path;
        const auto* scan = ozu::anydescrptr_cast<settings::ODSSettings>(taskInfo.settings);
        // The cast gives null for settings of another kind of task, and areas.front() below needs
        // at least one area.
        if (scan == nullptr || scan->scope.areas.empty()) {
            ThrowFailed(__FILE__, __LINE__, ozu::eNotFound, "The container scan task has no scan scope");
        }
        const auto& areas = scan->scope.areas;
        // The first area identifies the container to the monitor, whichever area the object turns
        // out to lie in.
        const NativePath scanPath = areas.front().path;
        // Takes the first area in list order whose path begins the object's path, so the order of
        // the areas matters when several do.
        const auto layer = std::find_if(areas.begin(), areas.end(), [&](const settings::ScanArea& area) {
            return path.view().starts_with(area.path.view());
        });
        // Without a matching area the full path is kept, and the container is looked up all the
        // same.
        if (layer == areas.end()) {
            OZU_TRACE(GetTracer(), ozu::eTraceError,
                      "Failed to determine layer scan scope for "
                          << "object " << containerPath);
        } else if (!layer->path.empty()) {
            // Cuts the area's path off the front: "/mnt/a/etc/x" (12 bytes) in the area "/mnt/a"
            // (6 bytes) leaves "/etc/x". When both are equally long nothing remains and the path
            // is empty. An area with an empty path matches every object and cuts nothing.
            containerPath = containerPath.size() > layer->path.size()
                                ? NativePath(containerPath.data() + layer->path.size(),
                                             containerPath.size() - layer->path.size())
                                : NativePath();
        }
        const ozu::objptr_t<containers::IContainersMonitor> monitor = ContainersMonitor(GetServiceLocator());
        tools::ContainerObjectId container;
        result_t result = monitor->GetRegisteredContainer(scanPath, container);
        if (OZU_FAILED(result)) {
            ThrowFailed(__FILE__, __LINE__, result,
                        "Failed to get registered container with containerRoot: " + Narrow(scanPath));
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                  "ThreatProcessingEvents container: " << container.id << ", containerPath: " << containerPath
                                                       << ", scan path: " << scanPath);
        // Done only once the container is known, so that after a failed lookup the event still
        // carries the scan's own task.
        TakeReportingTask(*m_taskInfoProvider, taskInfo);
        (void)container.AddToEvent(event);
        (void)event.AddData(AdditionalName::FileName,
                            tools::MakeContainerObjectName(container, containerPath));
    } catch (const ozu::exception&) {
        OZU_TRACE(
            GetTracer(), ozu::eTraceError,
            "Failed to obtain real name for object " << objectName << ": " << tools::CurrentExceptionText());
    }
}

// Names an object by the container that its mount namespace belongs to and, where the event calls
// for it, has the monitor act on that container. path changes only on failure, when it gets the
// non-local prefix and is used as the file name.
void ThreatProcessingEvents::AddNamespaceName(const ozu::types::string16_t& objectName, ino_t nsid,
                                              NativePath& path, const core::TaskInfo& taskInfo,
                                              Event& event) {
    try {
        const ozu::objptr_t<containers::IContainersMonitor> monitor = ContainersMonitor(GetServiceLocator());
        tools::ContainerObjectId container;
        result_t result = monitor->GetContainerIdByNamespace(nsid, container);
        if (OZU_FAILED(result)) {
            ThrowFailed(__FILE__, __LINE__, result, "Failed to get container id by nsid");
        }
        (void)container.AddToEvent(event);
        // A lookup can succeed with an empty id; there is then no container to act on, but the
        // name is still made from the result.
        if (!container.id.empty() && CallsForContainerAction(event)) {
            result = monitor->PerformContainerAction(taskInfo, event.type, container);
            // A failed action also leads to the handler below, so the file name is then the
            // prefixed path, although the container's fields are already in the event.
            if (OZU_FAILED(result)) {
                ThrowFailed(__FILE__, __LINE__, result,
                            "Failed to perform container action for object " +
                                ozu::text::Utf16ToUtf8<std::string>(objectName));
            }
        }
        (void)event.AddData(AdditionalName::FileName, tools::MakeContainerObjectName(container, path));
    } catch (const ozu::exception&) {
        OZU_TRACE(GetTracer(), ozu::eTraceError,
                  "Failed to process threat event for non-local object " << objectName << ": "
                                                                         << tools::CurrentExceptionText());
        // The changed path also decides how the user is found.
        path.insert(0, kNonLocal.data(), kNonLocal.size());
        (void)event.AddData(AdditionalName::FileName, path);
    }
}

void ThreatProcessingEvents::AddDigests(IThreatInformation* threatInfo, const NativePath& path,
                                        Event& event) {
    antimalware::facade::ObjectDigests digests;
    // Digests are optional: without them the event simply lacks the hashes and the unique
    // identifier.
    if (OZU_FAILED(threatInfo->GetDigests(digests))) {
        return;
    }
    if (digests.hasMd5) {
        (void)event.AddData(AdditionalName::Md5Hash, tools::ToHexText(digests.md5));
    }
    // The unique identifier is built on the SHA-256 text, so an object with only an MD5 gets none.
    if (digests.hasSha256) {
        const std::string sha256 = tools::ToHexText(digests.sha256);
        (void)event.AddData(AdditionalName::Sha256Hash, sha256);
        // One identifier for one object: the path and its content, as far as the first zero byte.
        std::string identity = Narrow(path) + sha256;
        // find returns npos, the largest value, when there is no zero byte, and min then keeps the
        // whole text: a path of 6 bytes and 64 hexadecimal digits stay 70. A zero byte inside the
        // path cuts off the rest of it and the digest too.
        identity.resize(std::min(identity.size(), identity.find('\0')));
        const tools::Digest unique = tools::DigestOf(tools::DigestKind::Sha256, identity);
        // An empty digest adds no field, so that different objects do not end up sharing an empty
        // identifier.
        if (!unique.empty()) {
            (void)event.AddData(AdditionalName::UniqueFileId, tools::ToHexText(unique));
        }
    }
}

// Finds the user in one of two ways. For an absolute path it is the task's user or the file's,
// with root as the fallback, and the result is sOk even if nothing could be looked up. For other
// names it is the user of the accessing process, and a failed lookup is returned with the event
// unchanged.
result_t ThreatProcessingEvents::AddUserInfo(const core::TaskInfo& taskInfo, const NativePath& path,
                                             std::uint64_t uniquePid, Event& event) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // "/etc/x" goes this way, but "NonLocal:/etc/x" from AddNamespaceName does not: a local file
    // of the same path would be a different file with a different owner.
    if (!path.empty() && path.view().front() == '/') {
        // Both caches are asked for this shortened path, while the test above looks at the whole
        // one.
        const NativePath filePath = tools::CutAtMarker(path, "//");
        UserInfo user{0, u"root"};
        // For an on-demand task the user comes from the task and the file's user is not looked up;
        // a task without a user keeps root.
        if (tools::IsOnDemandTaskType(taskInfo.taskType)) {
            if (taskInfo.user) {
                user = *taskInfo.user;
            }
        } else if (OZU_FAILED(m_userInfoCache->GetFileUser(filePath, user))) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot get user info for the file " << filePath);
            // Assigned again because the failed lookup may have left part of an answer in user.
            user = UserInfo{0, u"root"};
        }
        event.initiator = types::Initiator::Product;
        event.user = user;
        (void)event.AddData(AdditionalName::AccessUser, user.name);
        (void)event.AddData(AdditionalName::AccessUserId, user.uid);
        FileInfo info;
        // The owner and size are extras: when they are missing the event keeps the user set above
        // and the result is still sOk.
        if (OZU_FAILED(m_fileInfoCache->GetFileInfo(filePath, info))) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot get " << filePath << " from the file cache");
        } else {
            (void)event.AddData(AdditionalName::FileOwner, info.ownerName);
            (void)event.AddData(AdditionalName::FileOwnerId, info.ownerId);
            (void)event.AddData(AdditionalName::FileSize, info.size);
        }
        return ozu::sOk;
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              "Path isn't absolute (" << path << ") trying to get user info from unique Pid");
    // The lookup is tried even for kNoProcess, so a threat without an accessing process depends on
    // what it returns for that number.
    UserInfo userInfo;
    const result_t result = OZU_TRACE_CHECK_RESULT(
        GetTracer(),
        tools::GetProcessUserInfo(GetServiceLocator(), process_manager::GetPid(uniquePid), userInfo),
        " Failed to get user info for " << uniquePid);
    if (OZU_FAILED(result)) {
        return result;
    }
    // Set only after the lookup succeeded, so a failure does not leave the event with an initiator
    // but no user.
    event.initiator = types::Initiator::Product;
    event.user = userInfo;
    (void)event.AddData(AdditionalName::AccessUser, userInfo.name);
    (void)event.AddData(AdditionalName::AccessUserId, userInfo.uid);
    return ozu::sOk;
}

}  // namespace qel
