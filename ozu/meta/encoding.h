#pragma once

// Readers and writers of the two encodings that serialization descriptions are made of: unsigned
// numbers in 7-bit groups (least significant group first, the high bit of a byte saying that another
// byte follows) and blocks (a number L followed by L bytes). The readers never move past the end they
// are given. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ozu/containers/range.h"

namespace ozu::detail {

// A read position in encoded bytes and the end it must not pass.
struct ByteCursor {
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;

    size_t Remaining() const noexcept { return static_cast<size_t>(end - pos); }
};

// Reads one unsigned number of at most five bytes: bits 0-27 from the first four, bits 28-31 from the
// fifth; a fifth byte with its high bit set yields 0. The cursor moves past every byte read. False when
// the bytes end before the number does (the cursor is then at the end).
bool ReadVarUInt32(ByteCursor& cursor, uint32_t& value) noexcept;

// Reads a block: a length L, then L bytes, which the block names. An empty block (L = 0) has a null
// begin and end. False, with the cursor at the end, when the length or the bytes are cut off.
bool ReadBlock(ByteCursor& cursor, types::const_blob_range_t& block) noexcept;

// Appends the encoding of value that ReadVarUInt32 reads back.
void AppendVarUInt32(std::vector<uint8_t>& out, uint32_t value);

// Appends a block holding bytes.
void AppendBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes);

}  // namespace ozu::detail
