#pragma once

// qel::ThreatProcessingEvents: turns the anti-malware engine's reports on the threats it processes into
// the product's events (the detection, deletion, disinfection or its failure, backup, blocked and
// allowed access, terminated processes) with the content they all share: the task, the object's name in
// its form for people (a plain file, a file seen through another process's root, a file of a container),
// the container, the digests, the accessing process, the user and the file's owner. It remembers why a
// cure failed until the threat's processing ends, and keeps each threat's reopen data in the threat data
// storage.
//
// The engine calls it on its scanning threads, several at once; nothing fails towards the engine (every
// notification returns 0, failures are traced). The not-cured map is guarded by a recursive mutex; the
// interfaces are set in FinalConstruct and only read afterwards. Requires the allocator, the tracer, the
// event publisher, the task information provider and the file and user information caches in the
// locator.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "ozu/object/object.h"
#include "qel_common/antimalware/threat_processing.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/info_caches/info_caches.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/path_info/path_info.h"
#include "qel_common/types/task_info.h"

namespace qel {

class ThreatProcessingEvents : public ozu::object::Ifaces<antimalware::facade::IThreatProcessingEvents>,
                               public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                               private ozu::NonCopyable {
public:
    using IThreatInformation = antimalware::facade::IThreatInformation;
    using IProcessedObjectInformation = antimalware::facade::IProcessedObjectInformation;
    using ReopenData = threats_disinfect::ReopenData;

    explicit ThreatProcessingEvents(ozu::IServiceLocator* locator);

    result_t FinalConstruct();
    result_t FinalRelease();

    // ThreatDetected (or OtherObjectDetected), then the reopen data is kept.
    result_t ProcessingStarted(IThreatInformation* threatInfo) override;
    result_t ProcessingAction(IThreatInformation* threatInfo, IProcessedObjectInformation* objectInfo,
                              threats_disinfect::Actions::Type action, result_t result) override;
    result_t ProcessingFinished(IThreatInformation* threatInfo,
                                antimalware::ThreatStatus::Type status) override;

    // Each builds its event and hands it to PublishEvent; a failure before the event is complete
    // publishes nothing and is returned. 1 when nothing is to be published (a legacy detect).
    result_t PublishThreatDetectedEvent(IThreatInformation* threatInfo);
    // With the threat's own object name and type.
    result_t PublishThreatEvent(IThreatInformation* threatInfo, Event& event);
    // With the processed object's name and type.
    result_t PublishObjectEvent(IThreatInformation* threatInfo, IProcessedObjectInformation* objectInfo,
                                Event& event);
    result_t PublishObjectDeletedEvent(IThreatInformation* threatInfo,
                                       IProcessedObjectInformation* objectInfo);
    result_t PublishObjectSavedToBackupEvent(IThreatInformation* threatInfo,
                                             IProcessedObjectInformation* objectInfo);
    result_t PublishObjectSaveToBackupFailedEvent(IThreatInformation* threatInfo,
                                                  IProcessedObjectInformation* objectInfo);
    result_t PublishObjectRemovedFromBackupEvent(IThreatInformation* threatInfo,
                                                 IProcessedObjectInformation* objectInfo);
    result_t PublishObjectBlockedEvent(IThreatInformation* threatInfo,
                                       IProcessedObjectInformation* objectInfo);
    result_t PublishObjectAllowedEvent(IThreatInformation* threatInfo,
                                       IProcessedObjectInformation* objectInfo);
    // One event a process of the threat, in the engine's order; 0 whatever single events do.
    result_t PublishProcessTerminatedEvent(IThreatInformation* threatInfo,
                                           IProcessedObjectInformation* objectInfo);
    result_t PublishProcessNotTerminatedEvent(IThreatInformation* threatInfo,
                                              IProcessedObjectInformation* objectInfo);
    result_t PublishObjectDisinfectedEvent(IThreatInformation* threatInfo);
    // With the reason the engine gives now.
    result_t PublishObjectNotDisinfectedEvent(IThreatInformation* threatInfo);
    // With an engine reason code.
    result_t PublishObjectNotDisinfectedEvent(IThreatInformation* threatInfo, std::uint32_t reason);

    // 1 when the threat has no reopen data.
    result_t GetReopenData(IThreatInformation* threatInfo, ReopenData& reopenData);
    // 1, nsid untouched, when the reopen data names no namespace or there is none.
    result_t GetNamespaceId(IThreatInformation* threatInfo, ino_t& nsid);
    // 1 when there is nothing to keep.
    result_t SaveReopenData(IThreatInformation* threatInfo);

    // Adds the shared content to event and publishes it: 1 when the event is one the web traffic
    // protection task alone reports, else the publisher's result or the failure that stopped it. Throws
    // nothing.
    result_t PublishEvent(IThreatInformation* threatInfo, const ozu::types::string16_t& objectName,
                          threats::ObjectType::Type objectType, Event& event);
    // The event's user and the file owner's fields; a failure only loses fields.
    result_t AddUserInfo(const core::TaskInfo& taskInfo, const NativePath& path, std::uint64_t uniquePid,
                         Event& event);

private:
    // A single-object event of the given type and danger level.
    result_t PublishSingleObjectEvent(IThreatInformation* threatInfo, IProcessedObjectInformation* objectInfo,
                                      types::EventName::Type type, types::DangerLevel::Type level);
    result_t PublishProcessEvents(IThreatInformation* threatInfo, IProcessedObjectInformation* objectInfo,
                                  types::EventName::Type type);
    void RememberNonCuredReason(IThreatInformation* threatInfo);
    // The forms of FileName; each adds it (or not) and the container's fields.
    void AddContainerScanName(const ozu::types::string16_t& objectName, const NativePath& path,
                              core::TaskInfo& taskInfo, Event& event);
    void AddNamespaceName(const ozu::types::string16_t& objectName, ino_t nsid, NativePath& path,
                          const core::TaskInfo& taskInfo, Event& event);
    void AddDigests(IThreatInformation* threatInfo, const NativePath& path, Event& event);

    ozu::objptr_t<IEventPublisher> m_eventPublisher;
    ozu::objptr_t<ITaskInfoProvider> m_taskInfoProvider;
    ozu::objptr_t<IFileInfoCache> m_fileInfoCache;
    ozu::objptr_t<IUserInfoCache> m_userInfoCache;
    std::recursive_mutex m_mutex;
    std::map<std::uint64_t, std::uint32_t> m_notCured;  // threat id -> engine reason; under m_mutex
};

}  // namespace qel
