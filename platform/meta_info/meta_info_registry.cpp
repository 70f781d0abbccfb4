/*
 * Keeps one map from structure id to a record whose info may be filled in later: both registration
 * calls go through Register, and GetMetaInfo builds a missing info from its source on the first
 * lookup. A record carries a non-null info or a non-null source, since null arguments are refused
 * before insertion. Entries are not removed, so an id found once stays found. Lookups take the
 * lock shared, changes take it exclusively.
 */
#include "platform/meta_info/meta_info_registry.h"

#include <cstring>
#include <mutex>

#include "platform/root_locator/root_locator.h"

namespace platform {

result_t MetaInfoRegistry::RegisterMetaInfo(const ozu::SerObjMetaInfo* info) {
    if (info == nullptr) {
        return ozu::eInvalidArgument;
    }
    return Register(info->id, {info->name, info->size, info, nullptr});
}

result_t MetaInfoRegistry::RegisterMetaInfoSource(const ozu::SerObjMetaInfoSource* source) {
    if (source == nullptr || source->build == nullptr) {
        return ozu::eInvalidArgument;
    }
    return Register(source->id, {source->name, source->size, nullptr, source});
}

result_t MetaInfoRegistry::Register(ozu::types::serid_t id, const Record& record) {
    try {
        std::unique_lock lock(m_mutex);
        const auto [at, added] = m_records.emplace(id, record);
        if (added) {
            return ozu::sOk;
        }
        // Every module links its own copy of a record's description: the same name and size under the
        // same id is the same record.
        Record& known = at->second;
        // The same pointer matches at once; otherwise size and name decide. A second copy with
        // equal name and size gives sFalse, while another size under the same id gives
        // eAlreadyExists.
        const bool same = (known.info != nullptr && known.info == record.info) ||
                          (known.size == record.size && std::strcmp(known.name, record.name) == 0);
        // A built description fills in a record that so far had only a source, which spares the
        // later build. An info already stored is not replaced.
        if (same && known.info == nullptr) {
            known.info = record.info;
        }
        return same ? ozu::sFalse : ozu::eAlreadyExists;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t MetaInfoRegistry::GetMetaInfo(ozu::types::serid_t id, const ozu::SerObjMetaInfo** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    *out = nullptr;
    const ozu::SerObjMetaInfoSource* source = nullptr;
    {
        std::shared_lock lock(m_mutex);
        const auto found = m_records.find(id);
        if (found == m_records.end()) {
            return ozu::eMetaInfoNotFound;
        }
        *out = found->second.info;
        source = found->second.source;
    }
    if (*out != nullptr) {
        return ozu::sOk;
    }
    // The record builds itself once, whichever thread asks first; the table keeps what it gave.
    try {
        // The build runs with no lock held, so it does not hold up other lookups and may itself
        // call the registry. Two threads can both get here; the first to store wins and both
        // return its pointer.
        const ozu::SerObjMetaInfo& built = source->build();
        std::unique_lock lock(m_mutex);
        const ozu::SerObjMetaInfo*& kept = m_records.at(id).info;
        if (kept == nullptr) {
            kept = &built;
        }
        *out = kept;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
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
    return root.RegisterAs<ozu::IMetaInfoProvider, ozu::IMetaInfoLookup>(provider.get());
}

}  // namespace platform
