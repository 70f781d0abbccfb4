/*
 * Encodes and decodes variants and described structures for remoting. Each starts with a tag, the
 * type code for a variant and a presence flag for a structure, and the reader uses it to choose
 * what to take next, so both directions must keep the same order. Plain values go through one list
 * of codes shared by writer and reader, while objects go through the context.
 */
#include "qel_common/transport/codec.h"

#include <cstring>

namespace ozu::remoting::detail {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

template <uint32_t... Codes>
struct CodeList {};

// The variant codes whose value travels as the value itself. Pointer codes and byte ranges refer to
// memory of this process and cannot travel; objects travel as handles.
using ValueCodes =
    CodeList<VariantType::Bool, VariantType::Int8, VariantType::Int16, VariantType::Int32, VariantType::Int64,
             VariantType::UInt8, VariantType::UInt16, VariantType::UInt32, VariantType::UInt64,
             VariantType::Double, VariantType::DateTime, VariantType::String8, VariantType::String16,
             VariantType::Struct, VariantType::Blob>;

// The fold stops at the first code that matches. The comma makes that term true even when Put
// fails, so the error stays in result and no further code is tried; with no match, eNotSupported
// remains.
template <uint32_t... Codes>
result_t PutValue(Encoder& e, const variant_t& value, CodeList<Codes...>) {
    result_t result = ozu::eNotSupported;
    (void)((value.Type() == Codes && (result = Put(e, value.Get<Codes>()), true)) || ...);
    return result;
}

// The value is replaced only after Take succeeds, so a failed read leaves it unchanged.
template <uint32_t Code>
result_t TakeAs(Decoder& d, variant_t& value) {
    ozu::types::variant_value_t<Code> taken{};
    OZU_RETURN_IF_FAILED(Take(d, taken));
    value.Emplace<Code>(std::move(taken));
    return ozu::sOk;
}

// Works like PutValue, but here an unlisted code came from the input, so it is reported as bad
// bytes and not as unsupported.
template <uint32_t... Codes>
result_t TakeValue(Decoder& d, uint32_t code, variant_t& value, CodeList<Codes...>) {
    result_t result = kBadBytes;
    (void)((code == Codes && (result = TakeAs<Codes>(d, value), true)) || ...);
    return result;
}

}  // namespace

result_t PutVariant(Encoder& e, const variant_t& value) {
    const uint32_t code = value.Type();
    // The code goes out before the value is examined, so it has been written even when the variant
    // is then refused.
    e.out.PutValue(code);
    switch (code) {
        case VariantType::Empty:
        case VariantType::Null:
            return ozu::sOk;
        case VariantType::Object:
            return e.context.PutObject(e.out, value.Get<VariantType::Object>(), ozu::IidOf<ozu::IObject>());
        default:
            return PutValue(e, value, ValueCodes{});
    }
}

result_t TakeVariant(Decoder& d, variant_t& value) {
    uint32_t code = 0;
    if (!d.in.TakeValue(code)) {
        return kBadBytes;
    }
    switch (code) {
        case VariantType::Empty:
            value.Clear();
            return ozu::sOk;
        case VariantType::Null:
            value.Emplace<VariantType::Null>();
            return ozu::sOk;
        case VariantType::Object: {
            ozu::IObject* object = nullptr;
            OZU_RETURN_IF_FAILED(d.context.TakeObject(d.in, ozu::IidOf<ozu::IObject>(), &object));
            value.Emplace<VariantType::Object>(object);
            // Drops the reference received from TakeObject; the variant has to hold its own by
            // now.
            ozu::ReleaseInterface(object);
            return ozu::sOk;
        }
        default:
            return TakeValue(d, code, value, ValueCodes{});
    }
}

result_t PutAnyStruct(Encoder& e, const ozu::any_struct_t& value) {
    // Serializing needs both the object and its meta-information; if either is null, only the flag
    // false travels.
    const bool present = value.get() != nullptr && value.meta() != nullptr;
    OZU_RETURN_IF_FAILED(Put(e, present));
    return present ? PutSerialized(e, ozu::anydescrptr_t{value.get(), value.meta()}) : ozu::sOk;
}

result_t TakeAnyStruct(Decoder& d, ozu::any_struct_t& value) {
    bool present = false;
    OZU_RETURN_IF_FAILED(Take(d, present));
    if (!present) {
        value.reset();
        return ozu::sOk;
    }
    ozu::types::const_blob_range_t bytes;
    OZU_RETURN_IF_FAILED(TakeBytes(d, bytes));
    // The serializer's bytes start with its version byte and the structure id.
    ozu::types::serid_t id = 0;
    if (bytes.size() < 1 + sizeof(id)) {
        return kBadBytes;
    }
    // The id starts at offset 1 and may be misaligned, so it is copied and not read through a
    // pointer.
    std::memcpy(&id, bytes.begin() + 1, sizeof(id));
    ozu::IMetaInfoLookup* lookup = d.context.MetaInfo();
    ozu::IAllocator* allocator = d.context.Allocator();
    const ozu::SerObjMetaInfo* meta = nullptr;
    if (lookup == nullptr || allocator == nullptr) {
        return ozu::eNotSupported;
    }
    OZU_RETURN_IF_FAILED(lookup->FindMetaInfo(id, &meta));
    // No source is given, so the new object is only a target for Deserialize below.
    void* object = meta->helper->CreateCopy(nullptr, allocator);
    if (object == nullptr) {
        return ozu::eOutOfMemory;
    }
    ozu::any_struct_t taken;
    allocator->AddRef();
    // From here the local holder owns the object, so the early return after a failed Deserialize
    // does not leak it.
    taken.attach(object, meta, allocator);
    OZU_RETURN_IF_FAILED(Deserialize(d, bytes, ozu::anydescrptr_t{object, meta}));
    // Only a completely decoded structure reaches the caller; on an earlier failure value keeps
    // what it held.
    value = std::move(taken);
    return ozu::sOk;
}

}  // namespace ozu::remoting::detail
