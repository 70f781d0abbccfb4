#include "platform/monitoring_agent/agent_information.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ozu/text/convert.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/stack_object.h"

namespace platform {
namespace {

namespace info = mdr::agent::product_info;
using ozu::types::string16_t;
using ozu::types::string8_t;

#define AGENT_TEST_STUB(name, parameters, arguments, ...)   \
    result_t name parameters __VA_ARGS__ override {         \
        static_cast<void>(std::forward_as_tuple arguments); \
        return ozu::eNotImplemented;                        \
    }

// Each stub answers eNotImplemented; the fakes below give the one read that is asked of them.
struct AppHandlerStub : vorn_test::StackObject<qel::IAppSettingsHandler> {
    QEL_APP_SETTINGS_HANDLER_METHODS(AGENT_TEST_STUB)
};
struct NetHandlerStub : vorn_test::StackObject<qel::INetSettingsHandler> {
    QEL_NET_SETTINGS_HANDLER_METHODS(AGENT_TEST_STUB)
};
struct ContainerHandlerStub : vorn_test::StackObject<qel::IContainerSettingsHandler> {
    QEL_CONTAINER_SETTINGS_HANDLER_METHODS(AGENT_TEST_STUB)
};
struct PolicyManagerStub : vorn_test::StackObject<qel::IPolicyManager> {
    QEL_POLICY_MANAGER_METHODS(AGENT_TEST_STUB)
};

#undef AGENT_TEST_STUB

// Settings that a fake hands out as its handler's read.
struct HeldSettings {
    result_t Give(ozu::any_struct_t& out) const {
        out = settings;
        return ozu::sOk;
    }
    ozu::any_struct_t settings;
};
struct AppHandler final : AppHandlerStub, HeldSettings {
    result_t GetAppSettings(ozu::any_struct_t& out) const override { return Give(out); }
};
struct NetHandler final : NetHandlerStub, HeldSettings {
    result_t GetNetSettings(ozu::any_struct_t& out) const override { return Give(out); }
};
struct ContainerHandler final : ContainerHandlerStub, HeldSettings {
    result_t GetContainerSettings(ozu::any_struct_t& out) const override { return Give(out); }
};
struct PolicyManager final : PolicyManagerStub {
    result_t IsPolicyProvided() const override { return provided; }
    result_t provided = ozu::sFalse;
};

// Tasks by name: a scan, which runs once and can be created, and the resident protection.
class TaskManager final : public vorn_test::StackObject<vorn_test::TaskManagerStub> {
public:
    explicit TaskManager(ozu::any_struct_t scanSettings) : m_scanSettings(std::move(scanSettings)) {
        m_tasks.push_back(Task(u"Scan_My_Computer", u"ODS"));
        m_tasks.push_back(Task(u"Scan_Home", u"ODS"));
        m_tasks.push_back(Task(u"File_Threat_Protection", u"OAS"));
    }

    result_t GetTaskList(ozu::types::vector_t<qel::core::TaskInfo>& tasks,
                         const ozu::optional_t<qel::UserCred>&) override {
        tasks = m_tasks;
        return ozu::sOk;
    }
    result_t GetTaskInfo(const string16_t& name, qel::core::TaskInfo& info,
                         const ozu::optional_t<qel::UserCred>&) override {
        for (const auto& task : m_tasks) {
            if (task.taskName == name) {
                info = task;
                return ozu::sOk;
            }
        }
        return ozu::eNotFound;
    }
    result_t GetSettings(const qel::TaskName&, ozu::any_struct_t& settings) const override {
        settings = m_scanSettings;
        return ozu::sOk;
    }

private:
    static qel::core::TaskInfo Task(const char16_t* name, const char16_t* type) {
        qel::core::TaskInfo task;
        task.taskName = name;
        task.taskType = type;
        return task;
    }

    ozu::any_struct_t m_scanSettings;
    ozu::types::vector_t<qel::core::TaskInfo> m_tasks;
};

std::vector<std::string> Names(const info::NameList& names) {
    std::vector<std::string> narrow;
    for (const auto& name : names) {
        narrow.push_back(ozu::text::Utf16ToUtf8<std::string>(name));
    }
    return narrow;
}

info::FieldFilter Filter(std::vector<const char*> fields) {
    info::FieldFilter filter;
    for (const char* field : fields) {
        filter.fields.push_back(string8_t(field));
    }
    return filter;
}

// The component over fakes of the product's handlers, task manager and policy manager, registered in a
// locator with the settings services the texts are written with.
class AgentInformationTest : public ::testing::Test {
protected:
    AgentInformationTest() : tasks(services.Hold(qel::settings::ODSSettings{})) {
        EXPECT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(services.Locator()), ozu::sOk);
        qel::settings::AppSettings app;
        app.maxEventsNumber = 1234;
        app.proxyServer = u"http://bob:s3cret@proxy.local:3128";  // as a handler that forgot to mask it
        appHandler.settings = services.Hold(app);
        qel::settings::ContainerSettings containers;
        containers.dockerSocket = "tcp://docker:pa55@host:2375";
        containerHandler.settings = services.Hold(containers);
        netHandler.settings = services.Hold(qel::settings::NetSettings{});
        ozu::objptr_t<AgentInformation> made(
            new ozu::Object<AgentInformation, ozu::SimpleObjectFactory>(services.Locator()), false);
        component = made;
    }
    ~AgentInformationTest() override {
        component.reset();
        services.Root().Clear();  // before the task manager fake, declared after the services, ends
    }

    void Register() {
        auto& root = services.Root();
        EXPECT_EQ(root.Register(ozu::IidOf<qel::IAppSettingsHandler>(), 0, &appHandler), ozu::sOk);
        EXPECT_EQ(root.Register(ozu::IidOf<qel::INetSettingsHandler>(), 0, &netHandler), ozu::sOk);
        EXPECT_EQ(root.Register(ozu::IidOf<qel::IContainerSettingsHandler>(), 0, &containerHandler),
                  ozu::sOk);
        EXPECT_EQ(root.Register(ozu::IidOf<qel::IPolicyManager>(), 0, &policy), ozu::sOk);
        EXPECT_EQ(
            root.Register(ozu::IidOf<qel::IQelTaskManager>(), 0, static_cast<qel::IQelTaskManager*>(&tasks)),
            ozu::sOk);
    }

    std::string Group(const char16_t* group, std::vector<const char*> fields = {}) {
        string8_t text;
        EXPECT_EQ(component->GetProductSettingsGroup(group, Filter(fields), text), ozu::sOk);
        return std::string(text.view());
    }

    // The fakes outlive the locator, which holds them while it lives.
    AppHandler appHandler;
    NetHandler netHandler;
    ContainerHandler containerHandler;
    PolicyManager policy;
    qel::testing::SettingsServices services;
    TaskManager tasks;
    ozu::objptr_t<AgentInformation> component;
};

TEST_F(AgentInformationTest, SettingsGroupsAreTheirHandlersSettingsWithEveryPasswordMasked) {
    Register();
    info::NameList groups;
    ASSERT_EQ(component->GetProductSettingsGroupNames(groups), ozu::sOk);
    EXPECT_EQ(Names(groups), (std::vector<std::string>{"AppSettings", "NetSettings", "ContainerSettings"}));

    const std::string app = Group(u"AppSettings");
    EXPECT_NE(app.find("MaxEventsNumber=1234\n"), std::string::npos) << app;
    EXPECT_NE(app.find("ProxyServer=http:***@proxy.local:3128\n"), std::string::npos) << app;
    const std::string containers = Group(u"ContainerSettings");
    EXPECT_NE(containers.find("DockerSocket=tcp:***@host:2375\n"), std::string::npos) << containers;
    for (const std::string& text : {app, containers, Group(u"NetSettings")}) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
        EXPECT_EQ(text.find("pa55"), std::string::npos);
    }

    string8_t service;
    ASSERT_EQ(component->GetServiceSettings(0, {}, service), ozu::sOk);
    EXPECT_EQ(std::string(service.view()), app) << "the service's settings are the application settings";
}

TEST_F(AgentInformationTest, AFilterLimitsTheTextAndANameItDoesNotHaveIsNotFound) {
    Register();
    EXPECT_EQ(Group(u"AppSettings", {"MaxEventsNumber"}), "MaxEventsNumber=1234\n");

    const struct {
        const char* name;
        std::function<result_t(string8_t&)> call;
    } refused[] = {
        {"unknown field",
         [&](string8_t& text) {
             return component->GetProductSettingsGroup(u"AppSettings", Filter({"Nope"}), text);
         }},
        {"unknown group",
         [&](string8_t& text) { return component->GetProductSettingsGroup(u"Other", {}, text); }},
        {"other service", [&](string8_t& text) { return component->GetServiceSettings(1, {}, text); }},
        {"monitoring task",
         [&](string8_t& text) { return component->GetMonitoringTaskInfo(u"Scan_Home", {}, text); }},
        {"resident task",
         [&](string8_t& text) {
             return component->GetOnDemandTaskInfo(u"File_Threat_Protection", {}, text);
         }},
        {"unknown task", [&](string8_t& text) { return component->GetOnDemandTaskInfo(u"Nope", {}, text); }},
    };
    for (const auto& c : refused) {
        string8_t text("kept");
        EXPECT_EQ(c.call(text), ozu::eNotFound) << c.name;
        EXPECT_EQ(text, "kept") << c.name;
    }
}

TEST_F(AgentInformationTest, OnDemandTasksAreThoseOfTheTypesThatRunOnceAndCanBeCreated) {
    Register();
    info::NameList types;
    ASSERT_EQ(component->GetOnDemandTaskTypes(types), ozu::sOk);
    const std::vector<std::string> names = Names(types);
    EXPECT_NE(std::find(names.begin(), names.end(), "ODS"), names.end());
    for (const char* excluded : {"OAS", "Backup", "Firewall"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), excluded), names.end()) << excluded;
    }

    info::NameList scans;
    ASSERT_EQ(component->GetOnDemandTaskNames(u"ODS", scans), ozu::sOk);
    EXPECT_EQ(Names(scans), (std::vector<std::string>{"Scan_My_Computer", "Scan_Home"}));
    EXPECT_EQ(component->GetOnDemandTaskNames(u"OAS", scans), ozu::eNotFound);

    string8_t text;
    ASSERT_EQ(component->GetOnDemandTaskInfo(u"Scan_Home", Filter({"ScanFiles", "ScanBootSectors"}), text),
              ozu::sOk);
    EXPECT_EQ(std::string(text.view()), "ScanFiles=Yes\nScanBootSectors=No\n");

    info::NameList monitoring{string16_t(u"left by the caller")};
    EXPECT_EQ(component->GetMonitoringTaskNames(monitoring), ozu::sOk);
    EXPECT_TRUE(monitoring.empty());
}

TEST_F(AgentInformationTest, WhetherAPolicyIsInForceIsThePolicyManagersAnswer) {
    Register();
    EXPECT_EQ(component->IsProductUnderPolicy(), ozu::sFalse);
    policy.provided = ozu::sOk;
    EXPECT_EQ(component->IsProductUnderPolicy(), ozu::sOk);
}

TEST_F(AgentInformationTest, AMissingComponentOfTheProductGivesTheLocatorsCode) {
    string8_t text("kept");
    info::NameList names;
    EXPECT_EQ(component->GetProductSettingsGroup(u"AppSettings", {}, text), ozu::eNoInterface);
    EXPECT_EQ(component->GetServiceSettings(0, {}, text), ozu::eNoInterface);
    EXPECT_EQ(component->GetOnDemandTaskNames(u"ODS", names), ozu::eNoInterface);
    EXPECT_EQ(component->IsProductUnderPolicy(), ozu::eNoInterface);
    EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace platform
