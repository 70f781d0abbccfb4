/*
 * Formats messages by id and compares the results with the full expected English text. A single
 * table covers the argument types, missing and surplus arguments, and an unknown id.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "localization/tr_format.h"

namespace qel {
namespace {

TEST(TrFormat, PutsArgumentsIntoPlaceholders) {
    // A null string needs a variable of pointer type, because a bare nullptr would pass a
    // different type; it is formatted as empty text.
    const char* none = nullptr;
    // Arguments are matched to placeholders by number, not by place in the text: "--limit" is
    // passed first but appears after 'abc'. Surplus arguments are ignored, while a missing one
    // replaces the whole text with kBadFormatText. The number 255 comes out as 0xff in one
    // message, and 75 stays decimal in another.
    const struct {
        std::string formatted;
        std::string expected;
    } cases[] = {
        {TrFormat(Msg::ApplicationError2, 0, "scan", 255), "Application error 'scan' code 0xff"},
        {TrFormat(Msg::AppInfoBackupFillPercentage1, 0, 75), "75% of Storage is filled"},
        {TrFormat(Msg::InvalidValue2ForNumericOption13, 0, std::string("--limit"), "abc", 100u),
         "Invalid value 'abc' for '--limit' option. Value must be positive and less than '100'"},
        {TrFormat(Msg::UnknownError1, 0, -2147417856), "Unknown Error(-2147417856)"},
        {TrFormat(Msg::UnknownError1, 0, std::uint64_t{18446744073709551615u}),
         "Unknown Error(18446744073709551615)"},
        {TrFormat(Msg::UnknownError1, 0, none), "Unknown Error()"},
        {TrFormat(Msg::UnknownError1, 0, ozu::types::string8_t("narrow")), "Unknown Error(narrow)"},
        {TrFormat(Msg::UnknownError1, 0, ozu::types::string16_t(u"wide")), "Unknown Error(wide)"},
        {TrFormat(Msg::RequestTimeout, 0), "response timeout"},
        {TrFormat(Msg::RequestTimeout, 0, "surplus"), "response timeout"},
        {TrFormat(Msg::UnknownError1, 0, "a", "surplus"), "Unknown Error(a)"},
        {TrFormat(Msg::UnknownError1, 0), kBadFormatText},
        {TrFormat(Msg::NeedRestartTaskToApplyAppSetting2, 0, "one"), kBadFormatText},
        {TrFormat(static_cast<Msg>(4), 0, "x"), kUnknownMessageText},
        {TrFormat(Msg::RequestTimeout, 7), "response timeout"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.formatted, c.expected);
}

// The name in remote_actions must give the same text as the one in qel.
TEST(TrFormat, IsReachableUnderTheCommandsNamespace) {
    EXPECT_EQ(remote_actions::TrFormat(Msg::UnknownError1, 0, "x"), "Unknown Error(x)");
}

}  // namespace
}  // namespace qel
