/*
 * Checks the helpers that link a task type to its settings structure, edit the scan scope inside a
 * settings object, and print settings as text. Settings travel as ozu::any_struct_t:
 * SettingsServices wraps a concrete structure with Hold, the helper works on the wrapped value,
 * and Held gives the concrete structure back for inspection. Edit and Paths keep the scope tables
 * short by building changes and by flattening areas or exclusions into strings.
 */
#include "qel_common/task_settings_tools/task_settings_tools.h"
#include "qel_common/settings/task_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel::tools {
namespace {

using qel::settings::ScanSettingsChange;
using qel::settings::ScanSettingsChangeList;

// The match is exact: lower case or a trailing blank is enough to miss.
TEST(TaskTypeTest, FindsTheStructureOfATaskTypeByItsExactName) {
    struct Case {
        const char16_t* type;
        result_t result;
        ozu::types::serid_t serid;
    };
    const Case cases[] = {
        {u"ODS", ozu::sOk, 0xE81B1607},     {u"OAS", ozu::sOk, 0x0E32DD43},
        {u"MOROEDR", ozu::sOk, 0x42EC4CCD}, {u"Rollback", ozu::sOk, 0xDCD9ABA2},
        {u"ods", ozu::eNotFound, 1},        {u"ODS ", ozu::eNotFound, 1},
        {u"", ozu::eNotFound, 1},
    };
    for (const Case& c : cases) {
        // Starts at 1 so that the failing rows can show that a missed lookup leaves the output as
        // it was.
        ozu::types::serid_t serid = 1;
        EXPECT_EQ(GetSettingsSerIdByTaskType(nullptr, TaskType(c.type), serid), c.result);
        EXPECT_EQ(serid, c.serid);
    }
}

// The two failures differ: a known type with other or empty settings is eInvalidArgument, while an
// unknown type is eNotFound even though the settings themselves are valid.
TEST(TaskTypeTest, ChecksThatSettingsBelongToTheTaskType) {
    qel::testing::SettingsServices services;
    const ozu::any_struct_t ods = services.Hold(qel::settings::ODSSettings());
    EXPECT_EQ(CheckSettingsByTaskType(&services.Tracer(), TaskType(u"ODS"), ods), ozu::sOk);
    EXPECT_EQ(CheckSettingsByTaskType(&services.Tracer(), TaskType(u"OAS"), ods), ozu::eInvalidArgument);
    EXPECT_EQ(CheckSettingsByTaskType(&services.Tracer(), TaskType(u"OAS"), ozu::any_struct_t()),
              ozu::eInvalidArgument);
    EXPECT_EQ(CheckSettingsByTaskType(&services.Tracer(), TaskType(u"Nope"), ods), ozu::eNotFound);
    // Looks at the last traced line, so the call with the unknown type has to stay the final one
    // before this point.
    const auto lines = services.Tracer().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().text.find("Cannot get settings serid for type Nope"), std::string::npos)
        << lines.back().text;
}

// As the tables below show, kind 1 addresses the areas and kind 2 the exclusions; action 1 adds or
// switches on, and action 2 removes. Other numbers are passed on purpose to be refused.
ScanSettingsChange Edit(uint32_t kind, uint32_t action, const char* path) {
    return ScanSettingsChange{kind, action, ozu::types::string8_t(path)};
}

// Puts "+" after a path in use and "-" after one switched off, so a single comparison covers
// order, path and state.
std::vector<std::string> Paths(const qel::settings::ScanScope& scope, bool exclusions) {
    std::vector<std::string> paths;
    if (exclusions) {
        for (const auto& e : scope.exclusions) {
            paths.push_back(std::string(e.path.view()) + (e.use ? "+" : "-"));
        }
    } else {
        for (const auto& a : scope.areas) {
            paths.push_back(std::string(a.path.view()) + (a.use ? "+" : "-"));
        }
    }
    return paths;
}

// One settings object runs through all rows, so each row starts from the state the previous one
// left, and moving or removing a row changes what the later ones must expect.
TEST(ModifyScanSettingsTest, EditsTheScanScopeInOrder) {
    qel::testing::SettingsServices services;
    qel::settings::ODSSettings ods;
    qel::settings::ScanArea off;
    off.path = "/home";
    off.use = false;
    // Two equal paths that are switched off surround a default area, whose path is "/" and which
    // is in use. This gives the list "/home-", "/+", "/home-" to start from.
    ods.scope.areas = {off, qel::settings::ScanArea(), off};
    ozu::any_struct_t settings = services.Hold(ods);

    struct Case {
        ScanSettingsChangeList changes;
        result_t result;
        std::vector<std::string> areas;
        std::vector<std::string> exclusions;
    };
    // Adding "/home" switches on the first match only; "/home/" is compared as text and becomes a
    // new area; removing "/home" deletes both entries at once. Adding "/tmp" twice leaves one
    // exclusion. When a later change in a list is refused, the earlier ones stay, as "/srv" does.
    // An empty list succeeds without any effect.
    const Case cases[] = {
        {{Edit(1, 1, "/home")}, ozu::sOk, {"/home+", "/+", "/home-"}, {}},
        {{Edit(1, 1, "/home/")}, ozu::sOk, {"/home+", "/+", "/home-", "/home/+"}, {}},
        {{Edit(1, 2, "/home")}, ozu::sOk, {"/+", "/home/+"}, {}},
        {{Edit(1, 2, "/home")}, ozu::eNotFound, {"/+", "/home/+"}, {}},
        {{Edit(2, 1, "/tmp"), Edit(2, 1, "/tmp")}, ozu::sOk, {"/+", "/home/+"}, {"/tmp+"}},
        {{Edit(1, 1, "/srv"), Edit(3, 1, "/x")},
         ozu::eInvalidArgument,
         {"/+", "/home/+", "/srv+"},
         {"/tmp+"}},
        {{Edit(2, 3, "/tmp")}, ozu::eInvalidArgument, {"/+", "/home/+", "/srv+"}, {"/tmp+"}},
        {{Edit(2, 2, "/tmp")}, ozu::sOk, {"/+", "/home/+", "/srv+"}, {}},
        {{}, ozu::sOk, {"/+", "/home/+", "/srv+"}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ModifyScanSettings(nullptr, c.changes, settings), c.result) << i;
        // Fetched again after each edit, so no reference is kept across a call that may replace
        // the contents.
        const auto& scope = qel::testing::Held<qel::settings::ODSSettings>(settings).scope;
        EXPECT_EQ(Paths(scope, false), c.areas) << i;
        EXPECT_EQ(Paths(scope, true), c.exclusions) << i;
    }
    // Index 2 is "/srv", added by the sixth row and last in the list ever since. Its name and mask
    // were not given in the change and so must come from the defaults.
    const auto& added = qel::testing::Held<qel::settings::ODSSettings>(settings).scope.areas[2];
    EXPECT_EQ(added.name, u"All objects") << "a new area starts as the default area";
    ASSERT_EQ(added.area_mask.size(), 1u);
    EXPECT_EQ(added.area_mask[0], "*");
}

TEST(ModifyScanSettingsTest, EditsEveryScanSettingsStructureAndRefusesTheOthers) {
    qel::testing::SettingsServices services;
    const ScanSettingsChangeList add = {Edit(1, 1, "/data"), Edit(2, 1, "/data/cache")};
    // Takes the settings by value and finds the scope through the callback, because the structures
    // keep it at different depths: directly in ODS, under scope.scanScope in OAS, under fim.scope
    // in the on-demand FIM settings. Default structures start without areas, hence "/data+" alone.
    auto check = [&](ozu::any_struct_t settings, auto scopeOf) {
        ASSERT_EQ(ModifyScanSettings(nullptr, add, settings), ozu::sOk) << settings.meta()->name;
        const qel::settings::ScanScope& scope = scopeOf(settings);
        EXPECT_EQ(Paths(scope, false), std::vector<std::string>{"/data+"});
        ASSERT_EQ(scope.exclusions.size(), 1u);
        EXPECT_EQ(scope.exclusions[0].area_mask[0], "*");
    };
    using namespace qel::settings;
    check(
        services.Hold(OASSettings()),
        [](auto& s) -> auto& { return qel::testing::Held<OASSettings>(s).scope.scanScope; });
    check(
        services.Hold(ODSSettings()),
        [](auto& s) -> auto& { return qel::testing::Held<ODSSettings>(s).scope; });
    check(
        services.Hold(FIMSettings()),
        [](auto& s) -> auto& { return qel::testing::Held<FIMSettings>(s).scope; });
    check(
        services.Hold(OnDemandFIMSettings()),
        [](auto& s) -> auto& { return qel::testing::Held<OnDemandFIMSettings>(s).fim.scope; });
    check(
        services.Hold(EncryptionGuardHostBlockerSettings()),
        [](auto& s) -> auto& { return qel::testing::Held<EncryptionGuardHostBlockerSettings>(s).scope; });

    // Neither a structure that is not one of the scan settings nor an empty value has a scope to
    // edit, and both give the same error.
    ozu::any_struct_t app = services.Hold(AppSettings());
    EXPECT_EQ(ModifyScanSettings(nullptr, add, app), ozu::eInvalidArgument);
    ozu::any_struct_t empty;
    EXPECT_EQ(ModifyScanSettings(nullptr, add, empty), ozu::eInvalidArgument);
}

// Only the start time is set here; the other three lines print the defaults of TaskSchedule, so
// changing a default changes this text. An empty value gives empty text, not an error.
TEST(SettingsToStringTest, GivesTheSettingsTextWithoutItsLastLineFeed) {
    qel::testing::SettingsServices services;
    qel::settings::TaskSchedule schedule;
    schedule.startTime = u"15:30:00;2";
    EXPECT_EQ(SettingsToString(services.Locator(), services.Hold(schedule)),
              "RuleType=6\nStartTime=15:30:00;2\nRandomInterval=99\nRunMissedStartRules=Yes");
    EXPECT_EQ(SettingsToString(services.Locator(), ozu::any_struct_t()), "");
}

}  // namespace
}  // namespace qel::tools
