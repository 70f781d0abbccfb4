/*
 * Renders messages, made of an id and parameters, through tr and compares the result with a
 * finished text or with the marker for the kind of failure. Single messages come first, then
 * lists, which join the rendered messages with line feeds. The expected texts are the built-in
 * English ones, so no resource file may have replaced them in this process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "localization/translator.h"
#include "tests/localization/test_messages.h"

namespace qel {
namespace {

using test::Message;
using test::Neither;
using test::Nested;
using test::Text;

struct RenderCase {
    const char* name;
    TrMessage message;
    std::string rendered;
};

class Rendering : public testing::TestWithParam<RenderCase> {};

// Failures come back as text, never as a separate status. Surplus parameters outrank an unknown
// id: id 4 alone gives the unknown-message text, but with a parameter it gives kBadParameterText.
TEST_P(Rendering, GivesTextOrMarker) {
    EXPECT_EQ(tr(GetParam().message), GetParam().rendered);
}

// Placeholders pick parameters by number, so id 178 can print its second one first. The hex
// placeholder of id 14 takes the text "ff" as it stands. A nested message that fails puts its
// marker inside the outer text, which is still rendered.
INSTANTIATE_TEST_SUITE_P(
    Messages, Rendering,
    testing::Values(
        RenderCase{"NoPlaceholders", Message(3), "response timeout"},
        RenderCase{"PercentSign", Message(62, Text("75")), "75% of Storage is filled"},
        RenderCase{"TwoParameters", Message(325, Text("A"), Text("B")),
                   "'A' configuration option has been changed. Restart the 'B' task to apply new settings."},
        RenderCase{"TooFewParameters", Message(325, Text("A")), kBadFormatText},
        RenderCase{"TooManyParameters", Message(325, Text("A"), Text("B"), Text("C")), kBadParameterText},
        RenderCase{"ParameterOfNoPlaceholder", Message(3, Text("x")), kBadParameterText},
        RenderCase{"OutOfOrder", Message(178, Text("--limit"), Text("abc"), Text("100")),
                   "Invalid value 'abc' for '--limit' option. Value must be positive and less than '100'"},
        RenderCase{"FourParameters", Message(246, Text("a"), Text("1"), Text("9"), Text("0")),
                   "The 'a' option takes values from 1 to 9, where 0 is disabled"},
        RenderCase{"HexPlaceholderOfText", Message(14, Text("scan"), Text("ff")),
                   "Application error 'scan' code 0xff"},
        RenderCase{"EmptyText", Message(581), ""}, RenderCase{"UnknownId", Message(4), kUnknownMessageText},
        RenderCase{"UnknownIdWithParameter", Message(4, Text("x")), kBadParameterText},
        RenderCase{"ParameterWithNeither", Message(26, Neither()), kBadParameterText},
        RenderCase{"Nested", Message(249, Text("abc"), Nested(Message(26, Text("k")))),
                   "Invalid value 'abc' for 'Unsupported setting 'k''"},
        RenderCase{"NestedUnknownId", Message(26, Nested(Message(4))),
                   std::string("Unsupported setting '") + kUnknownMessageText + "'"},
        RenderCase{"NestedFailure", Message(26, Nested(Message(26))),
                   std::string("Unsupported setting '") + kBadFormatText + "'"},
        RenderCase{"TextWithZero", Message(42, Text(std::string("a\0b", 3))), std::string("a\0b", 3)}),
    test::CaseName());

// The parameter holds both a text and a nested message; if the nested one won, the result would be
// "response timeout".
TEST(Rendering, TextWinsOverMessage) {
    TrMessage message = Message(42, Text("text"));
    message.params.begin()->message.emplace(Message(3));
    EXPECT_EQ(tr(message), "text");
}

struct ListCase {
    const char* name;
    std::vector<TrMessage> messages;
    std::string rendered;
};

class ListRendering : public testing::TestWithParam<ListCase> {};

// A line feed goes in only once there is output before it. For "", "a", "" the first message adds
// nothing, "a" follows without a separator, and the last adds only its line feed, giving "a\n".
TEST_P(ListRendering, SeparatesByLineFeeds) {
    ozu::types::vector_t<TrMessage> list;
    for (const TrMessage& message : GetParam().messages)
        list.push_back(message);
    EXPECT_EQ(tr(list), GetParam().rendered);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListRendering,
    testing::Values(
        ListCase{"Empty", {}, ""}, ListCase{"Two", {Message(42, Text("a")), Message(42, Text("b"))}, "a\nb"},
        ListCase{"EmptyAround", {Message(581), Message(42, Text("a")), Message(581)}, "a\n"},
        ListCase{"EmptyBetween", {Message(42, Text("a")), Message(581), Message(42, Text("b"))}, "a\n\nb"},
        ListCase{
            "FailureInside", {Message(3), Message(26)}, std::string("response timeout\n") + kBadFormatText}),
    test::CaseName());

}  // namespace
}  // namespace qel
