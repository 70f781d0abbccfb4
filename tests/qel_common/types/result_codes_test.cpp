/*
 * Compares the product's result codes with a second list written out in the test. The rows of the
 * .def file are expanded into statements that check each constant and collect its code and text in
 * a map. That map is then compared with kExpectedTexts in both directions, so a missing, changed
 * or additional row fails. A separate test ties the constants in the component namespaces to their
 * numbers.
 */
#include "qel_common/types/result_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

// Every named code of the components and the product with its text, stated here on their own so that a
// wrong row is caught.
const std::map<std::uint32_t, const char*> kExpectedTexts = {
    {0xA0000003, "The target is on a read-only file system"},
    {0xA0000004, "The object has no absolute original path"},
    {0xA6410003, "The task failed while starting and cannot be stopped"},
    {0xA6410005, "No such task"},
    {0xA6410008, "The task is not in a state for that request"},
    {0xA6430004, "Service settings were changed since they were read"},
    {0x2D280001, "The change takes effect after a restart of the application"},
    {0x2D280002, "Invalid syntax"},
    {0x2D280003, "The changes do not validate"},
    {0x2D280041, "Could not connect to the application"},
    {0x2D280042, "Command failed"},
    {0x2D280043, "The application's databases are not loaded"},
    {0x2D280045, "Operation is prohibited by policy"},
    {0x2D280047, "Invalid task state"},
    {0x2D280048, "IXA statement not accepted"},
    {0x2D280049, "Threats were detected"},
    {0x2D28004A, "The settings must be accepted explicitly"},
    {0x2D28004B, "Restart the application"},
    {0x2D28004C, "Restart the operating system"},
    {0x2D28004D, "An insecure path was found"},
    {0xAD280001, "The limit of simultaneous custom file scan tasks is reached"},
    {0xAD280002, "Protection is disabled"},
    {0xAD280003, "The operation is blocked by policy"},
    {0xAD280004, "The target of the descriptor is too long"},
    {0xAD280006, "The settings were imported; the messages tell what was left as it was"},
    {0xAD280008, "Refused by the platform"},
    {0xAD280009, "To enable IXA you have to accept IXA statement explicitly"},
    {0xAD280010, "A link stands where the product keeps a file of its own"},
    {0xECCC0001, "The path is empty"},
    {0xECCC0002, "The path is not absolute"},
    {0xECCC0003, "A category keyword with a parameter"},
    {0xECCC0004, "More than one colon"},
    {0xECCC0005, "Unknown kind or file-system name"},
    {0xECCC0006, "No file-system name"},
};

// Each row: its code is listed with the same text, its name is its code, and the framework's lookup, which
// knows only its own facilities, gives it no text.
TEST(ProductResultCodeTable, HoldsEveryListedCodeAndNoOther) {
    // Filled by the statements that the include below expands to inside this function, so it has
    // to be declared before them.
    std::map<std::uint32_t, const char*> rows;
// The macro must be defined before the include, since the .def rows are calls to it. emplace
// reports false for a key already present, so two rows with the same code fail at the second one,
// and #name puts the constant's name in the message.
#define QEL_RESULT_CODE(name, code, text)                       \
    EXPECT_TRUE(rows.emplace(code, text).second) << #name;      \
    EXPECT_EQ(qel::name, static_cast<result_t>(code)) << #name; \
    EXPECT_EQ(ozu::ResultCodeToText(static_cast<result_t>(code)), "Unknown result code") << #name;
#include "qel_common/types/result_codes.def"
#undef QEL_RESULT_CODE
    // From the expected list to the rows: finds codes that the .def file lacks or gives another
    // text.
    for (const auto& [code, text] : kExpectedTexts) {
        const auto row = rows.find(code);
        // Must end the test on failure, because the iterator is dereferenced next.
        ASSERT_NE(row, rows.end()) << std::hex << code;
        // Compares the characters; EXPECT_EQ on two const char pointers would compare addresses.
        EXPECT_STREQ(row->second, text) << std::hex << code;
    }
    // The other direction: a code present in the .def file but not in kExpectedTexts fails here,
    // so a new row needs an entry in both places.
    for (const auto& [code, text] : rows) {
        EXPECT_TRUE(kExpectedTexts.contains(code)) << std::hex << code << " " << text;
    }
}

// These constants are checked by number alone, without a text. They are reached through
// qel::engine and qel::ixa_client, so moving one to another namespace stops this test from
// compiling.
TEST(ProductResultCodeTable, NamesComponentCodesInTheirComponentsNamespace) {
    const struct {
        result_t name;
        std::uint32_t code;
    } cases[] = {
        {qel::engine::eObjectNotInitialized, 0x800000C2},
        {qel::engine::eNoObject, 0x800000C5},
        {qel::engine::eObjectExists, 0x800000D1},
        {qel::engine::eNoProperty, 0x8000D002},
        {qel::engine::eReadError, 0x800000CA},
        {qel::engine::eWriteError, 0x800000CB},
        {qel::engine::eProcessingException, 0x80000060},
        {qel::ixa_client::eProtocolNotSupported, 0x8024001B},
    };
    for (const auto& c : cases) {
        // The numbers are written as unsigned hexadecimal and cast to result_t, so that both sides
        // of the comparison have the same type.
        EXPECT_EQ(c.name, static_cast<result_t>(c.code)) << std::hex << c.code;
    }
}

}  // namespace
