/*
 * Checks the text LocalTimeToString makes from a time in seconds since 1970, and the exceptions it
 * throws for a format of 2048 characters and for a time that cannot be converted.
 */
#include "qel_utils/export/qel_utils/date_to_string_and_viceversa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

class LocalTimeTextTest : public ::testing::Test {
protected:
    // Local time depends on the process's time zone, so it is set to UTC before each test; tzset
    // makes the C library read the variable again.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST_F(LocalTimeTextTest, FormatsTheLocalTime) {
    EXPECT_EQ(qel::tools::LocalTimeToString(1614834367, "%Y-%m-%d %H:%M"), "2021-03-04 05:06");
    EXPECT_EQ(qel::tools::LocalTimeToString(0, "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
    EXPECT_EQ(qel::tools::LocalTimeToString(0, ""), "");
}

TEST_F(LocalTimeTextTest, RefusesOverlongFormatsAndUnrepresentableTimes) {
    EXPECT_THROW(qel::tools::LocalTimeToString(0, std::string(2048, 'x').c_str()), std::out_of_range);
    try {
        // The year for this many seconds does not fit the int that tm uses.
        qel::tools::LocalTimeToString(INT64_MAX, "%Y");
        ADD_FAILURE() << "converted";
    } catch (const std::system_error& e) {
        // rfind from position 0 tests for a prefix. The prefix contains a line number of the
        // header, so moving that code changes the expected text.
        EXPECT_EQ(std::string(e.what()).rfind("System funcction '::localtime_r' ends with error. In "
                                              "qel_utils/export/qel_utils/date_to_string_and_viceversa.h:57",
                                              0),
                  0u);
    }
}

}  // namespace
