#pragma once

// Assembles encoded descriptions by hand, so that tests can walk byte programs that no builder made.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "ozu/meta/encoding.h"

namespace ozu::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

inline Bytes Number(uint32_t value) {
    Bytes bytes;
    detail::AppendVarUInt32(bytes, value);
    return bytes;
}

inline Bytes Block(const Bytes& content) {
    Bytes bytes;
    detail::AppendBlock(bytes, content);
    return bytes;
}

// Length, flags, size, program.
inline Bytes Description(uint8_t flags, uint32_t size, const Bytes& program) {
    return Block(Join({Bytes{flags}, Number(size), program}));
}

inline Bytes FieldEntry(std::string_view name, uint32_t offset, const Bytes& description) {
    Bytes bytes{static_cast<uint8_t>(name.size())};
    bytes.insert(bytes.end(), name.begin(), name.end());
    return Join({bytes, Number(offset), description});
}

// Element or value flags, size and program of opcodes 3, 7 and 8.
inline Bytes Element(uint8_t op, uint8_t flags, uint32_t size, const Bytes& program) {
    return Join({Bytes{op, flags}, Number(size), program});
}

inline const Bytes kInt32Kind{0x01, 0x14};
inline const Bytes kUInt32Kind{0x01, 0x15};
inline const Bytes kString8Kind{0x01, 0x07};
inline const Bytes kString16Kind{0x01, 0x08};
inline const Bytes kInterface{0x06, 0, 0, 0, 0, 0x00, 0x00, 0x00};

}  // namespace ozu::testing
