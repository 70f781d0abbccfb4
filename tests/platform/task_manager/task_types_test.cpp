#include "platform/task_manager/task_types.h"

#include <gtest/gtest.h>

#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "product_bl/settings/settings_tools/task_settings_tools.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/tools/task_defaults/task_defaults.h"
#include "tests/platform/task_manager/task_services.h"

namespace platform::task_manager {
namespace {

using ozu::types::string16_t;

class TaskTypesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RegisterTaskSettingsMetaInfo(m_services.Locator()), ozu::sOk); }

    ozu::any_struct_t Defaults(const char16_t* name, const char16_t* type) {
        ozu::any_struct_t settings;
        EXPECT_EQ(qel::tools::MakeDefaultTaskSettings(m_services.Locator(), name, type, settings), ozu::sOk);
        return settings;
    }

    testing::TaskServices m_services;
};

TEST_F(TaskTypesTest, EveryTypeHasTheSettingsRecordTheServiceChecksFor) {
    for (const TaskTypeInfo& type : TaskTypes()) {
        const string16_t name(type.name);
        SCOPED_TRACE(testing::Narrow16(name.data()));
        ozu::types::serid_t expected = 0;
        ASSERT_EQ(qel::tools::GetSettingsSerIdByTaskType(nullptr, name, expected), ozu::sOk);
        EXPECT_EQ(type.settingsMeta().id, expected);
        const ozu::any_struct_t settings = Defaults(u"Some_Task", name.data());
        EXPECT_EQ(qel::tools::CheckSettingsByTaskType(nullptr, name, settings), ozu::sOk);
    }
}

TEST_F(TaskTypesTest, UnknownTypeNamesLeaveTheSettingsAlone) {
    for (const char16_t* name : {u"ods", u"Ods", u" ODS", u"ODS ", u""}) {
        ozu::any_struct_t settings = Defaults(u"Kept", u"Rollback");
        EXPECT_EQ(qel::tools::MakeDefaultTaskSettings(m_services.Locator(), u"Task", name, settings),
                  ozu::eNotSupported);
        EXPECT_EQ(settings.meta()->id, ozu::meta::Described<qel::settings::RollbackSettings>::kId);
    }
}

struct OdsCase {
    const char16_t* name;
    qel::types::ScanPriority::Type priority;
    bool d1, d2, d3, d4;
};

TEST_F(TaskTypesTest, OnDemandScanDefaultsDependOnTheTaskName) {
    const OdsCase cases[] = {
        {u"Scan_File", qel::types::ScanPriority::High, true, false, false, false},
        {u"Scan_My_Computer", qel::types::ScanPriority::Normal, true, true, true, true},
        {u"Critical_Areas_Scan", qel::types::ScanPriority::Normal, false, true, true, true},
        {u"Anything_Else", qel::types::ScanPriority::Normal, true, false, false, false},
    };
    for (const OdsCase& c : cases) {
        SCOPED_TRACE(testing::Narrow16(c.name));
        const ozu::any_struct_t settings = Defaults(c.name, u"ODS");
        const auto& ods = *ozu::anydescrptr_cast<qel::settings::ODSSettings>(settings);
        EXPECT_EQ(ods.scanPriority, c.priority);
        EXPECT_EQ(
            (std::array{ods.scanFiles, ods.scanBootSectors, ods.scanComputerMemory, ods.scanStartupObjects}),
            (std::array{c.d1, c.d2, c.d3, c.d4}));
        ASSERT_EQ(ods.scope.areas.size(), 1u);
        EXPECT_EQ(ods.scope.areas.front().path, "/");
        EXPECT_EQ(ods.scope.areas.front().name, u"All objects");
        ASSERT_EQ(ods.deviceNameMasks.size(), 1u);
        EXPECT_EQ(ods.deviceNameMasks.front(), "/**");
        EXPECT_EQ(ods.scan.secondAction, qel::types::Action::Skip);
    }
}

TEST_F(TaskTypesTest, CustomContainerScanDiffersOnlyInPriority) {
    const ozu::any_struct_t custom = Defaults(u"Custom_Container_Scan", u"ContainerScan");
    const ozu::any_struct_t other = Defaults(u"Container_Scan", u"ContainerScan");
    auto changed = *ozu::anydescrptr_cast<qel::settings::ContainerScanSettings>(custom);
    const auto& plain = *ozu::anydescrptr_cast<qel::settings::ContainerScanSettings>(other);
    EXPECT_EQ(changed.scanPriority, qel::types::ScanPriority::High);
    EXPECT_EQ(plain.scanPriority, qel::types::ScanPriority::Normal);
}

TEST_F(TaskTypesTest, IntegrityTasksGetAFreshIdentifierEach) {
    for (const char16_t* type : {u"OAFIM", u"ODFIM"}) {
        const ozu::any_struct_t first = Defaults(u"Fim", type);
        const ozu::any_struct_t second = Defaults(u"Fim", type);
        auto identifier = [&](const ozu::any_struct_t& settings) {
            return std::u16string_view(type) == u"OAFIM"
                       ? ozu::anydescrptr_cast<qel::settings::FIMSettings>(settings)->identifier
                       : ozu::anydescrptr_cast<qel::settings::OnDemandFIMSettings>(settings)->fim.identifier;
        };
        const string16_t id = identifier(first);
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[8], u'-');
        EXPECT_EQ(id[14], u'4');  // version 4
        EXPECT_NE(id, identifier(second));
    }
}

}  // namespace
}  // namespace platform::task_manager
