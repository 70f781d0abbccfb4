/*
 * Calls the task synchronizer's proxy against a fake synchronizer and checks who may call it, how
 * it fails when no synchronizer is on offer, and that arguments and results pass through it
 * unchanged. The fixture offers the fake to a locator and holds an administrator's connection on
 * that locator. The call tests go through the connection's proxy, then look at what the fake
 * recorded or wrote back.
 */
#include "remote/proxies/task_synchronizer_proxy/task_synchronizer_proxy.h"

#include <gtest/gtest.h>

#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using qel::remote::TaskSynchronizerProxy;

PROXY_TEST_FAKE(FakeTaskSynchronizer, qel::ITaskSynchronizer, QEL_TASK_SYNCHRONIZER_METHODS);

constexpr const char* kAdmin = "AdminAccess()";
constexpr char kSource[] = "remote/proxies/task_synchronizer_proxy/task_synchronizer_proxy.h";

// Every method is the administrator's, the reads included.
TEST(TaskSynchronizerProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"GetTaskListPMX(ozu::types::vector_t<qel::core::TaskInfo>&)", kAdmin},
        {"GetTaskInfoPMX(const string16_t&, qel::core::TaskInfo&)", kAdmin},
        {"CreateTaskPMX(qel::core::TaskInfo&)", kAdmin},
        {"DeleteTaskPMX(const string16_t&)", kAdmin},
        {"SetSchedulePMX(const string16_t&, const qel::settings::TaskSchedule&)", kAdmin},
        {"GetSchedulePMX(const string16_t&, qel::settings::TaskSchedule&) const", kAdmin},
        {"SetSettingsPMX(const string16_t&, const any_struct_t&)", kAdmin},
        {"StartTaskPMX(const string16_t&)", kAdmin},
        {"StopTaskPMX(const string16_t&)", kAdmin},
        {"RenameTaskPMX(const string16_t&, const string16_t&)", kAdmin},
        {"PauseTaskPMX(const string16_t&)", kAdmin},
        {"ResumeTaskPMX(const string16_t&)", kAdmin},
        {"GetTaskCompletionPMX(const string16_t&, uint32_t&)", kAdmin},
    };
    ExpectRoleMatrix<TaskSynchronizerProxy, FakeTaskSynchronizer>(kMethods, kSource);
}

TEST(TaskSynchronizerProxy, AMissingSynchronizerIsNamedInTheFetchFailure) {
    ExpectMissingComponent<TaskSynchronizerProxy>(kSource, "ITaskSynchronizer");
}

class TaskSynchronizerProxyCall : public ::testing::Test {
protected:
    // The members are built before this body runs, so the connection exists before the
    // synchronizer is on offer.
    TaskSynchronizerProxyCall() { locator.Offer<qel::ITaskSynchronizer>(&synchronizer); }

    // The connection is built from the locator, so it is declared last and destroyed first.
    ComponentLocator locator;
    FakeTaskSynchronizer synchronizer;
    Connection<TaskSynchronizerProxy> connection{locator, CredentialOf(qel::Role::Admin)};
};

TEST_F(TaskSynchronizerProxyCall, RenameReachesTheSynchronizerWithBothNamesInTheCallersOrder) {
    const ozu::types::string16_t from = u"Scan_Old";
    const ozu::types::string16_t to = u"Scan_New";
    EXPECT_EQ(connection.proxy->RenameTaskPMX(from, to), ozu::sOk);
    const auto calls = synchronizer.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // A recorded argument is an address, so a copied name fails here as well as a swapped one.
    EXPECT_EQ(calls[0].arguments[0], &from);
    EXPECT_EQ(calls[0].arguments[1], &to);
}

TEST_F(TaskSynchronizerProxyCall, TheCompletionComesBackAsTheSynchronizerWroteItAlsoOnFailure) {
    synchronizer.onCall = [](const RecordedCall& call) {
        *static_cast<std::uint32_t*>(const_cast<void*>(call.arguments[1])) = 42;
        return ozu::eNotFound;
    };
    // Starts at 7, so an output left alone on failure would show as 7 instead of 42.
    std::uint32_t completion = 7;
    EXPECT_EQ(connection.proxy->GetTaskCompletionPMX(u"Scan_My_Computer", completion), ozu::eNotFound);
    EXPECT_EQ(completion, 42u);
}

}  // namespace
