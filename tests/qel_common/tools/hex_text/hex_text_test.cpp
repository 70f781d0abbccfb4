/*
 * Compares the text of numbers and the 64-bit hashes of byte strings and UTF-16 keys with fixed
 * literals, so a change in digit case, tail handling or seed fails here.
 */
#include "qel_common/tools/hex_text/hex_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(HexTextTest, WritesLowerCaseDigitsWithPrefixAndZeroAlone) {
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {{0, "0"},
                 {1, "0x1"},
                 {255, "0xff"},
                 {0x1A2B, "0x1a2b"},
                 {0x80000045, "0x80000045"},
                 {0xFFFFFFFF, "0xffffffff"}};
    for (const auto& c : cases) {
        EXPECT_EQ(qel::tools::ToHexString(c.value), c.text) << c.value;
    }
}

TEST(HashBytesTest, MurmurHash64AOfBlocksAndTails) {
    // The six-byte key needs an explicit length, since its zero bytes would end a C string after
    // "a".
    const struct {
        std::string_view bytes;
        uint64_t seed;
        uint64_t hash;
    } cases[] = {
        {{}, 0xC70F6907, 0x553E93901E462A6E},
        {{"a\0b\0c\0", 6}, 0xC70F6907, 0x927EEA548A2BD6C5},  // a tail only
        {"0123456789", 0, 0xA8247417C7909865},               // one block and a tail
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qel::tools::HashBytes(c.bytes.data(), c.bytes.size(), c.seed), c.hash) << c.bytes;
    }
}

// In little-endian UTF-16 u"abc" is the six bytes of the table above, so the two hashers must
// agree on it and on the empty key.
TEST(HashBytesTest, Utf16KeysHashTheirCodeUnitsWithTheTextSeed) {
    const qel::tools::Utf16TextHash hash;
    EXPECT_EQ(hash(ozu::types::string16_t(u"abc")), 0x927EEA548A2BD6C5u);
    EXPECT_EQ(hash(ozu::types::string16_t(u"ODS task")), 0x387CF73FFFDA312Du);  // two whole blocks
    EXPECT_EQ(hash(ozu::types::string16_t()), 0x553E93901E462A6Eu);
}

}  // namespace
