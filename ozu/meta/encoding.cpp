/*
 * Decodes and appends 7-bit-group numbers and length-prefixed blocks; the block functions put
 * their length through the number functions, and a decoded block points into the cursor's bytes
 * rather than copying them.
 */
#include "ozu/meta/encoding.h"

#include <stdexcept>

namespace ozu::detail {

bool ReadVarUInt32(ByteCursor& cursor, uint32_t& value) noexcept {
    uint32_t result = 0;
    for (unsigned group = 0; group < 5; ++group) {
        if (cursor.pos == cursor.end) {
            return false;
        }
        const uint8_t byte = *cursor.pos++;
        if (group == 4) {
            // Only four bits fit; a fifth byte that claims a sixth makes the whole number invalid.
            value = (byte & 0x80) != 0 ? 0 : result | (static_cast<uint32_t>(byte) << 28);
            return true;
        }
        // Bytes AC 02 give 0x2C, then 2 << 7 = 256 on top: 300.
        result |= static_cast<uint32_t>(byte & 0x7F) << (7 * group);
        if ((byte & 0x80) == 0) {
            value = result;
            return true;
        }
    }
    return false;  // not reached: the fifth byte always ends the number
}

bool ReadBlock(ByteCursor& cursor, types::const_blob_range_t& block) noexcept {
    uint32_t length = 0;
    if (!ReadVarUInt32(cursor, length)) {
        return false;
    }
    // Checked against the bytes left before pos moves, because pos + length could pass the end.
    if (length > cursor.Remaining()) {
        cursor.pos = cursor.end;
        return false;
    }
    block = length == 0 ? types::const_blob_range_t()
                        : types::const_blob_range_t(cursor.pos, cursor.pos + length);
    cursor.pos += length;
    return true;
}

void AppendVarUInt32(std::vector<uint8_t>& out, uint32_t value) {
    while (value >= 0x80) {
        // The cast keeps eight bits, of which the top one announces another byte.
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

void AppendBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    // A larger size would be truncated by the cast below and no longer match the bytes appended.
    if (bytes.size() > UINT32_MAX) {
        throw std::length_error("serialization block");
    }
    AppendVarUInt32(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace ozu::detail
