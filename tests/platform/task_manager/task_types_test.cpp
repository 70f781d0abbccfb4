#include "platform/task_manager/task_types.h"

#include <gtest/gtest.h>

#include "qel_common/task_settings_tools/task_settings_tools.h"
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

}  // namespace
}  // namespace platform::task_manager
