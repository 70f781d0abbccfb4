#pragma once
// One detection of a scan as the engine shows it to the product: while the product decides on it
// (threats_disinfect::IThreatInfo, with the scanning task's id among its properties), and while the
// engine reports its processing (antimalware::facade::IThreatInformation, which also describes the
// object an action was applied to, the threat's own object). Immutable once made but for the reason it
// was not cured, which the engine sets once it has applied its action; any thread may read it.

#include <atomic>
#include <cstdint>
#include <optional>

#include "ozu/containers/vector.h"
#include "ozu/object/object.h"
#include "platform/scanner/signatures.h"
#include "qel_common/antimalware/threat_processing.h"
#include "qel_common/antimalware/treat_action.h"

namespace platform::scanner {

// What the engine learnt of a threat's object when it detected it.
struct ObjectFacts {
    antimalware::facade::ObjectDigests digests;     // none when the object could not be read again
    ozu::types::blob_t reopenData;                  // a ReopenData blob; empty when it could not be made
    std::optional<std::uint64_t> accessingProcess;  // the process whose access led to the scan
};

class ThreatInfo
    : public ozu::object::Ifaces<threats_disinfect::IThreatInfo, threats_disinfect::IPropertyContainer,
                                 antimalware::facade::IThreatInformation,
                                 antimalware::facade::IProcessedObjectInformation> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    ThreatInfo(std::uint64_t id, const Signature& signature, ozu::types::string16_t objectName,
               std::uint32_t offered, std::uint32_t taskId, ObjectFacts facts = {});

    // threats_disinfect::IThreatInfo
    result_t GetThreatId(std::uint64_t& id) override;
    result_t GetVerdictInfo(avengine::VerdictInfo& verdict) override;
    result_t GetObjectInfo(threats_disinfect::ObjectInfo& object) override;
    result_t GetOfferedActions(std::uint32_t& actions) override;
    result_t GetProperties(ozu::IObject** properties) override;
    // The task id (kTaskId) and, when it could be made, the object's reopen data
    // (custom_properties::ObjectReopenData).
    result_t GetProperty(std::uint32_t id, ozu::types::variant_t& value) override;

    // antimalware::facade::IThreatInformation: a file threat of the local bases, certain; the process whose
    // access led to it when there was one (else 0x8000004C); no process makes it up.
    result_t GetId(std::uint64_t& id) override;
    result_t GetObjectName(ozu::types::string16_t& name) override;
    result_t GetObjectType(threats::ObjectType::Type& type) override;
    result_t GetVerdictInfo(antimalware::facade::VerdictInformation& verdict) override;
    result_t GetDetectSourceInformation(antimalware::facade::DetectSourceInformation& source) override;
    result_t GetTaskId(std::uint32_t& taskId) override;
    result_t GetDigests(antimalware::facade::ObjectDigests& digests) override;
    result_t GetAccessingProcess(std::uint64_t& uniquePid) override;
    result_t GetNonCuredReason(std::uint32_t& reason) override;
    result_t GetAdditionalInfo(threats_disinfect::IPropertyContainer** properties) override;
    result_t GetThreatProcesses(ozu::types::vector_t<std::uint64_t>& processes) override;

    // antimalware::facade::IProcessedObjectInformation: the threat's object.
    result_t GetName(ozu::types::string16_t& name) override;
    result_t GetType(threats::ObjectType::Type& type) override;

    // ReportOnly until the engine tells otherwise.
    void SetNonCuredReason(antimalware::NonCuredReason::Type reason) noexcept { m_nonCuredReason = reason; }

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
    const ObjectFacts m_facts;
    std::atomic<std::uint32_t> m_nonCuredReason{antimalware::NonCuredReason::ReportOnly};
    std::atomic<std::uint64_t> m_backupId{0};
};

}  // namespace platform::scanner
