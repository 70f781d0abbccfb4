/*
 * Gives PrintCommandResult a text and a result code and checks which stream receives the text, how
 * its last line is ended and which code comes back. Both streams are compared in full, so text on
 * the wrong one fails too.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "control/app/quv4fs_control.h"

namespace {

struct ResultCase {
    const char* name;
    const char* text;
    // Unsigned, so that failure codes with the top bit set can be written in hexadecimal; the test
    // casts them to result_t.
    uint32_t code;
    const char* out;
    const char* err;
    uint32_t result;
};

class PrintCommandResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(PrintCommandResultTest, PrintsTheTextOnTheStreamOfItsCode) {
    std::ostringstream out;
    std::ostringstream err;
    const result_t result =
        qel::control::PrintCommandResult({GetParam().text, static_cast<result_t>(GetParam().code)}, out, err);
    EXPECT_EQ(static_cast<uint32_t>(result), GetParam().result);
    EXPECT_EQ(out.str(), GetParam().out);
    EXPECT_EQ(err.str(), GetParam().err);
}

// A line feed is added only where the text lacks one, and an empty text prints nothing at all.
// Code 1 still counts as success and goes to out. A failure with text returns 0x2D280042 in place
// of its own code, while one without text keeps its code.
INSTANTIATE_TEST_SUITE_P(Results, PrintCommandResultTest,
                         ::testing::Values(ResultCase{"LineAdded", "done", 0, "done\n", "", 0},
                                           ResultCase{"LineKept", "done\n", 0, "done\n", "", 0},
                                           ResultCase{"SeveralLines", "a\nb", 1, "a\nb\n", "", 1},
                                           ResultCase{"FailureText", "denied", 0x80000045, "", "denied\n",
                                                      0x2D280042},
                                           ResultCase{"EmptyFailure", "", 0x8000004B, "", "", 0x8000004B},
                                           ResultCase{"EmptySuccess", "", 0, "", "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
