#include "qel_common/tools/hex_text/hex_text.h"

#include <gtest/gtest.h>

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

}  // namespace
