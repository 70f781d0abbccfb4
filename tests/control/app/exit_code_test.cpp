/*
 * Checks how a 32-bit result becomes the exit code of the process and when a line about it is
 * written to the error stream. Each row is compared with the whole stream, so an empty text means
 * that the conversion must stay silent.
 */
#include "control/app/exit_code.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct ExitCase {
    uint32_t code;
    int exitCode;
    const char* errText;
};

class ExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeTest, MapsResultToExitCodeAndReportsFailures) {
    std::ostringstream err;
    EXPECT_EQ(qel::control::ExitCodeFromResult(static_cast<result_t>(GetParam().code), err),
              GetParam().exitCode);
    EXPECT_EQ(err.str(), GetParam().errText);
}

// In the 0x2D28 rows the exit code is the low byte less one: 0x2D280041 gives 0x41 - 1 = 64. The
// rows for 01, A5 and A6 give 164, as do the other codes except 0 and 1. Only codes with the top
// bit set write a line, which shows them as signed decimals: 0x8000004B is -2147483648 + 75 =
// -2147483573.
INSTANTIATE_TEST_SUITE_P(Results, ExitCodeTest,
                         ::testing::Values(ExitCase{0, 0, ""}, ExitCase{1, 65, ""}, ExitCase{2, 164, ""},
                                           ExitCase{0x2D280001, 164, ""}, ExitCase{0x2D280002, 1, ""},
                                           ExitCase{0x2D280003, 2, ""}, ExitCase{0x2D280041, 64, ""},
                                           ExitCase{0x2D280042, 65, ""}, ExitCase{0x2D280045, 68, ""},
                                           ExitCase{0x2D280047, 70, ""}, ExitCase{0x2D280048, 71, ""},
                                           ExitCase{0x2D28004A, 73, ""}, ExitCase{0x2D28004D, 76, ""},
                                           ExitCase{0x2D2800A5, 164, ""}, ExitCase{0x2D2800A6, 164, ""},
                                           ExitCase{0x7FFFFFFF, 164, ""},
                                           ExitCase{0x8000004B, 164, "Unknown Error(-2147483573)\n"},
                                           ExitCase{0x80010100, 164, "Unknown Error(-2147417856)\n"},
                                           ExitCase{0x80000045, 164, "Unknown Error(-2147483579)\n"}));

}  // namespace
