#pragma once

// The storage serializer: described structures to storage trees and back. A structure's node holds
// "unique_id" (its structure id) and one entry a field under the field's name: scalars as values,
// structures as child nodes, arrays as child nodes whose elements are named item_0000, item_0001, ...
// Fields of a base part are written into the deriving structure's node. Reading builds the type the
// tree's "unique_id" names from its default value, so fields absent from the tree keep their
// defaults. The text forms of the values are described in doc/settings_text_forms.md.
// Implementations accept calls from any thread; a tree is used by one caller at a time.

#include <cstdint>

#include "ozu/storage/storage.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"

namespace ozu {

// Where a failed Deserialize stopped: the node that holds the refused value, its path from the root
// (dotted node names, empty for the root) and the value's name.
class IStorageSerializerErrorLocation : public IObject {
public:
    OZU_DECLARE_IID(0xFEC74DE4);

    virtual result_t GetNode(IStorage** node) = 0;
    virtual result_t GetLocation(types::string8_t& path, types::string8_t& valueName) = 0;

protected:
    ~IStorageSerializerErrorLocation() = default;
};

// Why a Deserialize failed; also answers IStorageSerializerErrorLocation.
class IStorageSerializerError : public IObject {
public:
    OZU_DECLARE_IID(0x7CC64C01);

    virtual result_t GetCode(int32_t& code) = 0;
    virtual result_t GetMessage(types::string16_t& message) = 0;

protected:
    ~IStorageSerializerError() = default;
};

class IStorageSerializer2 : public IObject {
public:
    OZU_DECLARE_IID(0x7CC64BFF);

    struct Flags {
        enum : uint32_t {
            Default = 0,
            // Serialize: scalars keep their own types instead of their text forms (doc/json_storage.md).
            TypedValues = 0x1,
            // Serialize: array nodes hold their items only, without the "unique_id" that marks them.
            BareArrays = 0x4,
        };
    };

    // Writes the structure's fields into node. extra is reserved (null).
    virtual result_t Serialize(const anydescrptr_t& data, IStorage* node, uint32_t flags, void* extra) = 0;
    // Builds in out the structure that node describes. On failure out is left as it was and, when error
    // is not null, *error receives the failure with its location.
    virtual result_t Deserialize(any_struct_t& out, IStorage* node, uint32_t flags,
                                 IStorageSerializerError** error) = 0;

protected:
    ~IStorageSerializer2() = default;
};

}  // namespace ozu
