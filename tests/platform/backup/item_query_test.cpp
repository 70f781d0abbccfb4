/*
 * Checks that a filter over backup items selects the right ones, and that the text record of a
 * stored object survives being written and read. The filter tests turn short rows of clauses into
 * a qel::QueryFilter, build an ItemQuery from it with Make and then ask Takes about one sample
 * item. The record test puts the same sample into a StoredObject and sends it through RecordText
 * and ParseRecord. Expected answers rest on the sample's exact numbers, so a change to Item()
 * means going through the tables again.
 */
#include "platform/backup/item_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "ozu/variant/variant.h"
#include "platform/backup/stored_object.h"

namespace platform::backup {
namespace {

using ozu::types::string16_t;
using ozu::types::variant_t;

using ozu::types::VariantType;

variant_t Text(const char16_t* text) {
    return variant_t::Make<VariantType::String16>(string16_t(text));
}

// Code is given by the caller while T is deduced from the argument, so callers spell out the
// width, as in std::uint64_t{42}, to make the C++ type agree with the variant code.
template <std::uint32_t Code, class T>
variant_t Value(T value) {
    return variant_t::Make<Code>(value);
}

qel::BackupItem Item() {
    qel::BackupItem item;
    item.objectId = 42;
    item.fileName = u"/home/ann/Setup.EXE";
    item.dangerLevel = qel::types::DangerLevel::High;
    item.detectType = qel::types::DetectType::Trojware;
    item.detectName = "Trojan.Win32.Agent";
    item.compoundObject = true;
    // One less than the bound in the AddTime "<" case and equal to the one in the ">=" case, so
    // both comparisons are tried right at their edge.
    item.addTime = 133000000000000000;
    item.fileSize = 4096;
    return item;
}

// One condition of a filter in the order a table row gives it. The defaults let a lone condition
// leave out the joining operator and the nesting level.
struct Clause {
    const char16_t* column;
    const char16_t* op;
    variant_t value;
    const char16_t* logicOp = u"";
    std::uint64_t level = 0;
};

qel::QueryFilter Filter(const std::vector<Clause>& clauses) {
    qel::QueryFilter filter;
    for (const Clause& clause : clauses) {
        qel::QueryRecord record;
        record.column = clause.column;
        record.op = clause.op;
        record.value = clause.value;
        record.logicOp = clause.logicOp;
        record.level = clause.level;
        // Order matters: logicOp joins a record to what stands before it, so the first one leaves
        // it empty.
        filter.conditions.push_back(record);
    }
    return filter;
}

TEST(ItemQueryTest, TakesAnItemByEachFieldAndOperator) {
    struct Case {
        std::vector<Clause> clauses;
        bool takes;
    };
    // An empty filter takes the item. Column and operator names ignore case, and so does "like",
    // which must match the whole text; "contains" heeds the case of its text. Numbers compare
    // across variant types, can be given as text, and are searched by their digits: 4096 contains
    // "09". In the last row the level 1 pair is worked out first, 4096 == 4096 AND Virware, which
    // is false, and false OR false refuses the item.
    const Case cases[] = {
        {{}, true},
        {{{u"ObjectId", u"==", Value<VariantType::UInt64>(std::uint64_t{42})}}, true},
        {{{u"objectid", u"==", Text(u"42")}}, true},
        {{{u"ObjectId", u"!=", Value<VariantType::Int32>(std::int32_t{42})}}, false},
        {{{u"FileSize", u">=", Value<VariantType::UInt32>(std::uint32_t{4096})}}, true},
        {{{u"FileSize", u">", Value<VariantType::UInt32>(std::uint32_t{4096})}}, false},
        {{{u"AddTime", u"<", Value<VariantType::Int64>(std::int64_t{133000000000000001})}}, true},
        {{{u"DangerLevel", u"==", Text(u"High")}}, true},
        {{{u"DangerLevel", u"<=", Value<VariantType::UInt32>(std::uint32_t{0})}}, false},
        {{{u"DetectType", u"==", Text(u"Trojware")}}, true},
        {{{u"CompoundObject", u"==", Value<VariantType::Bool>(true)}}, true},
        {{{u"FileName", u"like", Text(u"%setup.exe")}}, true},
        {{{u"FileName", u"like", Text(u"/home/_nn/%")}}, true},
        {{{u"FileName", u"like", Text(u"/home/ann")}}, false},
        {{{u"DetectName", u"contains", Text(u"Win32")}}, true},
        {{{u"DetectName", u"CONTAINS", Text(u"win32")}}, false},
        {{{u"DetectName", u"<", Text(u"Trojan.Z")}}, true},
        {{{u"FileSize", u"contains", Text(u"09")}}, true},
        // The values of a parsed filter text: narrow texts, times, enumeration numbers.
        {{{u"DetectName", u"like", Value<VariantType::String8>(ozu::types::string8_t("%agent"))}}, true},
        {{{u"AddTime", u">=", Value<VariantType::DateTime>(ozu::datetime_t{133000000000000000})}}, true},
        {{{u"DetectType", u"==", Value<VariantType::UInt32>(std::uint32_t{2})}}, true},
        // AND binds within its level, a deeper level is one operand.
        {{{u"ObjectId", u"==", Value<VariantType::UInt64>(std::uint64_t{1})},
          {u"FileSize", u"==", Value<VariantType::UInt64>(std::uint64_t{4096}), u"OR"}},
         true},
        {{{u"ObjectId", u"==", Value<VariantType::UInt64>(std::uint64_t{1})},
          {u"FileSize", u"==", Value<VariantType::UInt64>(std::uint64_t{4096}), u"AND"},
          {u"DangerLevel", u"==", Text(u"High"), u"OR"}},
         true},
        {{{u"ObjectId", u"==", Value<VariantType::UInt64>(std::uint64_t{42})},
          {u"FileSize", u"==", Value<VariantType::UInt64>(std::uint64_t{1}), u"AND", 1},
          {u"DetectType", u"==", Text(u"Trojware"), u"OR", 1}},
         true},
        {{{u"ObjectId", u"==", Value<VariantType::UInt64>(std::uint64_t{1})},
          {u"FileSize", u"==", Value<VariantType::UInt64>(std::uint64_t{4096}), u"OR", 1},
          {u"DetectType", u"==", Text(u"Virware"), u"AND", 1}},
         false},
    };
    const qel::BackupItem item = Item();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ItemQuery query;
        // A filter that fails to build ends the test here, since Takes would then be asked of a
        // query that was never made. The null tracer shows that tracing is optional.
        ASSERT_EQ(ItemQuery::Make(nullptr, Filter(cases[i].clauses), query), ozu::sOk) << i;
        EXPECT_EQ(query.Takes(item), cases[i].takes) << i;
    }
}

TEST(ItemQueryTest, RefusesWhatItCannotRead) {
    // In turn: an unknown column, an unknown operator, a single "=", text that is no number, an
    // unknown enumeration name, an unknown joining operator and a level of 9. Each must fail in
    // Make, before an item is looked at.
    const std::vector<Clause> refused[] = {
        {{u"EventType", u"==", Value<VariantType::UInt32>(std::uint32_t{1})}},
        {{u"FileSize", u"GLOB", Text(u"4*")}},
        {{u"FileSize", u"=", Value<VariantType::UInt32>(std::uint32_t{1})}},
        {{u"FileSize", u"==", Text(u"big")}},
        {{u"DangerLevel", u"==", Text(u"Severe")}},
        {{u"FileSize", u"==", Value<VariantType::UInt32>(std::uint32_t{1})},
         {u"FileSize", u"==", Value<VariantType::UInt32>(std::uint32_t{2}), u"XOR"}},
        {{u"FileSize", u"==", Value<VariantType::UInt32>(std::uint32_t{1}), u"", 9}},
    };
    for (const auto& clauses : refused) {
        ozu::RecordingTracer tracer;
        ItemQuery query;
        EXPECT_EQ(ItemQuery::Make(&tracer, Filter(clauses), query), ozu::eInvalidArgument);
    }
}

TEST(StoredObjectTest, ARecordReadsBackAsItWasWrittenAndACutOneDoesNot) {
    StoredObject object;
    object.item = Item();
    // A newline, "=" and "%" could be mistaken for the record's own syntax, and the byte 0xFF is
    // not valid UTF-8, so the path has to come back byte for byte.
    object.path = "/home/ann/odd\nname=%\xff";
    object.item.fileName = u"/home/ann/odd\nname=%\u00ff";
    object.ownerUid = 1000;
    object.ownerGid = 100;
    // The leading 4 is the set-user-ID bit, which would be lost if just the nine permission bits
    // were kept.
    object.mode = 04755;
    const std::string text = RecordText(object);
    const auto read = ParseRecord(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, object.path);
    EXPECT_EQ(read->item.fileName, object.item.fileName);
    EXPECT_EQ(read->item.objectId, 42u);
    EXPECT_EQ(read->item.detectType, qel::types::DetectType::Trojware);
    EXPECT_TRUE(read->item.compoundObject);
    EXPECT_EQ(read->item.fileSize, 4096u);
    EXPECT_EQ(read->mode, 04755u);
    EXPECT_EQ(read->ownerUid, 1000u);
    // Losing even the last character must be noticed, and so must a well-formed line added after
    // the end.
    EXPECT_FALSE(ParseRecord(text.substr(0, text.size() - 1)));
    EXPECT_FALSE(ParseRecord(text + "Extra=1\n"));
}

}  // namespace
}  // namespace platform::backup
