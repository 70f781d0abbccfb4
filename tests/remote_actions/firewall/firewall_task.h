#pragma once

// The service's task manager as the firewall's editing commands see it: the firewall task's settings,
// kept between the commands as the service keeps them, and the count of writes.

#include <gtest/gtest.h>

#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings/firewall_settings.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/stack_object.h"

namespace qel::testing {

using qel::settings::FirewallSettings;

class FirewallTaskManager : public vorn_test::StackObject<vorn_test::TaskManagerStub> {
public:
    result_t GetTaskInfo(const ozu::types::string16_t& task, qel::core::TaskInfo& info,
                         const ozu::optional_t<qel::UserCred>&) override {
        EXPECT_EQ(task, u"Firewall_Management");
        info.taskName = task;
        info.settings = settings;
        return infoResult;
    }
    result_t SetSettings3(const qel::TaskName& task, const ozu::any_struct_t& written,
                          qel::SettingsValidationResult&,
                          const ozu::optional_t<qel::UserCred>& cred) override {
        EXPECT_EQ(task, u"Firewall_Management");
        EXPECT_FALSE(cred.has_value());
        ++writes;
        if (OZU_SUCCEEDED(writeResult)) {
            settings = written;
        }
        return writeResult;
    }

    const FirewallSettings& Firewall() const { return *ozu::anydescrptr_cast<FirewallSettings>(settings); }

    ozu::any_struct_t settings;
    result_t infoResult = ozu::sOk;
    result_t writeResult = ozu::sOk;
    int writes = 0;
};

}  // namespace qel::testing
