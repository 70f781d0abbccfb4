#pragma once

// The platform's meta-information services, found through the service locator. Product modules
// register the meta information of their described types with IMetaInfoProvider; lookups go by
// structure id. Both hand out plain pointers to static records, which are not reference counted.
// Implementations accept calls from any thread.

#include "ozu/meta/describe.h"
#include "ozu/meta/meta_info.h"
#include "ozu/rtl/object.h"

namespace ozu {

// A record that is built when its id is first looked up: building one walks every structure it
// holds, which a program that never meets the record should not pay for. The id, name and size
// tell it from another record of the same id without building it.
struct SerObjMetaInfoSource {
    types::serid_t id;
    const char* name;
    uint64_t size;
    const SerObjMetaInfo& (*build)();
};

namespace meta {

// The source of a described type's record.
template <typename T>
requires FieldDescribed<T> || WholeDescribed<T>
inline constexpr SerObjMetaInfoSource kMetaInfoSourceOf{Described<T>::kId, Described<T>::kName, sizeof(T),
                                                        &MetaInfoOf<T>};

}  // namespace meta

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
    // Registers a record that its source builds on the first lookup of its id, with the results of
    // RegisterMetaInfo (the record is told by the source's id, name and size).
    virtual result_t RegisterMetaInfoSource(const SerObjMetaInfoSource* source) = 0;
    // sOk with the record of id, or a failure (eMetaInfoNotFound for an unknown id) and null.
    virtual result_t GetMetaInfo(types::serid_t id, const SerObjMetaInfo** out) = 0;

protected:
    ~IMetaInfoProvider() = default;
};

}  // namespace ozu
