#include "remote/proxies/task_manager_proxy/task_manager_proxy.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using qel::remote::TaskManagerProxy;
using qel::settings::SettingsChangeList;

PROXY_TEST_FAKE(FakeTaskManager, qel::IQelTaskManager, QEL_TASK_MANAGER_METHODS);

constexpr const char* kAdmin = "AdminAccess()";
constexpr const char* kUser = "UserAccess()";
constexpr const char* kAuditor = "AuditorAccess()";
constexpr const char* kAnyRole = "AuditorOrUserAccess()";

constexpr ExpectedMethod kMethods[] = {
    {"GetTaskList(ozu::types::vector_t<qel::core::TaskInfo>&, const ozu::optional_t<qel::UserCred>&)",
     kAnyRole},
    {"GetTaskInfo(const string16_t&, qel::core::TaskInfo&, const ozu::optional_t<qel::UserCred>&)", kAnyRole},
    {"GetSettings(const TaskName&, ozu::any_struct_t&) const", kAuditor},
    {"SetSettings(const TaskName&, const any_struct_t&, const ozu::optional_t<qel::UserCred>&)", nullptr},
    {"SetDefaultSettings(const TaskName&, const ozu::optional_t<qel::UserCred>&)", kAdmin},
    {"SetSettings2(const TaskName&, qel::settings::SettingsChangeList, qel::SettingsValidationResult&, const "
     "ozu::optional_t<qel::UserCred>&)",
     kAdmin},
    {"SetSettings3(const TaskName&, const any_struct_t&, qel::SettingsValidationResult&, const "
     "ozu::optional_t<qel::UserCred>&)",
     kAdmin},
    {"ExportSettings(ozu::any_struct_t&)", kAdmin},
    {"GetSchedule(const TaskName&, qel::settings::TaskSchedule&) const", kAuditor},
    {"SetSchedule(const TaskName&, const qel::settings::SettingsChangeList&, qel::ValidationMessages&, const "
     "ozu::optional_t<qel::UserCred>&)",
     kAdmin},
    {"StartTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", kUser},
    {"StopTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", kUser},
    {"CreateTask(qel::core::TaskInfo&, qel::SettingsValidationResult&, const "
     "ozu::optional_t<qel::UserCred>&)",
     kAdmin},
    {"DeleteTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", kUser},
    {"CreateTaskWithSchedule(qel::core::TaskInfo&, const qel::settings::TaskSchedule&)", kAdmin},
    {"SetTaskSchedule(const string16_t&, const qel::settings::TaskSchedule&)", kAdmin},
    {"PauseTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", kUser},
    {"ResumeTask(const string16_t&, const ozu::optional_t<qel::UserCred>&)", kUser},
    {"GetTaskType(const TaskName&, app_core::task_manager::TaskType&) const", kAdmin},
    {"GetStatistic(const TaskName&, ozu::any_struct_t&, const ozu::optional_t<qel::UserCred>&) const",
     kAnyRole},
    {"GetStatistics(ozu::types::vector_t<ozu::anydescrptr_holder_t<void> >&, const "
     "ozu::optional_t<qel::UserCred>&) const",
     kAnyRole},
    {"GetOdsStatistics(qel::ScanStatistic&) const", kAnyRole},
    {"DeleteStatistic(const qel::TaskStatistic&)", kAnyRole},
    {"SetProtectionLevel(const qel::ProtectionLevel&)", kAdmin},
    {"GetProtectionLevel(qel::ProtectionLevel&) const", kAdmin},
    {"CheckTaskProtectionLevel(const TaskType&) const", kAdmin},
    {"AdjustFunctionalLevel(const FunctionalLevel&)", kAdmin},
    {"GetFunctionalLevel(qel::settings::FunctionalLevel&) const", kAdmin},
    {"CheckTaskFunctionalLevel(const TaskType&) const", kAuditor},
};

constexpr char kSource[] = "remote/proxies/task_manager_proxy/task_manager_proxy.h";

TEST(TaskManagerProxy, EveryRoleAgainstEveryMethod) {
    ExpectRoleMatrix<TaskManagerProxy, FakeTaskManager>(kMethods, kSource);
}

class TaskManagerProxyCall : public ::testing::Test {
protected:
    TaskManagerProxyCall() { locator.Offer<qel::IQelTaskManager>(&taskManager); }

    qel::IQelTaskManager& Proxy() { return *connection.proxy; }

    ComponentLocator locator;
    FakeTaskManager taskManager;
    Connection<TaskManagerProxy> connection{locator, CredentialOf(qel::Role::User, 1000, u"alice")};
};

TEST_F(TaskManagerProxyCall, TheTaskManagerSeesTheConnectionsCredentialWhateverTheCallerSent) {
    const Credential sent[] = {ForgedCredential(), CredentialOf(qel::Role::User, 1001, u"bob"), Credential{}};
    for (const Credential& credential : sent) {
        std::optional<qel::UserCred> seen;
        taskManager.onCall = [&](const RecordedCall& call) {
            seen = call.credential->has_value() ? std::optional(**call.credential) : std::nullopt;
            return ozu::sOk;
        };
        ozu::types::vector_t<qel::core::TaskInfo> tasks;
        EXPECT_EQ(Proxy().GetTaskList(tasks, credential), ozu::sOk);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->uid, 1000u);
        EXPECT_EQ(seen->userName, ozu::types::string16_t(u"alice"));
        EXPECT_EQ(seen->role, qel::Role::User);
    }
}

TEST_F(TaskManagerProxyCall, ResultAndOutParametersComeBackAsTheTaskManagerLeftThem) {
    taskManager.onCall = [](const RecordedCall& call) {
        auto* info = static_cast<qel::core::TaskInfo*>(const_cast<void*>(call.arguments[1]));
        info->taskName = u"Scan_My_Computer";
        info->taskId = 7;
        return static_cast<result_t>(0x80000042);
    };
    qel::core::TaskInfo info;
    EXPECT_EQ(Proxy().GetTaskInfo(u"7", info, {}), static_cast<result_t>(0x80000042));
    EXPECT_EQ(info.taskName, ozu::types::string16_t(u"Scan_My_Computer"));
    EXPECT_EQ(info.taskId, 7u);
}

SettingsChangeList MakeChanges(ozu::IAllocator* allocator, bool withCodedTexts) {
    SettingsChangeList list;
    list.serId = 0xE81B1607;
    list.changes = ozu::types::vector_t<qel::settings::SettingsChange>(ozu::abi_v1_allocator(allocator));
    list.changes.push_back({"ScanScope.item_0.Path", "/home/a rather long path that is not stored inline"});
    list.changes.push_back({"FirstAction", "Recommended"});
    if (withCodedTexts) {
        ozu::types::vector_t<qel::settings::SettingsCodedText> texts{ozu::abi_v1_allocator(allocator)};
        texts.push_back({7, "coded text long enough to leave the inline buffer"});
        list.codedTexts = std::move(texts);
    }
    list.replace = true;
    list.explicitAccept = true;
    return list;
}

struct ChangeListCase {
    const char* name;
    bool withChanges;
    bool withCodedTexts;
};

// The list is handed to the proxy by move, so every allocation made during the call is the proxy's.
TEST(TaskManagerProxySetSettings2, ForwardsItsOwnDeepCopyOfTheChangeList) {
    const ChangeListCase cases[] = {
        {"changes and coded texts", true, true},
        {"changes, coded texts absent", true, false},
        {"empty list", false, false},
    };
    for (const ChangeListCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentLocator locator;
        FakeTaskManager taskManager;
        locator.Offer<qel::IQelTaskManager>(&taskManager);
        Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::Admin));
        ozu::testing::CountingAllocator allocator;
        {
            SettingsChangeList original =
                c.withChanges ? MakeChanges(&allocator, c.withCodedTexts) : SettingsChangeList{};
            if (!c.withChanges) {
                original.serId = 0x1234;
                original.explicitAccept = true;
            }
            SettingsChangeList sent = original;
            const void* sentChanges = sent.changes.data();
            const void* sentValue = c.withChanges ? sent.changes[0].value.data() : nullptr;
            const void* sentCodedTexts = c.withCodedTexts ? sent.codedTexts->data() : nullptr;
            const int allocationsBefore = allocator.m_allocations;

            taskManager.onCall = [&](const RecordedCall& call) {
                auto& copy = *static_cast<SettingsChangeList*>(const_cast<void*>(call.arguments[1]));
                EXPECT_EQ(copy.serId, original.serId);
                EXPECT_EQ(copy.replace, original.replace);
                EXPECT_EQ(copy.explicitAccept, original.explicitAccept);
                EXPECT_EQ(copy.codedTexts.has_value(), original.codedTexts.has_value());
                EXPECT_EQ(copy.changes.size(), original.changes.size());
                if (c.withChanges) {
                    EXPECT_NE(copy.changes.data(), sentChanges);
                    EXPECT_NE(copy.changes[0].value.data(), sentValue);
                    EXPECT_EQ(copy.changes[0].name, original.changes[0].name);
                    EXPECT_EQ(copy.changes[0].value, original.changes[0].value);
                    EXPECT_EQ(copy.changes[1].value, original.changes[1].value);
                    EXPECT_EQ(copy.changes.get_allocator().get(), &allocator);
                } else {
                    EXPECT_EQ(copy.changes.data(), nullptr);
                }
                if (c.withCodedTexts) {
                    EXPECT_NE(copy.codedTexts->data(), sentCodedTexts);
                    EXPECT_EQ((*copy.codedTexts)[0].code, 7u);
                    EXPECT_EQ((*copy.codedTexts)[0].text, (*original.codedTexts)[0].text);
                }
                return static_cast<result_t>(0x2D280001);
            };
            qel::SettingsValidationResult validation;
            EXPECT_EQ(connection.proxy->SetSettings2(u"Scan_My_Computer", std::move(sent), validation, {}),
                      static_cast<result_t>(0x2D280001));
            ASSERT_EQ(taskManager.Calls().size(), 1u);
            EXPECT_EQ(allocator.m_allocations > allocationsBefore, c.withChanges);
        }
        EXPECT_TRUE(allocator.m_blocks.empty());
    }
}

TEST(TaskManagerProxySetSettings2, ACopyIsFreedWhenTheTaskManagerThrows) {
    ComponentLocator locator;
    FakeTaskManager taskManager;
    locator.Offer<qel::IQelTaskManager>(&taskManager);
    Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::Admin));
    ozu::testing::CountingAllocator allocator;
    {
        SettingsChangeList sent = MakeChanges(&allocator, true);
        taskManager.onCall = [](const RecordedCall&) -> result_t {
            throw std::runtime_error("task manager failed");
        };
        qel::SettingsValidationResult validation;
        const int allocationsBefore = allocator.m_allocations;
        EXPECT_THROW(connection.proxy->SetSettings2(u"Scan_My_Computer", std::move(sent), validation, {}),
                     std::runtime_error);
        EXPECT_GT(allocator.m_allocations, allocationsBefore);  // the copy was made, and
        EXPECT_TRUE(allocator.m_blocks.empty());                // freed with the moved-in list
    }
}

TEST(TaskManagerProxySetSettings2, ADeniedCallCopiesNothing) {
    ComponentLocator locator;
    FakeTaskManager taskManager;
    locator.Offer<qel::IQelTaskManager>(&taskManager);
    Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::User));
    ozu::testing::CountingAllocator allocator;
    SettingsChangeList sent = MakeChanges(&allocator, true);
    const int allocationsBefore = allocator.m_allocations;
    qel::SettingsValidationResult validation;
    EXPECT_EQ(connection.proxy->SetSettings2(u"Scan_My_Computer", std::move(sent), validation, {}),
              ozu::eAccessDenied);
    EXPECT_EQ(allocator.m_allocations, allocationsBefore);
    EXPECT_TRUE(taskManager.Calls().empty());
}

TEST(TaskManagerProxySetSettings2, ACopyThatCannotBeAllocatedFailsTheCallBeforeTheTaskManager) {
    ComponentLocator locator;
    FakeTaskManager taskManager;
    locator.Offer<qel::IQelTaskManager>(&taskManager);
    Connection<TaskManagerProxy> connection(locator, CredentialOf(qel::Role::Admin));
    ozu::testing::CountingAllocator allocator;
    {
        SettingsChangeList sent = MakeChanges(&allocator, false);
        allocator.FailNext(1);
        qel::SettingsValidationResult validation;
        EXPECT_THROW(connection.proxy->SetSettings2(u"Scan_My_Computer", std::move(sent), validation, {}),
                     std::bad_alloc);
    }
    EXPECT_TRUE(taskManager.Calls().empty());
    EXPECT_TRUE(allocator.m_blocks.empty());
}

}  // namespace
