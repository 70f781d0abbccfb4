/*
 * Turns the steps of threat processing into published events. ProcessingStarted reports the
 * detection and stores the threat's reopen data, ProcessingAction reports what was done to one
 * object, and ProcessingFinished reports how the threat ended up. The publish methods build an
 * Event and pass it to PublishThreatEvent or PublishObjectEvent, which look up a name and a type,
 * from the threat or from the processed object, and go on to PublishEvent. A failed cure gives no
 * event at once: its reason is put in m_notCured, keyed by threat id and guarded by m_mutex, for
 * ProcessingFinished to pick up. These three entry points return sOk even when reporting fails, so
 * a failure shows up in the trace and not in the result.
 */
#include "product_bl/threats_manager/threat_processing_events/threat_processing_events.h"

#include "ozu/exceptions/manage_exception.h"
#include "ozu/meta/describe.h"
#include "qel_common/antimalware/engine_names.h"
#include "qel_common/antimalware/threat_data_storage.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/process_manager/process_manager.h"
#include "qel_common/tools/threat_values/threat_values.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kReopenPropertyCheck[] = "properties->GetProperty(custom_properties::ObjectReopenData, value)";

using antimalware::ThreatStatus;
using antimalware::facade::DetectSourceInformation;
using antimalware::facade::VerdictInformation;
using threats_disinfect::Actions;
using types::AdditionalName;
using types::DangerLevel;
using types::DetectType;
using types::EventName;
using types::Initiator;

// A verdict of source 3 is reported as coming from the reputation network unless one of these flags says
// that it was only confirmed there.
constexpr std::uint32_t kNetworkSource = 3;
// The mask is 0x19, and a single one of its bits is enough to make the source count as local.
constexpr std::uint32_t kConfirmedOnlyFlags = 0x10 | 0x01 | 0x08;

// Events in this component are built here, so that they carry the same initiator, Product.
Event NewEvent(EventName::Type type, DangerLevel::Type level) {
    return Event(type, level, Initiator::Product);
}

// Pairs the address of the data with its type description, without copying the data. The same
// descriptor serves both directions: AnyFromBlob fills the structure through it and AnyToBlob
// reads from it. The structure must therefore outlive the descriptor.
ozu::anydescrptr_t Described(threats_disinfect::ReopenData& data) {
    return {&data, &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()};
}

}  // namespace

// Fetches no interfaces; that is left to FinalConstruct, which can return a failure as a result.
ThreatProcessingEvents::ThreatProcessingEvents(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

// Each interface is requested only if the one before it was obtained, so the result is that of the
// first request that failed, and the members after it are left unset.
result_t ThreatProcessingEvents::FinalConstruct() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    result_t result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), m_eventPublisher.Ref()),
                               "Cannot get IEventPublisher");
    if (OZU_SUCCEEDED(result)) {
        result = OZU_TRACE_CHECK_RESULT(GetTracer(),
                                        ozu::GetInterface(GetServiceLocator(), m_taskInfoProvider.Ref()),
                                        "Cannot get ITaskInfoProvider interface");
    }
    if (OZU_SUCCEEDED(result)) {
        result =
            OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), m_fileInfoCache.Ref()),
                                   "Cannot get qel::IFileInfoCache");
    }
    if (OZU_SUCCEEDED(result)) {
        result =
            OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), m_userInfoCache.Ref()),
                                   "Cannot get qel::IUserInfoCache");
    }
    return result;
}

result_t ThreatProcessingEvents::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    return ozu::sOk;
}

// Returns sOk for a null threat, for a failed publish or save, and after an exception; the caller
// can't learn from the result whether anything was reported.
result_t ThreatProcessingEvents::ProcessingStarted(IThreatInformation* threatInfo) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    if (threatInfo == nullptr) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "ProcessingStarted got no threat");
        return ozu::sOk;
    }
    // Both results are dropped on purpose: a legacy detection or a failed publish must not keep
    // the reopen data from being saved. An exception from the first call does skip the second.
    try {
        (void)PublishThreatDetectedEvent(threatInfo);
        (void)SaveReopenData(threatInfo);
    } catch (...) {
        (void)ozu::ManageException(GetTracer(), "Cannot report the detection: ");
    }
    return ozu::sOk;
}

// The result parameter is the outcome of the action itself, not of reporting it, and it selects
// the event. Some actions have an event for both outcomes, some only for success, and a cure has
// none here.
result_t ThreatProcessingEvents::ProcessingAction(IThreatInformation* threatInfo,
                                                  IProcessedObjectInformation* objectInfo,
                                                  threats_disinfect::Actions::Type action, result_t result) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "action: " << ToString(action));
    // Both pointers are needed: the object events take their name and type from objectInfo, while
    // the process list, the threat id and the non-cured reason come from threatInfo.
    if (threatInfo == nullptr || objectInfo == nullptr) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "ProcessingAction got no threat or no object");
        return ozu::sOk;
    }
    const bool succeeded = OZU_SUCCEEDED(result);
    try {
        switch (action) {
            // A failed Allow or Block leaves no event and no further trace line.
            case Actions::Allow:
                if (succeeded) {
                    (void)PublishObjectAllowedEvent(threatInfo, objectInfo);
                }
                break;
            case Actions::Block:
                if (succeeded) {
                    (void)PublishObjectBlockedEvent(threatInfo, objectInfo);
                }
                break;
            // Both outcomes are published, with one event for each process of the threat rather
            // than one for the object.
            case Actions::Terminate:
                (void)(succeeded ? PublishProcessTerminatedEvent(threatInfo, objectInfo)
                                 : PublishProcessNotTerminatedEvent(threatInfo, objectInfo));
                break;
            // A successful cure is not announced here, because the disinfected event depends on
            // the final status that ProcessingFinished receives. For a failed cure, the reason is
            // read now, while the threat still holds the one that belongs to this attempt.
            case Actions::Cure:
                if (!succeeded) {
                    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                              "not cured: " << static_cast<std::int32_t>(result));
                    RememberNonCuredReason(threatInfo);
                }
                break;
            // There is no event for a failed deletion; the trace line is its only record.
            // RemovedFromBackup below works the same way.
            case Actions::Delete:
                if (succeeded) {
                    (void)PublishObjectDeletedEvent(threatInfo, objectInfo);
                } else {
                    OZU_TRACE(GetTracer(), ozu::eTraceError,
                              "Failed to delete object: " << static_cast<std::int32_t>(result));
                }
                break;
            case Actions::Backup:
                (void)(succeeded ? PublishObjectSavedToBackupEvent(threatInfo, objectInfo)
                                 : PublishObjectSaveToBackupFailedEvent(threatInfo, objectInfo));
                break;
            case Actions::RemovedFromBackup:
                if (succeeded) {
                    (void)PublishObjectRemovedFromBackupEvent(threatInfo, objectInfo);
                } else {
                    OZU_TRACE(GetTracer(), ozu::eTraceError,
                              "Remove from backup error: " << static_cast<std::int32_t>(result));
                }
                break;
            // Actions without a case here are accepted and ignored, so a new action stays
            // unreported until it is given a case.
            default:
                break;
        }
    } catch (...) {
        (void)ozu::ManageException(GetTracer(), "Cannot report the action: ");
    }
    return ozu::sOk;
}

// Entries are keyed by threat id and not by object, so failed cures of several objects of one
// threat share one entry. If threat 7 fails first with reason 2 and then with reason 5, the entry
// keeps 2.
void ThreatProcessingEvents::RememberNonCuredReason(IThreatInformation* threatInfo) {
    std::uint64_t id = 0;
    std::uint32_t reason = 0;
    // Both values are read before the lock is taken, so m_mutex is held only for the map access.
    // If either can't be read, nothing is stored.
    if (OZU_FAILED(threatInfo->GetId(id)) || OZU_FAILED(threatInfo->GetNonCuredReason(reason))) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_notCured.emplace(id, reason);  // the first failure's reason stays
}

result_t ThreatProcessingEvents::ProcessingFinished(IThreatInformation* threatInfo,
                                                    antimalware::ThreatStatus::Type status) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "threat status " << ToString(status));
    if (threatInfo == nullptr) {
        OZU_TRACE(GetTracer(), ozu::eTraceError, "ProcessingFinished got no threat");
        return ozu::sOk;
    }
    try {
        if (status == ThreatStatus::Untreated) {
            (void)PublishObjectNotDisinfectedEvent(threatInfo);
            return ozu::sOk;
        }
        std::uint64_t id = 0;
        // Without an id only the lookup of a remembered reason is skipped; the event chosen by the
        // status below is still published.
        if (OZU_FAILED(threatInfo->GetId(id))) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot get threat id");
        } else {
            // The lock spans the lookup, the publishing and the erase, because found must stay
            // valid until the entry has been removed.
            std::lock_guard lock(m_mutex);
            if (const auto found = m_notCured.find(id); found != m_notCured.end()) {
                (void)PublishObjectNotDisinfectedEvent(threatInfo, found->second);
                // Removing the entry keeps an old reason from being reported again if processing
                // finishes once more for the same id.
                m_notCured.erase(found);
            }
        }
        if (status == ThreatStatus::Untreatable) {
            (void)PublishObjectNotDisinfectedEvent(threatInfo);
        } else if (status == ThreatStatus::Disinfected) {
            (void)PublishObjectDisinfectedEvent(threatInfo);
        }
    } catch (...) {
        (void)ozu::ManageException(GetTracer(), "Cannot report the end of the processing: ");
    }
    return ozu::sOk;
}

// Builds the detection event from the verdict and its source. It returns sFalse, with nothing
// published, for a legacy detection, and a failure if the verdict, the source, the name or the
// type can't be read.
result_t ThreatProcessingEvents::PublishThreatDetectedEvent(IThreatInformation* threatInfo) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    VerdictInformation verdict;
    result_t result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetVerdictInfo(verdict), "Cannot get verdict info");
    if (OZU_FAILED(result)) {
        return result;
    }
    const DetectType::Type detectType = tools::ConvertDetectType(verdict.threatType);
    // Legacy detections are only traced. sFalse is not a failure code, so this outcome can be told
    // apart from an error.
    if (detectType == DetectType::LegacyDetect) {
        OZU_TRACE(GetTracer(), ozu::eTraceWarning,
                  "Received legacy detect:"
                      << ", Detect name: " << verdict.detectName);
        return ozu::sFalse;
    }
    // These three types are announced as OtherObjectDetected and the remaining ones as
    // ThreatDetected. The danger level is Critical for both, and the exact type still travels in
    // the DetectType field.
    const bool other = detectType == DetectType::Other || detectType == DetectType::Adware ||
                       detectType == DetectType::Pornware;
    Event event =
        NewEvent(other ? EventName::OtherObjectDetected : EventName::ThreatDetected, DangerLevel::Critical);
    (void)event.AddData(AdditionalName::DetectName, verdict.detectName);
    (void)event.AddData(AdditionalName::DetectType, static_cast<std::uint32_t>(detectType));
    (void)event.AddData(AdditionalName::DetectCertainty, verdict.certainty);
    DetectSourceInformation source;
    result = OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetDetectSourceInformation(source),
                                    "Cannot get detect source info");
    // The event is a local object, so returning here drops it together with the verdict data
    // already added; a detection without source information is not published in part.
    if (OZU_FAILED(result)) {
        return result;
    }
    // Both conditions must hold. Source 3 with flags 0x02 gives 0x02 & 0x19 = 0 and counts as
    // network; source 3 with flags 0x09 gives 0x09 and counts as Local, as does any source other
    // than 3.
    const bool network = source.source == kNetworkSource && (source.flags & kConfirmedOnlyFlags) == 0;
    (void)event.AddData(
        AdditionalName::DetectSource,
        static_cast<std::uint32_t>(network ? types::DetectSource::IXA : types::DetectSource::Local));
    return PublishThreatEvent(threatInfo, event);
}

// Used for events about the threat as a whole: the name and the type are read from threatInfo.
// PublishObjectEvent is the counterpart for a single processed object.
result_t ThreatProcessingEvents::PublishThreatEvent(IThreatInformation* threatInfo, Event& event) {
    ozu::types::string16_t name;
    result_t result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetObjectName(name), "Cannot get object name");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The initial value is only a definite start: if GetObjectType fails, the method returns
    // before the type is used.
    threats::ObjectType::Type type = threats::ObjectType::File;
    result = OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetObjectType(type), "Cannot get object type");
    if (OZU_FAILED(result)) {
        return result;
    }
    return PublishEvent(threatInfo, name, type, event);
}

// Takes the name and the type from the processed object, so the event describes the object that
// was acted on. The threat is still passed along to PublishEvent.
result_t ThreatProcessingEvents::PublishObjectEvent(IThreatInformation* threatInfo,
                                                    IProcessedObjectInformation* objectInfo, Event& event) {
    ozu::types::string16_t name;
    result_t result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), objectInfo->GetName(name), "Cannot get object name");
    if (OZU_FAILED(result)) {
        return result;
    }
    threats::ObjectType::Type type = threats::ObjectType::File;
    result = OZU_TRACE_CHECK_RESULT(GetTracer(), objectInfo->GetType(type), "Cannot get object type");
    if (OZU_FAILED(result)) {
        return result;
    }
    return PublishEvent(threatInfo, name, type, event);
}

// Common path for object events that need no data beyond the type and the level.
result_t ThreatProcessingEvents::PublishSingleObjectEvent(IThreatInformation* threatInfo,
                                                          IProcessedObjectInformation* objectInfo,
                                                          types::EventName::Type type,
                                                          types::DangerLevel::Type level) {
    // __PRETTY_FUNCTION__ names this method and not the wrapper that called it, so the numeric
    // event type is what tells the calls apart in the trace.
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " (" << static_cast<std::uint32_t>(type) << ")");
    Event event = NewEvent(type, level);
    return PublishObjectEvent(threatInfo, objectInfo, event);
}

// This wrapper and the similar ones below only fix the event type and the danger level. An event
// that needs extra fields has to be built by its own method and given to PublishObjectEvent, as
// PublishProcessEvents does.
result_t ThreatProcessingEvents::PublishObjectDeletedEvent(IThreatInformation* threatInfo,
                                                           IProcessedObjectInformation* objectInfo) {
    return PublishSingleObjectEvent(threatInfo, objectInfo, EventName::ObjectDeleted,
                                    DangerLevel::Informational);
}

result_t ThreatProcessingEvents::PublishObjectSavedToBackupEvent(IThreatInformation* threatInfo,
                                                                 IProcessedObjectInformation* objectInfo) {
    return PublishSingleObjectEvent(threatInfo, objectInfo, EventName::ObjectSavedToBackup,
                                    DangerLevel::Critical);
}

result_t ThreatProcessingEvents::PublishObjectSaveToBackupFailedEvent(
    IThreatInformation* threatInfo, IProcessedObjectInformation* objectInfo) {
    return PublishSingleObjectEvent(threatInfo, objectInfo, EventName::ObjectSaveToBackupFailed,
                                    DangerLevel::Error);
}

result_t ThreatProcessingEvents::PublishObjectRemovedFromBackupEvent(
    IThreatInformation* threatInfo, IProcessedObjectInformation* objectInfo) {
    return PublishSingleObjectEvent(threatInfo, objectInfo, EventName::ObjectRemovedFromBackup,
                                    DangerLevel::Informational);
}

result_t ThreatProcessingEvents::PublishObjectBlockedEvent(IThreatInformation* threatInfo,
                                                           IProcessedObjectInformation* objectInfo) {
    return PublishSingleObjectEvent(threatInfo, objectInfo, EventName::AccessBlocked, DangerLevel::Critical);
}

result_t ThreatProcessingEvents::PublishObjectAllowedEvent(IThreatInformation* threatInfo,
                                                           IProcessedObjectInformation* objectInfo) {
    return PublishSingleObjectEvent(threatInfo, objectInfo, EventName::AccessAllowed,
                                    DangerLevel::Informational);
}

// Goes through PublishProcessEvents, unlike the object wrappers above, because one Terminate
// action can concern several processes of the threat.
result_t ThreatProcessingEvents::PublishProcessTerminatedEvent(IThreatInformation* threatInfo,
                                                               IProcessedObjectInformation* objectInfo) {
    return PublishProcessEvents(threatInfo, objectInfo, EventName::ProcessTerminated);
}

result_t ThreatProcessingEvents::PublishProcessNotTerminatedEvent(IThreatInformation* threatInfo,
                                                                  IProcessedObjectInformation* objectInfo) {
    return PublishProcessEvents(threatInfo, objectInfo, EventName::ProcessNotTerminated);
}

// Publishes one event for each process that the threat lists, all with the name and type of the
// same object. Three processes give three events, and an empty list gives none. The outcome is sOk
// in each of these cases.
result_t ThreatProcessingEvents::PublishProcessEvents(IThreatInformation* threatInfo,
                                                      IProcessedObjectInformation* objectInfo,
                                                      types::EventName::Type type) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " (" << static_cast<std::uint32_t>(type) << ")");
    ozu::types::vector_t<std::uint64_t> processes;
    // A failure here has already been traced and is not passed on; without the list there is no
    // process to name in an event.
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetThreatProcesses(processes),
                                          "Cannot get the processes of the threat"))) {
        return ozu::sOk;
    }
    for (const std::uint64_t uniquePid : processes) {
        // A new event for each pass keeps the ids of one process out of the next one's event. Both
        // the unique id and the plain pid derived from it are added. The publish result is dropped
        // so that one failure doesn't stop the remaining processes.
        Event event = NewEvent(type, DangerLevel::Critical);
        (void)event.AddData(AdditionalName::UniqueProcessId, uniquePid);
        (void)event.AddData(AdditionalName::ProcessId, process_manager::GetPid(uniquePid));
        (void)PublishObjectEvent(threatInfo, objectInfo, event);
    }
    return ozu::sOk;
}

result_t ThreatProcessingEvents::PublishObjectDisinfectedEvent(IThreatInformation* threatInfo) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    Event event = NewEvent(EventName::ObjectDisinfected, DangerLevel::Informational);
    return PublishThreatEvent(threatInfo, event);
}

// Asks the threat for its current reason. The overload below takes the reason as an argument,
// which lets ProcessingFinished report one remembered from an earlier failed cure.
result_t ThreatProcessingEvents::PublishObjectNotDisinfectedEvent(IThreatInformation* threatInfo) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    std::uint32_t reason = 0;
    const result_t result = OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetNonCuredReason(reason),
                                                   "Cannot get non-cured reason");
    if (OZU_FAILED(result)) {
        return result;
    }
    return PublishObjectNotDisinfectedEvent(threatInfo, reason);
}

// Expects the reason as GetNonCuredReason gives it, which is also how m_notCured stores it. The
// conversion to the published value happens only here, so callers must not convert it first; the
// trace line shows the unconverted number.
result_t ThreatProcessingEvents::PublishObjectNotDisinfectedEvent(IThreatInformation* threatInfo,
                                                                  std::uint32_t reason) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__ << " (" << reason << ")");
    Event event = NewEvent(EventName::ObjectNotDisinfected, DangerLevel::Medium);
    (void)event.AddData(AdditionalName::ObjectNotDisinfectedReason,
                        static_cast<std::uint32_t>(tools::ConvertNonCuredReason(reason)));
    return PublishThreatEvent(threatInfo, event);
}

// Has three outcomes: sOk with reopenData filled, sFalse when the threat has no such property, and
// a failure code when it can't be read or decoded. Callers must compare with sOk, since a plain
// success check would also accept sFalse and leave them with an unfilled structure.
result_t ThreatProcessingEvents::GetReopenData(IThreatInformation* threatInfo, ReopenData& reopenData) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<threats_disinfect::IPropertyContainer> properties;
    result_t result = OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetAdditionalInfo(properties.Ref()),
                                             "Cannot get additional info from threat");
    if (OZU_FAILED(result)) {
        return result;
    }
    // A successful call that yields no container is treated as a failure, because the pointer is
    // used right below.
    if (!OZU_TRACE_CHECK(GetTracer(), properties, "Cannot get additional info from threat")) {
        return ozu::eFail;
    }
    ozu::types::variant_t value;
    result = properties->GetProperty(threats_disinfect::custom_properties::ObjectReopenData, value);
    // A missing property is a normal case, so it is separated out before the failure check and
    // leaves no failed-check line. This is why the call above isn't wrapped in
    // OZU_TRACE_CHECK_RESULT and the failure is traced by hand.
    if (result == ozu::eNotFound) {
        return ozu::sFalse;
    }
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), kReopenPropertyCheck, result,
                                "Cannot get reopen property from threat");
        return result;
    }
    // This check has to come before GetIf: the pointer it returns is dereferenced without a test
    // of its own, which relies on the variant holding a blob.
    if (!OZU_TRACE_CHECK(GetTracer(), value.Type() == ozu::types::VariantType::Blob,
                         "Reopen property is not blob")) {
        return ozu::eFail;
    }
    const ozu::types::blob_t* blob = value.GetIf<ozu::types::VariantType::Blob>();
    result = OZU_TRACE_CHECK_RESULT(
        GetTracer(),
        tools::AnyFromBlob(GetServiceLocator(), ozu::types::const_blob_range_t(*blob), Described(reopenData)),
        "Cannot deserialize reopen data");
    if (OZU_FAILED(result)) {
        return result;
    }
    // ns is optional, so it may be dereferenced only after this test.
    if (reopenData.ns) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                  "Threat reopen data: " << reopenData.path << ", ns=" << *reopenData.ns);
    } else {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Threat reopen data: " << reopenData.path);
    }
    return ozu::sOk;
}

// Writes nsid only when it returns sOk. With sFalse or a failure the caller's variable keeps its
// earlier value.
result_t ThreatProcessingEvents::GetNamespaceId(IThreatInformation* threatInfo, ino_t& nsid) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ReopenData reopenData;
    const result_t result = OZU_TRACE_CHECK_RESULT(GetTracer(), GetReopenData(threatInfo, reopenData));
    if (OZU_FAILED(result)) {
        return result;
    }
    // Two cases end in sFalse: the threat has no reopen data at all, or it has some but without a
    // namespace.
    if (result != ozu::sOk || !reopenData.ns) {
        return ozu::sFalse;
    }
    nsid = static_cast<ino_t>(*reopenData.ns);
    return ozu::sOk;
}

// Decodes the reopen data, encodes it again and stores it under the threat id, using the same
// property key it was read by. Data that can't be decoded as ReopenData is therefore not stored.
result_t ThreatProcessingEvents::SaveReopenData(IThreatInformation* threatInfo) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ReopenData reopenData;
    // Missing data and failed reading both give sFalse here; GetReopenData has already traced the
    // failures.
    if (GetReopenData(threatInfo, reopenData) != ozu::sOk) {
        return ozu::sFalse;
    }
    ozu::types::blob_t blob;
    result_t result = OZU_TRACE_CHECK_RESULT(
        GetTracer(), tools::AnyToBlob(GetServiceLocator(), Described(reopenData), blob),
        "Cannot serialize ReopenData");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The storage is requested at the point of use and not in FinalConstruct, so the component can
    // be constructed without it, and threats that have no reopen data don't ask for it.
    ozu::objptr_t<IThreatDataStorageWrapper> storage;
    result = OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), storage.Ref()),
                                    "Failed to obtain IThreatDataStorageWrapper interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The id is the key of the stored record, so nothing is saved if it can't be read.
    std::uint64_t id = 0;
    result = OZU_TRACE_CHECK_RESULT(GetTracer(), threatInfo->GetId(id),
                                    "Failed to get threat id for current ThreatInformation object");
    if (OZU_FAILED(result)) {
        return result;
    }
    return OZU_TRACE_CHECK_RESULT(
        GetTracer(), storage->SaveData(id, threats_disinfect::custom_properties::ObjectReopenData, blob),
        "Can't save ReopenData");
}

}  // namespace qel
