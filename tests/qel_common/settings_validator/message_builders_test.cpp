/*
 * Checks how AddMessage and MakeMessage turn an id and arguments of different types into a
 * message. Integers become decimal text, narrow and UTF-16 strings become parameter texts, and a
 * message given as an argument stays a message. A table of cases each adds one message to an empty
 * list and compares its id, parameter texts and English rendering. Separate tests cover nesting, a
 * message made without a list, and a failed conversion that must leave the list as it was.
 */
#include "qel_common/settings_validator/message_builders.h"

#include <functional>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "tests/qel_common/settings_validator/expected_messages.h"

namespace qel::validators {
namespace {

using test::ExpectedMessage;
using test::ExpectMessages;

// One row of the table. The name becomes part of the gtest test name, so it must be unique in the
// table and hold only letters, digits and underscores. The build function is expected to add
// exactly one message.
struct BuilderCase {
    const char* name;
    std::function<void(ValidationMessages&)> build;
    ExpectedMessage expected;
};

class MessageBuilderTest : public testing::TestWithParam<BuilderCase> {};

TEST_P(MessageBuilderTest, BuildsIdParametersAndText) {
    ValidationMessages messages;
    GetParam().build(messages);
    // The expected list has one entry, so a builder that adds nothing or adds twice fails on the
    // size.
    ExpectMessages(messages, {GetParam().expected});
}

// At namespace scope, so that the lambdas in the table can use them without a capture. They also
// bring in argument types other than literals: a std::string and the library's narrow string.
const std::string kSettingName = "ScanArea";
const ozu::types::string8_t kPath8("tmp/dir");

// The last argument supplies the case name, so a run shows for example
// FixedIds/MessageBuilderTest.BuildsIdParametersAndText/NetworkPortRange.
INSTANTIATE_TEST_SUITE_P(
    FixedIds, MessageBuilderTest,
    testing::Values(
        BuilderCase{"NetworkPortRange",
                    [](auto& m) {
                        // The upper limit is the largest 64-bit unsigned value, 2^64 - 1. It must
                        // come out in full, which a conversion through a signed or a 32-bit type
                        // would not give.
                        AddMessage(m, Msg::NetworkPortNameValueOutOfRangeInt3, "Port", uint64_t{1},
                                   uint64_t{18446744073709551615u});
                    },
                    {Msg::NetworkPortNameValueOutOfRangeInt3,
                     {"Port", "1", "18446744073709551615"},
                     "The network port 'Port' value is out of range [1, 18446744073709551615]"}},
        BuilderCase{"NotInteger",
                    [](auto& m) { AddMessage(m, Msg::SettingValueIsNotValidInteger, "Port"); },
                    {Msg::SettingValueIsNotValidInteger, {"Port"}, "'Port' setting is not a valid integer"}},
        BuilderCase{"Domain",
                    [](auto& m) { AddMessage(m, Msg::InvalidDomainFormat1, std::string("a..b")); },
                    {Msg::InvalidDomainFormat1, {"a..b"}, "Invalid domain format 'a..b'"}},
        BuilderCase{
            "UnsupportedAction",
            [](auto& m) { AddMessage(m, Msg::UnsupportedAction2, "SecondAction", std::string("Skip")); },
            {Msg::UnsupportedAction2, {"SecondAction", "Skip"}, "Unsupported 'SecondAction' value: 'Skip'"}},
        BuilderCase{"DisabledOption",
                    [](auto& m) {
                        // The signed -1 and the unsigned 4294967295 have the same 32 bits, so this
                        // row fails if an argument is formatted by anything but its own type.
                        AddMessage(m, Msg::OptionTakesValuesFromToWhereIsDisabled4, "BlockTime", int32_t{-1},
                                   uint32_t{4294967295u}, int32_t{0});
                    },
                    {Msg::OptionTakesValuesFromToWhereIsDisabled4,
                     {"BlockTime", "-1", "4294967295", "0"},
                     "The 'BlockTime' option takes values from -1 to 4294967295, where 0 is disabled"}},
        BuilderCase{"InvalidValue",
                    [](auto& m) { AddMessage(m, Msg::InvalidValue1Settings2, uint32_t{32}, "period"); },
                    {Msg::InvalidValue1Settings2, {"32", "period"}, "Invalid value '32' for 'period'"}},
        BuilderCase{"OneOfTwo",
                    [](auto& m) {
                        // Texts are placed by position: the first names the setting, the other two
                        // are the values to choose from. Swapping them would change both the
                        // parameter list and the sentence.
                        AddMessage(m, Msg::SettingShouldBeValueOrValue3, "Direction", "Inbound", "Outbound");
                    },
                    {Msg::SettingShouldBeValueOrValue3,
                     {"Direction", "Inbound", "Outbound"},
                     "'Direction' setting must be set to 'Inbound' or 'Outbound'"}},
        BuilderCase{"ProxyUrl",
                    [](auto& m) { AddMessage(m, Msg::InvalidProxyUrl1, std::string("http://:1")); },
                    {Msg::InvalidProxyUrl1, {"http://:1"}, "invalid proxy server URL 'http://:1'"}},
        BuilderCase{
            "TimeLimit",
            [](auto& m) { AddMessage(m, Msg::TimeLimitShouldNotBeGreaterThan1, uint64_t{9999}); },
            {Msg::TimeLimitShouldNotBeGreaterThan1, {"9999"}, "Maximum scan time must not exceed '9999'"}},
        BuilderCase{
            "EmptyItem",
            [](auto& m) { AddMessage(m, Msg::IncorrectSettingsMustNotContainEmptyItem1, kSettingName); },
            {Msg::IncorrectSettingsMustNotContainEmptyItem1,
             {"ScanArea"},
             "Incorrect settings: 'ScanArea' must contain at least one value"}},
        BuilderCase{"AddressFamilies",
                    [](auto& m) {
                        AddMessage(m, Msg::SettingAddressFamilyMismatch2, "LocalAddress", "RemoteAddress");
                    },
                    {Msg::SettingAddressFamilyMismatch2,
                     {"LocalAddress", "RemoteAddress"},
                     "Settings mismatch for address families: 'LocalAddress' and 'RemoteAddress'"}},
        BuilderCase{"ProxyPort",
                    [](auto& m) { AddMessage(m, Msg::InvalidProxyPort1, ozu::types::string16_t(u"80x")); },
                    {Msg::InvalidProxyPort1, {"80x"}, "invalid proxy server port '80x'"}},
        BuilderCase{"MustExist",
                    [](auto& m) { AddMessage(m, Msg::IncorrectSettingsMustExists2, "Folder", kPath8); },
                    {Msg::IncorrectSettingsMustExists2,
                     {"Folder", "tmp/dir"},
                     "Incorrect settings: 'Folder' 'tmp/dir' must exist"}},
        BuilderCase{"SizeLimit",
                    [](auto& m) { AddMessage(m, Msg::SizeLimitShouldNotBeGreaterThan1, uint64_t{999999}); },
                    {Msg::SizeLimitShouldNotBeGreaterThan1,
                     {"999999"},
                     "Size limit must not exceed '999999' megabytes"}},
        BuilderCase{"AbsoluteNarrow",
                    [](auto& m) {
                        // This id takes the setting's name and the path. The AbsoluteOne row below
                        // uses the id that takes the path alone, and its English wording is
                        // different.
                        AddMessage(m, Msg::IncorrectSettingsPathShouldBeAbsolute2, "ProgramPath", kPath8);
                    },
                    {Msg::IncorrectSettingsPathShouldBeAbsolute2,
                     {"ProgramPath", "tmp/dir"},
                     "ProgramPath 'tmp/dir' must be absolute"}},
        BuilderCase{"NotEmpty",
                    [](auto& m) { AddMessage(m, Msg::IncorrectSettingsMustNotBeEmpty1, "Path"); },
                    {Msg::IncorrectSettingsMustNotBeEmpty1,
                     {"Path"},
                     "Incorrect settings: 'Path' must not be empty"}},
        BuilderCase{"RangeSignedUnsigned",
                    [](auto& m) {
                        // This row and the next three use one id with different pairs of integer
                        // types, since each argument has to be converted by its own type and the
                        // two limits need not match.
                        AddMessage(m, Msg::SettingValueIsOutOfRangeInt3, "Level", int32_t{-1}, uint32_t{10});
                    },
                    {Msg::SettingValueIsOutOfRangeInt3,
                     {"Level", "-1", "10"},
                     "'Level' setting is out of range [-1, 10]"}},
        BuilderCase{"RangeSignedSigned",
                    [](auto& m) {
                        // The smallest 32-bit value is written as a subtraction, because
                        // 2147483648 alone does not fit in an int. The text must still be
                        // -2147483648.
                        AddMessage(m, Msg::SettingValueIsOutOfRangeInt3, "Code", int32_t{-2147483647 - 1},
                                   int32_t{-1});
                    },
                    {Msg::SettingValueIsOutOfRangeInt3,
                     {"Code", "-2147483648", "-1"},
                     "'Code' setting is out of range [-2147483648, -1]"}},
        BuilderCase{"RangeUnsignedUnsigned",
                    [](auto& m) {
                        // The largest unsigned 32-bit value must not turn into -1, and the zero is
                        // printed as "0" and not left out.
                        AddMessage(m, Msg::SettingValueIsOutOfRangeInt3, "Count", uint32_t{0},
                                   uint32_t{4294967295u});
                    },
                    {Msg::SettingValueIsOutOfRangeInt3,
                     {"Count", "0", "4294967295"},
                     "'Count' setting is out of range [0, 4294967295]"}},
        BuilderCase{"RangeWide",
                    [](auto& m) {
                        // The 1 is made 64 bits wide before the shift, since shifting a 32-bit
                        // value by 40 is undefined. The result, 1099511627776, does not fit in 32
                        // bits, so a shortened value would show.
                        AddMessage(m, Msg::SettingValueIsOutOfRangeInt3, "Size", uint64_t{0},
                                   uint64_t{1} << 40);
                    },
                    {Msg::SettingValueIsOutOfRangeInt3,
                     {"Size", "0", "1099511627776"},
                     "'Size' setting is out of range [0, 1099511627776]"}},
        BuilderCase{"AbsoluteOne",
                    [](auto& m) { AddMessage(m, Msg::IncorrectSettingsPathShouldBeAbsolute1, kPath8); },
                    {Msg::IncorrectSettingsPathShouldBeAbsolute1,
                     {"tmp/dir"},
                     "Incorrect settings: Path 'tmp/dir' must be absolute"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBuilders, NestedMessageIsRenderedInPlace) {
    ValidationMessages messages;
    // The second argument is a whole message instead of a text. It is rendered with its own
    // template and its own parameter, and the result fills the second place of the outer sentence.
    AddMessage(messages, Msg::SettingCannotBeModified2, std::string("UseMDR"),
               MakeMessage(Msg::SettingShouldBeSet, "Policy"));

    ASSERT_EQ(messages.size(), 1u);
    // The ASSERT checks guard the indexing and the pointer that the lines below use.
    ASSERT_EQ(messages[0].params.size(), 2u);
    // A nested parameter has its message set and no text. ParamTexts would show it only as "<no
    // text>", so this test looks at the parameter itself.
    EXPECT_FALSE(messages[0].params[1].text);
    ASSERT_TRUE(messages[0].params[1].message);
    EXPECT_EQ(messages[0].params[1].message->id, Msg::SettingShouldBeSet);
    EXPECT_EQ(tr(messages[0]), "'UseMDR' setting cannot be modified: 'Policy' setting must be set");
}

TEST(MessageBuilders, CallerChosenIdTakesTextsAndUtf16) {
    // MakeMessage returns the message without a list, and the UTF-16 path is expected as an
    // ordinary narrow text, just like the literal.
    const TrMessage message =
        MakeMessage(Msg::PathDoesNotExist2, "Folder", ozu::types::string16_t(u"/var/x"));
    EXPECT_EQ(test::ParamTexts(message), (std::vector<std::string>{"Folder", "/var/x"}));
    EXPECT_EQ(tr(message), "Folder '/var/x' does not exist");
}

TEST(MessageBuilders, UnconvertibleUtf16LeavesTheListUnchanged) {
    ValidationMessages messages;
    // Puts one message in the list first, so that the check at the end can tell an unchanged list
    // from an emptied one.
    AddMessage(messages, Msg::SettingShouldBeSet, "Before");
    // 0xD800 is the first half of a surrogate pair and must be followed by the second half. Here
    // '0' follows, so the text is not valid UTF-16. The final zero ends the string, which is built
    // from a bare pointer.
    const char16_t loneSurrogate[] = {u'8', 0xD800, u'0', 0};

    EXPECT_THROW(AddMessage(messages, Msg::InvalidProxyPort1, ozu::types::string16_t(loneSurrogate)),
                 std::bad_cast);
    // After the exception the list still holds exactly the first message. A builder that appended
    // the new message before converting its arguments would leave a second, incomplete entry here.
    ExpectMessages(messages, {{Msg::SettingShouldBeSet, {"Before"}, "'Before' setting must be set"}});
}

}  // namespace
}  // namespace qel::validators
