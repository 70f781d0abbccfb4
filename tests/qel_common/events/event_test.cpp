/*
 * Checks the life of an event record: its state after construction, adding typed fields, reading
 * them back by name, and copying or moving the whole. Fields are kept in the order in which they
 * were added, and a name may occur more than once. The C++ type of the argument decides which
 * variant code is stored, and reading needs a matching type. Failed reads are checked for both
 * their code and the untouched output argument.
 */
#include "qel_common/events/event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace qel {
namespace {

using ozu::types::string16_t;
using ozu::types::string8_t;
using ozu::types::VariantType;
using types::AdditionalName;

// The date is set during construction, so the clock is read before and after it and the date has
// to lie between the two. The limits are inclusive because all three readings can fall into the
// same second.
TEST(EventTest, NewEventIsUnnumberedUndatedFieldsEmptyAndDatedNow) {
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    const Event event(types::EventName::TaskStateChanged, types::DangerLevel::Informational,
                      types::Initiator::Product);
    const auto after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_EQ(event.id, 0);
    EXPECT_EQ(event.type, types::EventName::TaskStateChanged);
    EXPECT_EQ(event.dangerLevel, types::DangerLevel::Informational);
    EXPECT_EQ(event.initiator, types::Initiator::Product);
    EXPECT_FALSE(event.user.has_value());
    EXPECT_TRUE(event.additionalFields.empty());
    EXPECT_TRUE(event.runtimeFields.empty());
    EXPECT_GE(event.date, before);
    EXPECT_LE(event.date, after);
}

// std::string and string8_t both end up as String8, so a reader cannot tell which of them was
// passed. Repeating FileName appends another field and does not replace the earlier one.
TEST(EventTest, AddDataStoresEachValueKindUnderItsVariantCode) {
    Event event;
    ASSERT_EQ(event.AddData(AdditionalName::FileName, std::string("std")), ozu::sOk);
    ASSERT_EQ(event.AddData(AdditionalName::FileName, string8_t("framework")), ozu::sOk);
    ASSERT_EQ(event.AddData(AdditionalName::TaskName, string16_t(u"wide")), ozu::sOk);
    ASSERT_EQ(event.AddData(AdditionalName::TaskId, std::uint32_t{7}), ozu::sOk);
    // The value 2 to the power of 40 does not fit into 32 bits, so storing it in a narrower type
    // would show in the last expectation.
    ASSERT_EQ(event.AddData(AdditionalName::RuntimeTaskId, std::uint64_t{1} << 40), ozu::sOk);
    // An empty text is still a value: it adds a field of type String8 with no characters, which is
    // different from a field whose variant is empty.
    ASSERT_EQ(event.AddData(AdditionalName::FileName, std::string()), ozu::sOk);

    const struct {
        AdditionalName::Type name;
        std::uint32_t code;
    } expected[] = {
        {AdditionalName::FileName, VariantType::String8},
        {AdditionalName::FileName, VariantType::String8},
        {AdditionalName::TaskName, VariantType::String16},
        {AdditionalName::TaskId, VariantType::UInt32},
        {AdditionalName::RuntimeTaskId, VariantType::UInt64},
        {AdditionalName::FileName, VariantType::String8},
    };
    // This has to stop the test on a mismatch, because the loop and the lines after it index the
    // fields without a check of their own.
    ASSERT_EQ(event.additionalFields.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(event.additionalFields[i].name, expected[i].name);
        EXPECT_EQ(event.additionalFields[i].data.Type(), expected[i].code);
    }
    // The characters are read with an explicit length of 9, the length of the word, so a
    // terminating zero is not relied on.
    EXPECT_EQ(std::string(event.additionalFields[1].data.Get<VariantType::String8>().data(), 9), "framework");
    EXPECT_TRUE(event.additionalFields[5].data.Get<VariantType::String8>().empty());
    EXPECT_EQ(event.additionalFields[4].data.Get<VariantType::UInt64>(), std::uint64_t{1} << 40);
}

// The list holds four fields before it has to grow, and the fifth doubles the capacity to eight.
// The existing fields are relocated by that step, so each text has its own letter, from a to d, to
// expose a value that was lost or swapped.
TEST(EventTest, GrowingPastFourFieldsKeepsEarlierValues) {
    Event event;
    for (std::uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(event.AddData(AdditionalName::TaskId, std::string(40, static_cast<char>('a' + i))),
                  ozu::sOk);
    }
    EXPECT_EQ(event.additionalFields.capacity(), 4u);
    ASSERT_EQ(event.AddData(AdditionalName::TaskId, std::uint32_t{5}), ozu::sOk);
    EXPECT_EQ(event.additionalFields.capacity(), 8u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::string text;
        const auto& stored = event.additionalFields[i].data.Get<VariantType::String8>();
        text.assign(stored.data(), stored.size());
        EXPECT_EQ(text, std::string(40, static_cast<char>('a' + i)));
    }
}

// A second field of the same name can be reached only through additionalFields; this call stops at
// the first.
TEST(EventTest, GetAdditionalDataTakesTheFirstFieldOfTheName) {
    Event event;
    event.AddData(AdditionalName::FileName, std::string("first"));
    event.AddData(AdditionalName::FileName, std::string("second"));
    std::string text;
    ASSERT_EQ(event.GetAdditionalData(AdditionalName::FileName, text), ozu::sOk);
    EXPECT_EQ(text, "first");
}

// A missing name and a field with an empty value both give eNotFound, so the code alone does not
// tell them apart. A value of another type gives eBadCast: the number 3 is not turned into text. A
// caller may therefore preset a default and keep it on failure.
TEST(EventTest, GetAdditionalDataFailuresLeaveTheValueUntouched) {
    Event event;
    event.AddData(AdditionalName::TaskId, std::uint32_t{3});
    // The field is pushed directly because a variant without a value is needed here, and the
    // AddData calls in these tests store a value each time.
    event.additionalFields.push_back(AdditionalField{AdditionalName::TaskName, {}});  // an empty value

    std::uint32_t number = 99;
    std::string text = "untouched";
    EXPECT_EQ(event.GetAdditionalData(AdditionalName::FileName, number), ozu::eNotFound);
    EXPECT_EQ(event.GetAdditionalData(AdditionalName::TaskName, text), ozu::eNotFound);
    EXPECT_EQ(event.GetAdditionalData(AdditionalName::TaskId, text), ozu::eBadCast);
    EXPECT_EQ(number, 99u);
    EXPECT_EQ(text, "untouched");
    // The same field reads well with the matching type, which shows that the earlier failure came
    // from the requested type and not from the stored value.
    ASSERT_EQ(event.GetAdditionalData(AdditionalName::TaskId, number), ozu::sOk);
    EXPECT_EQ(number, 3u);
}

TEST(EventTest, CopyIsDeepAndMoveTakesTheFieldsOver) {
    // The source lives on the heap so that it can be destroyed before the copy is read. A copy
    // that shared its texts would then point to released memory.
    auto source = std::make_unique<Event>();
    source->user = UserInfo{1000, string16_t(u"a user name longer than the inline buffer")};
    source->AddData(AdditionalName::TaskName, string16_t(u"a task name longer than the inline buffer"));
    source->runtimeFields.push_back(RuntimeField{7, ozu::types::variant_t::Make<VariantType::UInt32>(1u)});

    const Event copy(*source);
    source.reset();
    ASSERT_TRUE(copy.user.has_value());
    EXPECT_EQ(copy.user->uid, 1000u);
    EXPECT_EQ(copy.user->name, string16_t(u"a user name longer than the inline buffer"));
    string16_t name;
    ASSERT_EQ(copy.GetAdditionalData(AdditionalName::TaskName, name), ozu::sOk);
    EXPECT_EQ(name, string16_t(u"a task name longer than the inline buffer"));
    ASSERT_EQ(copy.runtimeFields.size(), 1u);

    // A const event cannot be moved from, so a second, non-const copy supplies the source of the
    // move.
    Event from(copy);
    const Event moved(std::move(from));
    EXPECT_EQ(moved.additionalFields.size(), 1u);
    EXPECT_EQ(moved.runtimeFields.size(), 1u);
    // The source must really be empty afterwards. Reading it after the move is deliberate, because
    // a move that fell back to copying would leave one field in each list.
    EXPECT_TRUE(from.additionalFields.empty());
    EXPECT_TRUE(from.runtimeFields.empty());
}

}  // namespace
}  // namespace qel
