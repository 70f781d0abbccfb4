/*
 * Checks the text given for result codes and the result given for errno values. The expected texts
 * are written out here and compared in both directions: from this list to ResultCodeToText, and
 * from the rows of the code table back to this list. A row that is missing, added or reworded on
 * one side alone therefore fails a test. The remaining tests cover the values in between, which
 * must fall back to a general answer.
 */
#include "ozu/rtl/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <map>

namespace {

static_assert(ozu::sOk == 0);
static_assert(ozu::sFalse == 1);
static_assert(ozu::eFail == static_cast<result_t>(0x8000004B));
// sFalse is not 0 yet counts as a success, so a comparison with sOk is no substitute for these
// macros.
static_assert(OZU_SUCCEEDED(ozu::sFalse) && OZU_FAILED(ozu::eFail) && !OZU_FAILED(ozu::sOk));

// Stated here on their own so that a wrong row in the code table is caught.
const std::map<std::uint32_t, const char*> kExpectedTexts = {
    {0x00000000, "No error"},
    {0x00000001, "False"},
    {0x80000001, "Interface not supported"},
    {0x80000040, "Unexpected"},
    {0x80000041, "Out of memory"},
    {0x80000042, "Not supported"},
    {0x80000043, "Not implemented"},
    {0x80000044, "Buffer too small"},
    {0x80000045, "Access denied"},
    {0x80000046, "Invalid argument"},
    {0x80000047, "Bad cast"},
    {0x8000004A, "Not matched"},
    {0x8000004B, "Unspecified error"},
    {0x8000004C, "Not found"},
    {0x8000004D, "Found"},
    {0x8000004F, "Locked"},
    {0x80000050, "Not locked"},
    {0x80000051, "Operation cancelled"},
    {0x80000057, "Method not found"},
    {0x80000058, "Stack is empty"},
    {0x80000059, "Media error"},
    {0x8000005A, "Invalid signature"},
    {0x8000005B, "Invalid version"},
    {0x8000005C, "Invalid size"},
    {0x8000005D, "Invalid type"},
    {0x8000005E, "Out of range"},
    {0x80000062, "Out of space"},
    {0x80000063, "Not ready"},
    {0x80000064, "Less than"},
    {0x80000065, "More than"},
    {0x80000066, "Prohibited"},
    {0x80000067, "Already done"},
    {0x80000068, "Need reboot"},
    {0x80000069, "Bases corrupted"},
    {0x8000006A, "Invalid state"},
    {0x8000006B, "Not initialized"},
    {0x8000006C, "Insufficient resources"},
    {0x80000071, "Invalid result"},
    {0x80000072, "Unknown exception"},
    {0x80000076, "Meta information not found"},
    {0x80000077, "Numerical type overflow"},
    {0x80000078, "File is too big"},
    {0x80000079, "Trace level ok"},
    {0x8000007A, "Trace level prohibited"},
    {0x80000100, "Class not found"},
    {0x80000101, "Settings are required"},
    {0x80000102, "Unexpected settings"},
    {0x80000103, "Wrong settings type"},
    {0x80000104, "Wrong settings revision"},
    {0x80000105, "Settings not found"},
    {0x80000106, "Object is untrusted"},
    {0x80000150, "No current exception"},
    {0x80000151, "Exception has no result code"},
    {0x80000152, "Exception with successful result code"},
    {0x80000180, "Property not found"},
    {0x80000221, "Operation timeout"},
    {0x80000300, "Invalid symbol"},
    {0x80000301, "Non dec symbol"},
    {0x80000302, "Non hex symbol"},
    {0x80000303, "Non base64 symbol"},
    {0x80000310, "Syntax error"},
    {0x80000311, "GUID syntax error"},
    {0x80000312, "OID syntax error"},
    {0x80000313, "DateTime syntax error"},
    {0x80010100, "Unspecified platform error"},
    {0x80010101, "Invalid handle"},
    {0x80010102, "File not found"},
    {0x80010103, "Path not found"},
    {0x80010104, "Sharing violation"},
    {0x80010105, "Already exists"},
    {0x80010106, "Wait abandoned"},
    {0x80010107, "Symbol not found"},
    {0x80010108, "Sxs is incorrect"},
    {0x80010109, "Invalid path name"},
    {0x80010110, "Cannot open an anonymous level security token"},
    {0x80010111, "Password is invalid"},
    {0x80010112, "Module not found"},
    {0x80010113, "System image bad signature"},
    {0x80010114, "Cloud file request aborted"},
    {0x80010115, "Memory mapping failed"},
    {0x80010116, "Network error"},
    {0x80010117, "System image bad format"},
    {0x80010118, "The object was replaced since it was scanned"},
};

TEST(ResultCodeToText, GivesTheTextOfEveryListedCode) {
    for (const auto& [code, text] : kExpectedTexts) {
        // The codes are written as unsigned numbers for reading; the cast turns them into the type
        // the function takes.
        const auto actual = ozu::ResultCodeToText(static_cast<result_t>(code));
        EXPECT_EQ(actual, text) << std::hex << code;
        // Reads one past the end of the text on purpose. A terminating zero must follow it, so
        // that data() can be handed to functions that expect a C string.
        EXPECT_EQ(actual.data()[actual.size()], '\0') << std::hex << code;
    }
}

// Every row: its code is listed with the same text, its name is its code, its text is not empty.
TEST(ResultCodeTable, HasNoRowBeyondTheListedCodes) {
    // Gives null for a code that is not listed, which the macro below turns into a failure that
    // names the row.
    const auto listed = [](std::uint32_t code) -> const char* {
        const auto row = kExpectedTexts.find(code);
        return row != kExpectedTexts.end() ? row->second : nullptr;
    };
// The included table expands this block once per row. #name puts the row's name into the message,
// since the failures would otherwise all point at the include line. ASSERT_NE leaves the test at
// the first unlisted code, before the null could reach the string comparison. The macro is
// undefined afterwards so the name is free for another use of the table.
#define OZU_RESULT_CODE(name, code, text)                           \
    {                                                               \
        const char* const expected = listed(code);                  \
        ASSERT_NE(expected, nullptr) << #name;                      \
        EXPECT_STREQ(expected, text) << #name;                      \
        EXPECT_STRNE(text, "") << #name;                            \
        EXPECT_EQ(ozu::name, static_cast<result_t>(code)) << #name; \
    }
#include "ozu/rtl/result_codes.def"
#undef OZU_RESULT_CODE
}

TEST(ResultCodeToText, CodesWithoutARowAreUnknown) {
    // Many of these lie right beside real rows, where a lookup by range or by low bits would go
    // wrong. 0x80000048 falls in the gap between 0x80000047 and 0x8000004A, and 0x80000314 is one
    // past 0x80000313. 0x00010117 differs from the listed 0x80010117 in the top bit alone.
    const std::uint32_t unknown[] = {
        0x00000002,
        0x00000003,
        0x7FFFFFFF,  // successes of facility 0 other than 0 and 1
        0x80000000,
        0x80000002,
        0x80000048,
        0x8000004E,
        0x80000314,
        0x8000FFFF,
        0x8001010A,
        0x8001010B,
        0x8001010F,
        0x80010119,
        0x800100FF,
        0x8001FFFF,
        0x00010100,
        0x00010117,  // facility 1 but not
                     // negative
        0x80060003,
        0x80060000,  // raw errno codes
        0x80020000,
        0x80020100,
        0x80050102,
        0xFFFF0000,
        0xFFFFFFFF,
    };
    for (const auto code : unknown) {
        // The fallback is a real text, not an empty one, so a caller can print the answer without
        // checking it.
        EXPECT_EQ(ozu::ResultCodeToText(static_cast<result_t>(code)), "Unknown result code")
            << std::hex << code;
    }
}

TEST(ResultFromErrno, MapsEveryListedErrno) {
    // errno name, its Linux value (the table is written against these), result.
    const struct {
        // The name and the number are both kept so that a platform with other errno values fails
        // on the comparison of the two, which tells that case apart from a wrong mapping.
        int error;
        int value;
        std::uint32_t result;
    } cases[] = {
        {0, 0, 0x00000000},        {EPERM, 1, 0x80000045},
        {ENOENT, 2, 0x80010102},   {EIO, 5, 0x80000059},
        {ENOEXEC, 8, 0x80010117},  {EBADF, 9, 0x80010101},
        {ENOMEM, 12, 0x80000041},  {EACCES, 13, 0x80000045},
        {EBUSY, 16, 0x8000004F},   {EEXIST, 17, 0x80010105},
        {ENOTDIR, 20, 0x80010103}, {EINVAL, 22, 0x80000046},
        {ETXTBSY, 26, 0x8000004F}, {EFBIG, 27, 0x80000078},
        {ENOSPC, 28, 0x80000062},  {ENAMETOOLONG, 36, 0x8000005C},
        {ELOOP, 40, 0x8000006A},   {EOVERFLOW, 75, 0x80000044},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error, c.value);
        // Several errors may share a result, so the mapping cannot be reversed: EPERM and EACCES
        // both give 0x80000045, EBUSY and ETXTBSY both 0x8000004F. Zero is mapped too and stays a
        // success.
        EXPECT_EQ(static_cast<std::uint32_t>(ozu::ResultFromErrno(c.error)), c.result) << c.value;
    }
}

TEST(ResultFromErrno, OtherValuesBecomeRawOrPlatformCodes) {
    // A positive errno without a row of its own is kept in the low 16 bits under 0x80060000:
    // EAGAIN is 11, so it becomes 0x8006000B. 0xFFFF is the last value that fits. From 0x10000 on,
    // and for negative values, the number would spill into the upper half, so the general platform
    // error 0x80010100 is given and the original value is lost.
    const struct {
        std::int32_t error;
        std::uint32_t result;
    } cases[] = {
        {3, 0x80060003},      {ESRCH, 0x80060003},     {EINTR, 0x80060004},
        {EAGAIN, 0x8006000B}, {0xFFFF, 0x8006FFFF},    {0x10000, 0x80010100},
        {-1, 0x80010100},     {INT32_MIN, 0x80010100}, {0x7FFFFFFF, 0x80010100},
    };
    for (const auto& c : cases) {
        // The raw codes made here have no text of their own: 0x80060003 is also among the unknown
        // codes above.
        EXPECT_EQ(static_cast<std::uint32_t>(ozu::ResultFromErrno(c.error)), c.result) << c.error;
    }
}

}  // namespace
