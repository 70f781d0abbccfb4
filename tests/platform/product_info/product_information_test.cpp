/*
 * Checks that the product information is put together from the startup data, an install date file
 * and the task manager's list. The fixture offers two fakes through a locator and gives the
 * component a temporary folder in place of the product's own. Tests change the public fields of
 * the fakes, or the date file, between calls and look at what the next call returns, including how
 * a failure of a source is passed on.
 */
#include "platform/product_info/product_information.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "qel_common/loader/startup_data.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace platform {
namespace {

class FakeStartup final : public vorn_test::StackObject<qel::IStartupDataProvider> {
public:
    const qel::loader::StartupData& GetStartupData() override { return data; }
    qel::loader::StartupData data;
};

class FakeTaskManager final : public vorn_test::StackObject<vorn_test::TaskManagerStub> {
public:
    result_t GetTaskList(ozu::types::vector_t<qel::core::TaskInfo>& tasks,
                         const ozu::optional_t<qel::UserCred>& cred) override {
        // Notes whether a credential came along; the component is expected to ask without one.
        askedWithCredential = cred.has_value();
        // A failure returns before the output is touched, so whatever the caller's record holds
        // afterwards is the component's doing.
        if (OZU_FAILED(result)) {
            return result;
        }
        tasks = this->tasks;
        return ozu::sOk;
    }
    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    result_t result = ozu::sOk;
    // Starts as true so that a false value afterwards proves that the list was asked for, and
    // without a credential.
    bool askedWithCredential = true;
};

class ProductInformationTest : public ::testing::Test {
protected:
    ProductInformationTest() {
        // mkdtemp writes the final name into this array, so it has to be writable.
        char pattern[] = "/tmp/product_info_XXXXXX";
        // The slash at the end matters, since the tests append relative names such as
        // common/install_date.txt directly.
        m_dir = std::string(::mkdtemp(pattern)) + "/";
        std::filesystem::create_directory(m_dir + "common");
        startup.data.packageType = "deb";
        startup.data.containerMode = true;
        startup.data.machineId = ozu::GuidFromString("00112233-4455-6677-8899-AABBCCDDEEFF");
        // Both services are offered before the component is built with this locator.
        locator.Offer<qel::IStartupDataProvider>(&startup).Offer<qel::IQelTaskManager>(&taskManager);
        component = ozu::objptr_t<ProductInformation>(
            new ozu::Object<ProductInformation, ozu::SimpleObjectFactory>(&locator, m_dir), false);
    }
    ~ProductInformationTest() override {
        // The component is released while the fakes, the locator and its folder still exist.
        component.reset();
        std::filesystem::remove_all(m_dir);
    }

    std::string m_dir;
    FakeStartup startup;
    FakeTaskManager taskManager;
    vorn_test::FakeLocator locator;
    ozu::objptr_t<ProductInformation> component;
};

TEST_F(ProductInformationTest, TheInformationComesFromTheStartupDataAndTheInstallDate) {
    qel::ProductInfo info;
    ASSERT_EQ(component->GetProductInfo(info), ozu::sOk);
    EXPECT_EQ(info.version, startup.data.version);
    EXPECT_EQ(info.packageType, ozu::types::string8_t("deb"));
    EXPECT_EQ(info.productLanguage, ozu::types::string8_t("en"));
    EXPECT_EQ(info.machineId, startup.data.machineId);
    EXPECT_TRUE(info.containerMode);
    EXPECT_FALSE(info.installDate.has_value()) << "no date file";

    // Leading blanks and the text after the number are ignored. The temporary stream closes at the
    // end of the statement, so the file is complete before the next call.
    std::ofstream(m_dir + "common/install_date.txt") << "  1700000000 written by the installer\n";
    ASSERT_EQ(component->GetProductInfo(info), ozu::sOk);
    ASSERT_TRUE(info.installDate.has_value());
    // Seconds since 1970 become units of 100 nanoseconds: 1700000000 times 10000000 is
    // 17000000000000000.
    EXPECT_EQ(*info.installDate, 1700000000LL * 10000000);

    std::ofstream(m_dir + "common/install_date.txt") << "yesterday\n";
    ASSERT_EQ(component->GetProductInfo(info), ozu::sOk);
    // The same record still held the earlier date, so a file that cannot be parsed has to clear it
    // while the call itself succeeds.
    EXPECT_FALSE(info.installDate.has_value());

    // Without startup data there is nothing to report, and the locator's own code comes back
    // unchanged.
    locator.Refuse<qel::IStartupDataProvider>(ozu::eNotFound);
    EXPECT_EQ(component->GetProductInfo(info), ozu::eNotFound);
}

TEST_F(ProductInformationTest, TheStateIsEveryTasksAsTheTaskManagerListsThemForTheService) {
    qel::core::TaskInfo scan;
    scan.taskName = u"Scan_My_Computer";
    scan.taskType = u"ODS";
    scan.taskState = qel::types::TaskState::Started;
    qel::core::TaskInfo update;
    update.taskName = u"Update";
    update.taskType = u"Update";
    update.taskState = qel::types::TaskState::Stopped;
    // The two differ in name, type and state, so a mix-up of fields or of order would show.
    taskManager.tasks = {scan, update};

    qel::ProductstateInfo state;
    ASSERT_EQ(component->GetProductstate(state), ozu::sOk);
    EXPECT_FALSE(taskManager.askedWithCredential);
    ASSERT_EQ(state.tasks.size(), 2u);
    EXPECT_EQ(state.tasks[0].name, ozu::types::string16_t(u"Scan_My_Computer"));
    EXPECT_EQ(state.tasks[0].type, ozu::types::string16_t(u"ODS"));
    EXPECT_EQ(state.tasks[0].state, qel::types::TaskState::Started);
    EXPECT_EQ(state.tasks[1].state, qel::types::TaskState::Stopped);

    // The code has to come back as it is, and the two tasks from the first call have to stay in
    // the record.
    taskManager.result = static_cast<result_t>(0x80000063);
    EXPECT_EQ(component->GetProductstate(state), static_cast<result_t>(0x80000063));
    EXPECT_EQ(state.tasks.size(), 2u) << "a failure leaves the caller's record";
}

}  // namespace
}  // namespace platform
