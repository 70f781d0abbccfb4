#pragma once
// Values in the transport's encoding (doc/transport.md) outside any connection, for the platform's
// files that keep records the interfaces carry: no object and no described structure can be among
// them. Stateless; any thread.

#include <cstdint>
#include <vector>

#include "qel_common/transport/codec.h"

namespace platform::transport {

namespace detail {

class PlainValueContext final : public ozu::remoting::CodecContext {
public:
    result_t PutObject(ozu::remoting::ByteWriter&, ozu::IObject*, ozu::iid_t) override {
        return ozu::eNotSupported;
    }
    result_t TakeObject(ozu::remoting::ByteReader&, ozu::iid_t, ozu::IObject**) override {
        return ozu::eNotSupported;
    }
    ozu::IBinarySerializer* Serializer() override { return nullptr; }
    ozu::IMetaInfoLookup* MetaInfo() override { return nullptr; }
    ozu::IAllocator* Allocator() override { return nullptr; }
};

}  // namespace detail

// The bytes of value, appended to bytes.
template <class T>
result_t EncodePlainValue(const T& value, std::vector<std::uint8_t>& bytes) {
    detail::PlainValueContext context;
    ozu::remoting::ByteWriter writer;
    ozu::remoting::Encoder encoder{writer, context};
    const result_t result = ozu::remoting::Put(encoder, value);
    if (OZU_SUCCEEDED(result)) {
        const std::vector<std::uint8_t>& frame = writer.Finish({});
        bytes.insert(bytes.end(), frame.begin() + ozu::remoting::kHeaderSize, frame.end());
    }
    return result;
}

// value from exactly the bytes from begin to end; ozu::remoting::kBadBytes when they hold anything else.
template <class T>
result_t DecodePlainValue(const std::uint8_t* begin, const std::uint8_t* end, T& value) {
    detail::PlainValueContext context;
    ozu::remoting::ByteReader reader(begin, end);
    ozu::remoting::Decoder decoder{reader, context};
    const result_t result = ozu::remoting::Take(decoder, value);
    return OZU_SUCCEEDED(result) && reader.Left() != 0 ? ozu::remoting::kBadBytes : result;
}

}  // namespace platform::transport
