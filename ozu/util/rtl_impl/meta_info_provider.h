#pragma once

// The platform's meta-information services, found through the service locator. Product modules
// register the meta information of their described types with IMetaInfoProvider; lookups go by
// structure id. Both hand out plain pointers to static records, which are not reference counted.
// Implementations accept calls from any thread.

#include "ozu/meta/meta_info.h"
#include "ozu/rtl/object.h"

namespace ozu {

// Tried first by every lookup.
class IMetaInfoLookup : public IObject {
public:
    OZU_DECLARE_IID(0xFE7DA4E6);

    // sOk with the record of id, or a failure (eMetaInfoNotFound for an unknown id) and null.
    virtual result_t FindMetaInfo(types::serid_t id, const SerObjMetaInfo** out) = 0;

protected:
    ~IMetaInfoLookup() = default;
};

class IMetaInfoProvider : public IObject {
public:
    OZU_DECLARE_IID(0xA53230CB);

    // Registers a static record under its id: sOk, sFalse when that very record is registered already,
    // eAlreadyExists when another record has the id.
    virtual result_t RegisterMetaInfo(const SerObjMetaInfo* info) = 0;
    // sOk with the record of id, or a failure (eMetaInfoNotFound for an unknown id) and null.
    virtual result_t GetMetaInfo(types::serid_t id, const SerObjMetaInfo** out) = 0;

protected:
    ~IMetaInfoProvider() = default;
};

}  // namespace ozu
