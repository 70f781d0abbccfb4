#pragma once
// The engine's threat data storage: the blobs kept for the threats of this run of the engine, by threat
// id and property id. Threat ids begin anew with each start, so the data lives in memory only; it keeps
// the data of the most recent kMaxThreats threats and drops the oldest beyond them. Any thread may call
// it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "ozu/object/object.h"
#include "qel_common/antimalware/threat_data_storage.h"

namespace platform {

class ThreatDataStorage : public ozu::object::Ifaces<IThreatDataStorageWrapper> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    static constexpr std::size_t kMaxThreats = 10000;

    result_t SaveData(std::uint64_t threatId, std::uint32_t propertyId,
                      const ozu::types::blob_t& data) override;
    result_t GetData(std::uint64_t threatId, std::uint32_t propertyId, ozu::types::blob_t& data) override;

private:
    std::mutex m_mutex;
    std::map<std::uint64_t, std::map<std::uint32_t, ozu::types::blob_t>> m_threats;  // the oldest id first
};

result_t CreateThreatDataStorage(IThreatDataStorageWrapper** out);

}  // namespace platform
