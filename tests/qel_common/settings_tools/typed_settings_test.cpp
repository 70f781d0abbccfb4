/*
 * Checks the typed functions that turn a record into a change list and back, and the cast that
 * takes a record out of its holder. Each test that needs services makes its own set, so traces and
 * registrations do not carry over from one test to another. Applying a list starts from the
 * defaults of the record type and not from the values passed in, and several tests here rest on
 * that rule.
 */
#include <gtest/gtest.h>

#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/path_lists.h"
#include "qel_common/settings/scan_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel::tools {
namespace {

using qel::settings::SettingsChangeList;

SettingsChangeList OneChange(const char* name, const char* value) {
    SettingsChangeList list;
    list.changes.push_back({ozu::types::string8_t(name), ozu::types::string8_t(value)});
    return list;
}

TEST(TypedSettingsTest, SettingsFromChangeListStartsFromTheDefaults) {
    qel::testing::SettingsServices services;
    qel::settings::PathListsRecord record;
    // These values all differ from the defaults, so the checks after the call can tell a reset
    // record from an untouched one. An empty change list is enough to cause the reset.
    record.flag3 = false;
    record.number1 = 0;
    record.list1 = {ozu::types::string8_t("/old")};
    ASSERT_EQ(SettingsFromChangeList(services.Locator(), SettingsChangeList(), record), ozu::sOk);
    EXPECT_TRUE(record.flag3);
    EXPECT_EQ(record.number1, 3u);
    EXPECT_TRUE(record.list1.empty());

    // The item number needs no padding: "item_0" creates the first element of the list.
    ASSERT_EQ(SettingsFromChangeList(services.Locator(), OneChange("List2.item_0", "/new"), record),
              ozu::sOk);
    ASSERT_EQ(record.list2.size(), 1u);
    EXPECT_EQ(record.list2[0], "/new");
}

TEST(TypedSettingsTest, SettingsFromChangeListLeavesTheRecordOnFailure) {
    qel::testing::SettingsServices services;
    // The three changes fail in different ways: a name the record lacks, text for a number, and
    // text that is no truth value.
    for (const auto& [name, value] :
         {std::pair{"Missing", "1"}, std::pair{"Number1", "lots"}, std::pair{"Flag1", "maybe"}}) {
        qel::settings::FlaggedListRecord record;
        record.number1 = 42;
        EXPECT_EQ(SettingsFromChangeList(services.Locator(), OneChange(name, value), record), ozu::eFail)
            << name;
        // The default would show here if the record had been reset before the failure, so 42 means
        // it was not written at all.
        EXPECT_EQ(record.number1, 42u);
    }
    const auto lines = services.Tracer().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, ozu::eTraceError);
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this prefix.
    EXPECT_EQ(lines.back().text.rfind("SettingsFromChangeList: ", 0), 0u) << lines.back().text;
}

TEST(TypedSettingsTest, ChangeListFromSettingsAppliesBackToTheSameRecord) {
    qel::testing::SettingsServices services;
    qel::settings::ODSSettings ods;
    ods.scope.areas.push_back(qel::settings::ScanArea());
    ods.scope.areas[0].path = "/srv";
    ods.scanPriority = qel::types::ScanPriority::High;
    SettingsChangeList list;
    // Set before the call to show that the call leaves this flag as it was, although it does set
    // replace.
    list.explicitAccept = true;
    ASSERT_EQ(ChangeListFromSettings(services.Locator(), ods, list), ozu::sOk);
    EXPECT_TRUE(list.replace);
    EXPECT_TRUE(list.explicitAccept) << "the acceptance flag is the caller's";

    // A separate default record receives the list, so the area and the priority checked below can
    // only have come from the changes.
    qel::settings::ODSSettings back;
    ASSERT_EQ(SettingsFromChangeList(services.Locator(), list, back), ozu::sOk);
    ASSERT_EQ(back.scope.areas.size(), 1u);
    EXPECT_EQ(back.scope.areas[0].path, "/srv");
    EXPECT_EQ(back.scanPriority, qel::types::ScanPriority::High);
}

TEST(TypedSettingsTest, CastRefusesAnotherTypeAndAnEmptyHolder) {
    qel::testing::SettingsServices services;
    const ozu::any_struct_t ods = MakeAnyStruct(services.Locator(), qel::settings::ODSSettings());
    EXPECT_NE(ozu::anydescrptr_cast<qel::settings::ODSSettings>(ods), nullptr);
    // The null pointer stands for the empty holder, built inside the loop. The cast gives both
    // list elements one type, without which the loop would not compile.
    for (const ozu::any_struct_t* holder : {&ods, static_cast<const ozu::any_struct_t*>(nullptr)}) {
        const ozu::any_struct_t empty;
        const ozu::any_struct_t& tested = holder != nullptr ? *holder : empty;
        try {
            // A mismatch throws and does not return null, so callers need a handler and not a null
            // check.
            ozu::anydescrptr_cast<qel::settings::OASSettings>(tested);
            FAIL() << "no exception";
        } catch (const ozu::InvalidArgumentException& e) {
            EXPECT_EQ(e.GetResult(), ozu::eInvalidArgument);
            EXPECT_EQ(e.Message(), u"Containted serializable doesn`t match the requested one");
        }
    }
}

// An area added without further settings, like the one in the test above, starts with these
// values.
TEST(TypedSettingsTest, DefaultScanAreaCoversEverything) {
    const qel::settings::ScanArea area;
    EXPECT_EQ(area.name, u"All objects");
    EXPECT_TRUE(area.use);
    EXPECT_EQ(area.path, "/");
    ASSERT_EQ(area.area_mask.size(), 1u);
    EXPECT_EQ(area.area_mask[0], "*");
    EXPECT_EQ(area.flags, 0u);
}

}  // namespace
}  // namespace qel::tools
