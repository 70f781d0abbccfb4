/*
 * Decodes variable-length numbers and length-prefixed blocks from a byte cursor, and checks both
 * the result and the place where the cursor stops. The cursor is a begin and end pointer over a
 * local array, so the array has to outlive it. The position matters as much as the value, since
 * the next read in a stream starts there.
 */
#include "ozu/meta/encoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace ozu::detail {
namespace {

struct NumberCase {
    std::vector<uint8_t> bytes;
    uint32_t value;
    size_t consumed;
};

TEST(ReadVarUInt32, ReadsSevenBitGroupsLeastSignificantFirst) {
    // A set top bit announces another byte. {0x80, 0x01} gives 0 from the first byte plus 1 << 7
    // from the second, so 128 from 2 bytes.
    const NumberCase cases[] = {
        {{0x05}, 5, 1},
        {{0x00}, 0, 1},
        {{0x7F, 0x33}, 0x7F, 1},
        {{0x80, 0x01}, 128, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
        // A fifth byte claiming a sixth makes the number 0; the cursor still moves past it.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x01}, 0, 5},
        // Bits beyond 32 in the fifth byte are dropped.
        {{0x80, 0x80, 0x80, 0x80, 0x7F}, 0xF0000000, 5},
    };
    for (const NumberCase& c : cases) {
        ByteCursor cursor{c.bytes.data(), c.bytes.data() + c.bytes.size()};
        // Starts at a value no case expects, so a result of 0 must have been written by the
        // reader.
        uint32_t value = 1234;
        ASSERT_TRUE(ReadVarUInt32(cursor, value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(cursor.pos - c.bytes.data(), static_cast<ptrdiff_t>(c.consumed));
    }
}

TEST(ReadVarUInt32, StopsAtTheEndOfCutInput) {
    // Apart from the empty input, these end in a byte that promises another one.
    const std::vector<std::vector<uint8_t>> cut = {{}, {0x80}, {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const auto& bytes : cut) {
        ByteCursor cursor{bytes.data(), bytes.data() + bytes.size()};
        uint32_t value = 0;
        EXPECT_FALSE(ReadVarUInt32(cursor, value));
        EXPECT_EQ(cursor.pos, cursor.end);
    }
}

TEST(ReadVarUInt32, ReadsBackWhatAppendWrites) {
    // The values sit on both sides of group boundaries: 127 fits in 7 bits and one byte, 128 needs
    // two; 0x0FFFFFFF fills 28 bits and four bytes, 0x10000000 needs a fifth.
    for (const uint32_t value : {0u, 1u, 127u, 128u, 16383u, 16384u, 0x0FFFFFFFu, 0x10000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes;
        AppendVarUInt32(bytes, value);
        ByteCursor cursor{bytes.data(), bytes.data() + bytes.size()};
        uint32_t read = 0;
        ASSERT_TRUE(ReadVarUInt32(cursor, read));
        EXPECT_EQ(read, value);
        EXPECT_EQ(cursor.pos, cursor.end);
    }
}

TEST(ReadBlock, EmptyBlockIsNullAndLeavesTheCursorAfterItsLength) {
    const uint8_t bytes[] = {0x00, 0x42};
    ByteCursor cursor{bytes, bytes + sizeof(bytes)};
    // Starts as a non-null range, so the nulls below show that the reader overwrote it.
    types::const_blob_range_t block(bytes, bytes + 1);
    ASSERT_TRUE(ReadBlock(cursor, block));
    EXPECT_EQ(block.begin(), nullptr);
    EXPECT_EQ(block.end(), nullptr);
    EXPECT_EQ(cursor.pos, bytes + 1);
}

TEST(ReadBlock, NamesTheBytesAfterItsLength) {
    const uint8_t bytes[] = {0x02, 0xAA, 0xBB, 0xCC};
    ByteCursor cursor{bytes, bytes + sizeof(bytes)};
    types::const_blob_range_t block;
    ASSERT_TRUE(ReadBlock(cursor, block));
    EXPECT_EQ(block.begin(), bytes + 1);
    EXPECT_EQ(block.size(), 2u);
    EXPECT_EQ(cursor.pos, bytes + 3);
}

TEST(ReadBlock, RefusesALengthBeyondTheBytes) {
    // The length claims 5 bytes where 2 remain. On refusal the cursor ends up at the end, not back
    // at the length.
    const uint8_t bytes[] = {0x05, 0xAA, 0xBB};
    ByteCursor cursor{bytes, bytes + sizeof(bytes)};
    types::const_blob_range_t block;
    EXPECT_FALSE(ReadBlock(cursor, block));
    EXPECT_EQ(cursor.pos, cursor.end);
}

}  // namespace
}  // namespace ozu::detail
