#pragma once
// The platform's binary serializer (ozu::IBinarySerializer): described structures to bytes and back,
// walked through their field tables and descriptions. The byte format is described in
// doc/binary_serializer.md. Structures held in any_struct_t fields are built, when read, through the
// meta-information services and the allocator of the locator it is created with, which must outlive it
// (the root locator that owns it). Stateless otherwise: any thread may call it at once.

#include "ozu/object/object.h"
#include "ozu/streams/binary_serializer.h"

namespace platform {

class BinarySerializer : public ozu::object::Ifaces<ozu::IBinarySerializer> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // locator is borrowed, not referenced; null: held structures cannot be read (0x80000042).
    explicit BinarySerializer(ozu::IServiceLocator* locator = nullptr) : m_locator(locator) {}

    // The version byte of the format.
    static constexpr uint8_t kFormatVersion = 1;

    result_t GetFormatVersion(uint8_t* version) override;
    result_t Serialize(const ozu::anydescrptr_t& data, ozu::IAllocator* allocator, uint8_t** bytes,
                       uint32_t* length, uint32_t mode) override;
    result_t GetSerializedSize(const ozu::anydescrptr_t& data, uint32_t* length, uint32_t mode) override;
    result_t Deserialize(const ozu::types::const_blob_range_t& bytes, const ozu::anydescrptr_t& data,
                         uint32_t* consumed, uint32_t mode) override;

private:
    ozu::IServiceLocator* m_locator;
};

// A new serializer with one reference: over none, which cannot read held structures, or over locator.
result_t CreateBinarySerializer(ozu::IBinarySerializer** out);
result_t CreateBinarySerializerOver(ozu::IServiceLocator* locator, ozu::IBinarySerializer** out);

}  // namespace platform
