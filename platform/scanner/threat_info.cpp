#include "platform/scanner/threat_info.h"

#include <utility>

namespace platform::scanner {

ThreatInfo::ThreatInfo(std::uint64_t id, const Signature& signature, ozu::types::string16_t objectName,
                       std::uint32_t offered, std::uint32_t taskId)
    : m_id(id),
      m_signature(signature),
      m_objectName(std::move(objectName)),
      m_offered(offered),
      m_taskId(taskId) {}

result_t ThreatInfo::GetThreatId(std::uint64_t& id) {
    id = m_id;
    return ozu::sOk;
}

result_t ThreatInfo::GetVerdictInfo(avengine::VerdictInfo& verdict) {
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
    object.type = 0;  // a file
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
    AddRef();
    *properties = static_cast<threats_disinfect::IPropertyContainer*>(this);
    return ozu::sOk;
}

result_t ThreatInfo::GetProperty(std::uint32_t id, ozu::types::variant_t& value) {
    if (id != threats_disinfect::properties::kTaskId) {
        return ozu::eNotFound;
    }
    value.Emplace<ozu::types::VariantType::UInt32>(m_taskId);
    return ozu::sOk;
}

}  // namespace platform::scanner
