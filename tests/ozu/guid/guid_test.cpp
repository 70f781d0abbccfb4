/*
 * Checks reading, writing and ordering of guids against one known value. Text is turned into
 * sixteen bytes and back, and the two directions are also run one after the other to show that
 * they agree.
 */
#include "ozu/guid/guid.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The bytes stand in the order of the text, with no group reversed: the first group, 01234567, is
// 0x01, 0x23, 0x45, 0x67.
const ozu::guid_t kExpected{
    {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(GuidFromString, ReadsBothFormsInEitherCase) {
    for (const char* text : {"01234567-89ab-cdef-fedc-ba9876543210", "01234567-89AB-CDEF-FEDC-BA9876543210",
                             "{01234567-89aB-cDeF-fEdC-bA9876543210}"}) {
        EXPECT_EQ(ozu::GuidFromString(text), kExpected) << text;
    }
}

TEST(GuidFromString, RejectsEveryOtherText) {
    // Most rows differ from a valid text in one respect, so a check that is dropped from the
    // parser shows up as the row it lets through.
    for (const char* text : {
             "",
             "0123456789abcdeffedcba9876543210",        // no dashes
             "01234567-89ab-cdef-fedc-ba987654321",     // one digit short
             "01234567-89ab-cdef-fedc-ba98765432100",   // one digit long
             "01234567-89ab-cdef-fedc-ba9876543210}",   // one brace
             "{01234567-89ab-cdef-fedc-ba9876543210",   // the other brace
             "(01234567-89ab-cdef-fedc-ba9876543210)",  // other brackets
             "0123456-789ab-cdef-fedc-ba9876543210",    // dash one place early
             "01234567_89ab-cdef-fedc-ba9876543210",    // wrong separator
             "0123456g-89ab-cdef-fedc-ba9876543210",    // not a hex digit
             " 1234567-89ab-cdef-fedc-ba9876543210",    // white space is not skipped
             "01234567-89ab-cdef-fedc-ba987654321 ",
         }) {
        try {
            ozu::GuidFromString(text);
            // Reached when the call returns without throwing. An exception of a type not derived
            // from runtime_error is not caught here and fails the test as well.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Bad guid syntax") << text;
        }
    }
}

TEST(GuidToString, WritesUpperCaseDigitsThatReadBack) {
    // The output has no braces, whichever form was read.
    EXPECT_EQ(ozu::GuidToString(kExpected), "01234567-89AB-CDEF-FEDC-BA9876543210");
    EXPECT_EQ(ozu::GuidToString(ozu::guid_t{}), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(ozu::GuidFromString(ozu::GuidToString(kExpected)), kExpected);
}

TEST(GuidOrder, ComparesUnsignedBytesFromTheFirst) {
    // The first bytes are 0x7f and 0x80. Compared as signed they would be 127 and -128 and the
    // order would turn round; the 0xff bytes that follow must not outweigh the first one.
    const ozu::guid_t low = ozu::GuidFromString("7fffffff-ffff-ffff-ffff-ffffffffffff");
    const ozu::guid_t high = ozu::GuidFromString("80000000-0000-0000-0000-000000000000");
    // Differs from the one before in the last byte alone, so the comparison has to go through to
    // the end.
    const ozu::guid_t last = ozu::GuidFromString("80000000-0000-0000-0000-000000000001");
    EXPECT_LT(low, high);
    EXPECT_LT(high, last);
    EXPECT_FALSE(high < high);
    // The text sorts as the bytes do, because the dashes have fixed places and "0" to "9" come
    // before "A" to "F" in ASCII.
    EXPECT_LT(ozu::GuidToString(low), ozu::GuidToString(high));
}

}  // namespace
