#pragma once

// The platform's binary serializer: a described structure to bytes and back. Found through the
// service locator; implementations accept calls from any thread. Bytes that come from outside are
// checked before they are used: bad bytes give a failure result, never a partial read past them.

#include <cstdint>

#include "ozu/containers/allocator.h"
#include "ozu/containers/range.h"
#include "ozu/rtl/object.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"

namespace ozu {

class IBinarySerializer : public IObject {
public:
    OZU_DECLARE_IID(0x239FC1DB);

    // The version byte that Serialize writes first.
    virtual result_t GetFormatVersion(uint8_t* version) = 0;
    // The bytes of data in memory from allocator (freed by the caller with the allocator's Free) and
    // their count. mode 0 is the only mode.
    virtual result_t Serialize(const anydescrptr_t& data, IAllocator* allocator, uint8_t** bytes,
                               uint32_t* length, uint32_t mode) = 0;
    // The number of bytes Serialize would write for data.
    virtual result_t GetSerializedSize(const anydescrptr_t& data, uint32_t* length, uint32_t mode) = 0;
    // Fills data from bytes written by Serialize for the same structure type; *consumed (may be null)
    // receives the bytes read. On failure data may be partly filled but stays a valid value.
    virtual result_t Deserialize(const types::const_blob_range_t& bytes, const anydescrptr_t& data,
                                 uint32_t* consumed, uint32_t mode) = 0;

protected:
    ~IBinarySerializer() = default;
};

}  // namespace ozu
