/*
 * Keeps blobs in a map of maps, by threat id and then property id, which SaveData fills and trims
 * to its limit and GetData copies from, both under one mutex.
 */
#include "platform/threat_data_storage/threat_data_storage.h"

#include <utility>

#include "ozu/exceptions/manage_exception.h"

namespace platform {

result_t ThreatDataStorage::SaveData(std::uint64_t threatId, std::uint32_t propertyId,
                                     const ozu::types::blob_t& data) {
    try {
        // Copied before the lock is taken, so that copying a large blob does not hold up other
        // threads.
        ozu::types::blob_t copy(data);
        std::lock_guard lock(m_mutex);
        m_threats[threatId][propertyId] = std::move(copy);
        // One call adds at most one threat, so one erase restores the limit; it takes the lowest
        // id with all its properties.
        if (m_threats.size() > kMaxThreats) {
            m_threats.erase(m_threats.begin());
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t ThreatDataStorage::GetData(std::uint64_t threatId, std::uint32_t propertyId,
                                    ozu::types::blob_t& data) {
    try {
        std::lock_guard lock(m_mutex);
        const auto threat = m_threats.find(threatId);
        if (threat == m_threats.end()) {
            return ozu::eNotFound;
        }
        const auto property = threat->second.find(propertyId);
        if (property == threat->second.end()) {
            return ozu::eNotFound;
        }
        data = property->second;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t CreateThreatDataStorage(IThreatDataStorageWrapper** out) {
    return ozu::CreateInstanceAs<ThreatDataStorage>(nullptr, out);
}

}  // namespace platform
