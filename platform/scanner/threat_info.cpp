/*
 * Answers the product's questions about one detection from facts fixed at construction. The same
 * object serves the interfaces used while an action is being chosen and those used while the
 * processing is reported, so several getters give one fact in two forms, or forward to each other
 * so that the answers agree. Only the reason for not curing and the backup id change later, and
 * both are atomic because readers may be on other threads.
 */
#include "platform/scanner/threat_info.h"

#include <utility>

#include "ozu/text/convert.h"

namespace platform::scanner {
namespace {

// A signature of the bases names its threat for certain.
constexpr std::uint32_t kCertaintySure = 1;
constexpr std::uint32_t kSourceLocalBases = 0;

}  // namespace

// Keeps a reference to signature, not a copy, so the table it comes from must neither change nor
// go away while this object is referenced.
ThreatInfo::ThreatInfo(std::uint64_t id, const Signature& signature, ozu::types::string16_t objectName,
                       std::uint32_t offered, std::uint32_t taskId, ObjectFacts facts)
    : m_id(id),
      m_signature(signature),
      m_objectName(std::move(objectName)),
      m_offered(offered),
      m_taskId(taskId),
      m_facts(std::move(facts)) {}

result_t ThreatInfo::GetThreatId(std::uint64_t& id) {
    id = m_id;
    return ozu::sOk;
}

result_t ThreatInfo::GetVerdictInfo(avengine::VerdictInfo& verdict) {
    // The caller sets m_size before the call; a structure of another size is refused before any of
    // its fields is written.
    if (verdict.m_size != sizeof(avengine::VerdictInfo)) {
        return ozu::eInvalidArgument;
    }
    verdict.m_status = 0;
    verdict.m_type = m_signature.engineType;
    verdict.m_threatName =
        ozu::types::string8_t(m_signature.threatName.c_str(), m_signature.threatName.size());
    return ozu::sOk;
}

result_t ThreatInfo::GetObjectInfo(threats_disinfect::ObjectInfo& object) {
    object.type = threats::ObjectType::File;
    object.name = m_objectName;
    return ozu::sOk;
}

result_t ThreatInfo::GetOfferedActions(std::uint32_t& actions) {
    actions = m_offered;
    return ozu::sOk;
}

result_t ThreatInfo::GetProperties(ozu::IObject** properties) {
    if (properties == nullptr) {
        return ozu::eInvalidArgument;
    }
    // The reference is taken for the caller, who has to release it. What is handed out is this
    // same object, so the properties keep the whole threat alive.
    AddRef();
    *properties = static_cast<threats_disinfect::IPropertyContainer*>(this);
    return ozu::sOk;
}

result_t ThreatInfo::GetProperty(std::uint32_t id, ozu::types::variant_t& value) {
    if (id == threats_disinfect::properties::kTaskId) {
        value.Emplace<ozu::types::VariantType::UInt32>(m_taskId);
        return ozu::sOk;
    }
    // Empty reopen data is answered as not found, so a caller can tell a missing blob from a real
    // one. In that case value is left untouched.
    if (id == threats_disinfect::custom_properties::ObjectReopenData && !m_facts.reopenData.empty()) {
        value.Emplace<ozu::types::VariantType::Blob>(m_facts.reopenData);
        return ozu::sOk;
    }
    return ozu::eNotFound;
}

result_t ThreatInfo::GetId(std::uint64_t& id) {
    return GetThreatId(id);
}

result_t ThreatInfo::GetObjectName(ozu::types::string16_t& name) {
    name = m_objectName;
    return ozu::sOk;
}

result_t ThreatInfo::GetObjectType(threats::ObjectType::Type& type) {
    type = threats::ObjectType::File;
    return ozu::sOk;
}

result_t ThreatInfo::GetVerdictInfo(antimalware::facade::VerdictInformation& verdict) {
    const std::string& name = m_signature.threatName;
    verdict.detectName.clear();
    // The signature keeps its name as the bytes of the list, while this interface wants UTF-16. A
    // name that cannot be converted fails the call before the type and certainty are set.
    const result_t converted =
        ozu::text::Utf8ToUtf16({name.data(), name.data() + name.size()}, verdict.detectName, 0);
    if (OZU_FAILED(converted)) {
        return converted;
    }
    verdict.threatType = m_signature.engineType;
    verdict.certainty = kCertaintySure;
    return ozu::sOk;
}

result_t ThreatInfo::GetDetectSourceInformation(antimalware::facade::DetectSourceInformation& source) {
    source.source = kSourceLocalBases;
    source.flags = 0;
    return ozu::sOk;
}

result_t ThreatInfo::GetTaskId(std::uint32_t& taskId) {
    taskId = m_taskId;
    return ozu::sOk;
}

result_t ThreatInfo::GetDigests(antimalware::facade::ObjectDigests& digests) {
    digests = m_facts.digests;
    return ozu::sOk;
}

result_t ThreatInfo::GetAccessingProcess(std::uint64_t& uniquePid) {
    // An absent process is reported through the result, not as a pid of 0, and uniquePid is then
    // left as the caller had it.
    if (!m_facts.accessingProcess) {
        return ozu::eNotFound;
    }
    uniquePid = *m_facts.accessingProcess;
    return ozu::sOk;
}

result_t ThreatInfo::GetNonCuredReason(std::uint32_t& reason) {
    // The reason can change after the threat was first shown, so an answer read before the action
    // was applied may differ from a later one.
    reason = m_nonCuredReason.load();
    return ozu::sOk;
}

result_t ThreatInfo::GetAdditionalInfo(threats_disinfect::IPropertyContainer** properties) {
    if (properties == nullptr) {
        return ozu::eInvalidArgument;
    }
    // Counted for the caller as in GetProperties; both give the same container, here already typed
    // as IPropertyContainer.
    AddRef();
    *properties = this;
    return ozu::sOk;
}

result_t ThreatInfo::GetThreatProcesses(ozu::types::vector_t<std::uint64_t>& processes) {
    // Succeeds with an empty list instead of failing, and clears whatever the caller's vector
    // held.
    processes.clear();
    return ozu::sOk;
}

// The processed object is the threat's own, so its name and type come from the threat's getters.
result_t ThreatInfo::GetName(ozu::types::string16_t& name) {
    return GetObjectName(name);
}

result_t ThreatInfo::GetType(threats::ObjectType::Type& type) {
    return GetObjectType(type);
}

}  // namespace platform::scanner
