#pragma once
// The platform's storage serializer (ozu::IStorageSerializer2): described structures to storage trees
// and back, walked through their field tables and descriptions. Nested structure types are found
// through the meta-information services of the locator it is created with, which must outlive it
// (the root locator that owns it). Stateless otherwise: any thread may call it at once.

#include "ozu/object/object.h"
#include "ozu/storage/storage_serializer.h"

namespace platform {

class StorageSerializer : public ozu::object::Ifaces<ozu::IStorageSerializer2> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // locator is borrowed, not referenced: it owns this serializer.
    explicit StorageSerializer(ozu::IServiceLocator* locator) : m_locator(locator) {}

    // 0x80000046 for a structure without object or meta information, a null node or flags other
    // than TypedValues and BareArrays; 0x80000042 for a field of a type that has no tree form; the
    // node's failures.
    result_t Serialize(const ozu::anydescrptr_t& data, ozu::IStorage* node, uint32_t flags,
                       void* extra) override;
    // 0x8000004C when the tree names no structure id, 0x80000076 for an id without meta information,
    // 0x80000046 for a value that does not read as its field's type.
    result_t Deserialize(ozu::any_struct_t& out, ozu::IStorage* node, uint32_t flags,
                         ozu::IStorageSerializerError** error) override;

private:
    ozu::IServiceLocator* m_locator;
};

// A new serializer over locator with one reference.
result_t CreateStorageSerializer(ozu::IServiceLocator* locator, ozu::IStorageSerializer2** out);

}  // namespace platform
