#include "platform/policy/policy_provider.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

class PolicyProviderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreatePolicyProvider(m_policy.Ref()), ozu::sOk); }

    ozu::objptr_t<qel::IPolicyProvider> m_policy;
};

TEST_F(PolicyProviderTest, EveryTaskMayBeStartedAndStopped) {
    using Question = result_t (qel::IPolicyProvider::*)(const qel::IPolicyProvider::TaskName&, bool&) const;
    for (const Question question :
         {&qel::IPolicyProvider::CanTaskBeStarted, &qel::IPolicyProvider::CanTaskBeStopped}) {
        for (const char16_t* task : {u"1", u"Scan_My_Computer", u""}) {
            bool allowed = false;
            EXPECT_EQ(((*m_policy).*question)(task, allowed), ozu::sOk);
            EXPECT_TRUE(allowed);
        }
    }
    bool start = false;
    bool stop = false;
    EXPECT_EQ(m_policy->IsUserManageTasksAllowed(start, stop), ozu::sOk);
    EXPECT_TRUE(start);
    EXPECT_TRUE(stop);
}

TEST_F(PolicyProviderTest, ChangesPassAndSettingsStayAsTheyAre) {
    qel::settings::SettingsChangeList changes;
    changes.changes.push_back({ozu::types::string8_t("MaxEventsNumber"), ozu::types::string8_t("10")});
    ozu::types::string16_t refused = u"left over";
    EXPECT_EQ(m_policy->CheckChangeList(changes, refused), ozu::sOk);
    EXPECT_TRUE(refused.empty());

    ozu::any_struct_t settings;
    EXPECT_EQ(m_policy->AdjustSettingsToMatchPolicy(settings), ozu::sOk);
    EXPECT_EQ(settings.get(), nullptr);
}

// Without a policy the syslog list is the product's own, so the question has no answer here.
TEST_F(PolicyProviderTest, HasNoSyslogListOfItsOwn) {
    bool syslog = true;
    EXPECT_EQ(m_policy->IsSyslogEvent(qel::types::EventName::ApplicationStarted, syslog), ozu::eNotFound);
}

}  // namespace
}  // namespace platform
