#include "platform/meta_info/meta_info_registry.h"

#include <cstring>
#include <mutex>

#include "platform/root_locator/root_locator.h"

namespace platform {

result_t MetaInfoRegistry::RegisterMetaInfo(const ozu::SerObjMetaInfo* info) {
    if (info == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        std::unique_lock lock(m_mutex);
        const auto [at, added] = m_records.emplace(info->id, info);
        if (added) {
            return ozu::sOk;
        }
        // Every module links its own copy of a record's description: the same name and size under the
        // same id is the same record.
        const bool same = at->second == info ||
                          (at->second->size == info->size && std::strcmp(at->second->name, info->name) == 0);
        return same ? ozu::sFalse : ozu::eAlreadyExists;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t MetaInfoRegistry::GetMetaInfo(ozu::types::serid_t id, const ozu::SerObjMetaInfo** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    std::shared_lock lock(m_mutex);
    const auto found = m_records.find(id);
    *out = found == m_records.end() ? nullptr : found->second;
    return *out != nullptr ? ozu::sOk : ozu::eMetaInfoNotFound;
}

result_t MetaInfoRegistry::FindMetaInfo(ozu::types::serid_t id, const ozu::SerObjMetaInfo** out) {
    return GetMetaInfo(id, out);
}

result_t CreateMetaInfoRegistry(MetaInfoRegistry** out) {
    return ozu::CreateInstance(nullptr, out);
}

result_t AddMetaInfoServices(RootLocator& root) {
    MetaInfoRegistry* created = nullptr;
    result_t result = CreateMetaInfoRegistry(&created);
    if (OZU_FAILED(result)) {
        return result;
    }
    // One table behind both interfaces; the locator takes its own references.
    const ozu::objptr_t<ozu::IMetaInfoProvider> provider(created, false);
    result = root.Register(ozu::IidOf<ozu::IMetaInfoProvider>(), 0, provider.get());
    if (OZU_SUCCEEDED(result)) {
        result =
            root.Register(ozu::IidOf<ozu::IMetaInfoLookup>(), 0, static_cast<ozu::IMetaInfoLookup*>(created));
    }
    return result;
}

}  // namespace platform
