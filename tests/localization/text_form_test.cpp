/*
 * Checks the text form of messages in both directions. One table holds messages that survive
 * Serialize and Deserialize unchanged, a second holds messages whose text reads back as a
 * different message, and a last one holds texts that Deserialize must refuse. Read-back messages
 * are compared member by member, because comparing texts would hide some differences: a parameter
 * with neither alternative and one with empty text are both written as a bare #@#.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "localization/translator.h"
#include "tests/localization/test_messages.h"

namespace qel {
namespace {

using test::Message;
using test::Neither;
using test::Nested;
using test::Text;

// Messages compare through their text form, after checking that every parameter holds exactly one
// of its two alternatives.
void ExpectSameShape(const TrMessage& actual, const TrMessage& expected) {
    ASSERT_EQ(actual.id, expected.id);
    // The loop indexes both lists with one counter, so unequal sizes must end the comparison here.
    // A failed ASSERT leaves only this call; an outer call in the recursion goes on.
    ASSERT_EQ(actual.params.size(), expected.params.size());
    for (std::size_t i = 0; i < actual.params.size(); ++i) {
        const auto& a = actual.params.begin()[i];
        const auto& e = expected.params.begin()[i];
        // Both sides must hold the same alternatives before the code below reads through e, which
        // it does after testing only a.
        ASSERT_EQ(a.text.has_value(), e.text.has_value()) << i;
        ASSERT_EQ(a.message.has_value(), e.message.has_value()) << i;
        if (a.text) {
            EXPECT_EQ(std::string(a.text->data(), a.text->size()),
                      std::string(e.text->data(), e.text->size()));
        }
        if (a.message)
            ExpectSameShape(*a.message, *e.message);
    }
}

struct FormCase {
    const char* name;
    TrMessage message;
    std::string text;
};

class TextForm : public testing::TestWithParam<FormCase> {};

TEST_P(TextForm, IsWritten) {
    EXPECT_EQ(Serialize(GetParam().message), GetParam().text);
}

TEST_P(TextForm, ReadsBackAsTheSameMessage) {
    TrMessage read;
    ASSERT_TRUE(Deserialize(GetParam().text, read));
    ExpectSameShape(read, GetParam().message);
}

// Parameters are introduced by #@# and a message is enclosed in #<# and #>#. NestedWithParameters
// splits into #<# 1 #@#, then the inner #<# 2 #@# a #@# #>#, then the outer #>#. The text in
// LargestId has the mark characters but no complete three-character mark, so it reads back whole.
INSTANTIATE_TEST_SUITE_P(
    Messages, TextForm,
    testing::Values(
        FormCase{"NoParameters", Message(5), "#<#5#>#"},
        FormCase{"EmptyText", Message(5, Text("")), "#<#5#@##>#"},
        FormCase{"EmptyAndText", Message(5, Text(""), Text("x")), "#<#5#@##@#x#>#"},
        FormCase{"Nested", Message(249, Text("abc"), Nested(Message(26))), "#<#249#@#abc#@##<#26#>##>#"},
        FormCase{"NestedWithParameters", Message(1, Nested(Message(2, Text("a"), Text("")))),
                 "#<#1#@##<#2#@#a#@##>##>#"},
        FormCase{"LargestId", Message(0xFFFFFFFF, Text("# < @ >")), "#<#4294967295#@## < @ >#>#"}),
    test::CaseName());

struct ChangedCase {
    const char* name;
    TrMessage written;
    std::string text;
    TrMessage readBack;
};

class TextFormChanges : public testing::TestWithParam<ChangedCase> {};

TEST_P(TextFormChanges, ReadBackDiffers) {
    EXPECT_EQ(Serialize(GetParam().written), GetParam().text);
    TrMessage read;
    ASSERT_TRUE(Deserialize(GetParam().text, read));
    ExpectSameShape(read, GetParam().readBack);
}

// Text is written without escaping and ends at its first zero byte: the five bytes of ab\0cd leave
// as ab, and a#@#b comes back as two parameters, a and b.
INSTANTIATE_TEST_SUITE_P(Messages, TextFormChanges,
                         testing::Values(ChangedCase{"NeitherBecomesEmptyText", Message(7, Neither()),
                                                     "#<#7#@##>#", Message(7, Text(""))},
                                         ChangedCase{"TextCutAtZero",
                                                     Message(7, Text(std::string("ab\0cd", 5))),
                                                     "#<#7#@#ab#>#", Message(7, Text("ab"))},
                                         ChangedCase{"TextHoldingSeparator", Message(7, Text("a#@#b")),
                                                     "#<#7#@#a#@#b#>#", Message(7, Text("a"), Text("b"))}),
                         test::CaseName());

TEST(TextForm, ReadsIdWithLeadingZeros) {
    TrMessage read;
    ASSERT_TRUE(Deserialize("#<#005#>#", read));
    EXPECT_EQ(read.id, static_cast<Msg>(5));
}

// An id too large for 32 bits is accepted and narrowed, not refused.
TEST(TextForm, KeepsLowBitsOfLargeId) {
    TrMessage read;
    ASSERT_TRUE(Deserialize("#<#4294967301#>#", read));  // 2^32 + 5
    EXPECT_EQ(read.id, static_cast<Msg>(5));
}

// This number is 2^64, one more than 64 bits can hold. It raises an exception instead of returning
// false, so a caller has two kinds of failure to handle.
TEST(TextForm, IdBeyondSixtyFourBitsThrows) {
    TrMessage read;
    EXPECT_THROW(Deserialize("#<#18446744073709551616#>#", read), std::out_of_range);
}

class MalformedTextForm : public testing::TestWithParam<std::string> {};

TEST_P(MalformedTextForm, IsRefused) {
    TrMessage read;
    EXPECT_FALSE(Deserialize(GetParam(), read));
}

// The text must be exactly one message: a leading blank, a trailing x, a second message or a
// surplus #># is refused. The id needs at least one digit and nothing but digits. In
// "#<#5#@##<#6#>#" the only #># closes the inner message, which leaves the outer one open.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedTextForm,
                         testing::Values("", "#<#5", "#<#5#@#", "#<#5#@#x", "#<#5a#>#", "#<#-5#>#", "#<##>#",
                                         " #<#5#>#", "#<#5#>#x", "#<#5#>##<#6#>#", "5#>#", "#>#",
                                         "#<#5#@##<#6#>#", "#<#5#@##<#x#>##>#", "#<#5#>##>#"));

}  // namespace
}  // namespace qel
