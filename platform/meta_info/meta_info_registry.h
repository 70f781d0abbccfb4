#pragma once
// The platform's meta-information service: one table from structure id to the static meta
// information that product modules register, built or to be built on the first lookup, answering
// both ozu::IMetaInfoLookup and ozu::IMetaInfoProvider. Any thread may call it at once.

#include <shared_mutex>
#include <unordered_map>

#include "ozu/object/object.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"

namespace platform {

class RootLocator;

class MetaInfoRegistry : public ozu::object::Ifaces<ozu::IMetaInfoProvider, ozu::IMetaInfoLookup> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t RegisterMetaInfo(const ozu::SerObjMetaInfo* info) override;
    result_t RegisterMetaInfoSource(const ozu::SerObjMetaInfoSource* source) override;
    result_t GetMetaInfo(ozu::types::serid_t id, const ozu::SerObjMetaInfo** out) override;
    result_t FindMetaInfo(ozu::types::serid_t id, const ozu::SerObjMetaInfo** out) override;

private:
    struct Record {
        const char* name;
        uint64_t size;
        const ozu::SerObjMetaInfo* info;          // null until built
        const ozu::SerObjMetaInfoSource* source;  // null for a record registered built
    };

    result_t Register(ozu::types::serid_t id, const Record& record);

    std::shared_mutex m_mutex;
    std::unordered_map<ozu::types::serid_t, Record> m_records;
};

// A new, empty registry with one reference.
result_t CreateMetaInfoRegistry(MetaInfoRegistry** out);

// Creates a registry and registers it in root as both meta-information services.
result_t AddMetaInfoServices(RootLocator& root);

}  // namespace platform
