#pragma once
// One detection of a scan as the engine shows it to the product: the verdict, the object, the actions
// the engine can apply and the detection's properties (the scanning task's id). Immutable once made; any
// thread may read it.

#include <atomic>
#include <cstdint>

#include "ozu/object/object.h"
#include "platform/scanner/signatures.h"
#include "qel_common/antimalware/treat_action.h"

namespace platform::scanner {

class ThreatInfo
    : public ozu::object::Ifaces<threats_disinfect::IThreatInfo, threats_disinfect::IPropertyContainer> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    ThreatInfo(std::uint64_t id, const Signature& signature, ozu::types::string16_t objectName,
               std::uint32_t offered, std::uint32_t taskId);

    result_t GetThreatId(std::uint64_t& id) override;
    result_t GetVerdictInfo(avengine::VerdictInfo& verdict) override;
    result_t GetObjectInfo(threats_disinfect::ObjectInfo& object) override;
    result_t GetOfferedActions(std::uint32_t& actions) override;
    result_t GetProperties(ozu::IObject** properties) override;
    result_t GetProperty(std::uint32_t id, ozu::types::variant_t& value) override;

    const Signature& Verdict() const noexcept { return m_signature; }
    const ozu::types::string16_t& ObjectName() const noexcept { return m_objectName; }
    std::uint64_t Id() const noexcept { return m_id; }
    std::uint32_t TaskId() const noexcept { return m_taskId; }
    // The object's copy in the backup storage; 0 for none.
    std::uint64_t BackupId() const noexcept { return m_backupId.load(std::memory_order_acquire); }
    void SetBackupId(std::uint64_t id) noexcept { m_backupId.store(id, std::memory_order_release); }

private:
    const std::uint64_t m_id;
    const Signature& m_signature;  // the engine's run keeps its signatures while the threat lives
    const ozu::types::string16_t m_objectName;
    const std::uint32_t m_offered;
    const std::uint32_t m_taskId;
    std::atomic<std::uint64_t> m_backupId{0};
};

}  // namespace platform::scanner
