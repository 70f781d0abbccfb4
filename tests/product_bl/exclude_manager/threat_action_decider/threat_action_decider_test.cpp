/*
 * Drives the threat action decider with a made-up detection and checks which single action it
 * picks, which result code it returns and which error line it traces. The fixture offers a task
 * manager, an event publisher and application settings through a locator, and the decider is
 * created from that locator once for each test. A question goes through Ask, and the decider then
 * reads the detection, its task's record and the settings back from the fakes. The task records
 * hold copies of the scan settings, so a change to m_scan reaches the decider after the next
 * SetActions. The tests change the other fakes in place between questions.
 */
#include "product_bl/exclude_manager/threat_action_decider/threat_action_decider.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "tests/product_bl/exclude_manager/fake_task_info.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel {
namespace {

using threats_disinfect::Actions;
using types::Action;
using types::InterceptorProtectionMode;

// The ids select the kind of settings in the record: SetActions stores on-demand scan settings
// under 2, protection settings under 1 and plain application settings under 9.
constexpr std::uint32_t kScanTask = 2;
constexpr std::uint32_t kProtectionTask = 1;
constexpr std::uint32_t kNotScanTask = 9;

// The task manager as the decider reaches it: its task records by platform id.
class FakeTaskManager final : public vorn_test::StackObject<vorn_test::TaskManagerStub> {
public:
    explicit FakeTaskManager(vorn_test::FakeTaskInfo& tasks) : m_tasks(tasks) {}
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        // The records are a separate object, so a request for them is answered by that object, and
        // the base class answers for any other interface.
        if (iid == ozu::IidOf<ITaskInfoProvider>()) {
            return m_tasks.QueryInterface(iid, out);
        }
        return StackObject::QueryInterface(iid, out);
    }

private:
    vorn_test::FakeTaskInfo& m_tasks;
};

class FakePublisher final : public vorn_test::StackObject<IEventPublisher> {
public:
    result_t Publish(const Event&) override { return ozu::sOk; }
};

class FakeAppSettings final : public vorn_test::StackObject<INonRemoteAppSettingsProvider> {
public:
    result_t GetShadowedAppSettings(settings::AppSettings& settings) override {
        // The mode is written even when result is a failure, so a caller has to go by the returned
        // code and not by the filled field.
        settings.interceptorProtectionMode = mode;
        return result;
    }
    InterceptorProtectionMode::Type mode = InterceptorProtectionMode::Block;
    result_t result = ozu::sOk;
};

// A detection as the engine shows it.
class FakeThreat final : public vorn_test::StackObject<threats_disinfect::IThreatInfo> {
public:
    class Properties final : public vorn_test::StackObject<threats_disinfect::IPropertyContainer> {
    public:
        result_t GetProperty(std::uint32_t id, ozu::types::variant_t& value) override {
            if (id != threats_disinfect::properties::kTaskId) {
                return ozu::eNotFound;
            }
            if (asText) {
                // The text holds the same number as kScanTask, so the type of the value is what
                // differs from a good answer.
                value.Emplace<ozu::types::VariantType::String8>("2");
            } else {
                value.Emplace<ozu::types::VariantType::UInt32>(taskId);
            }
            return ozu::sOk;
        }
        std::uint32_t taskId = kScanTask;
        bool asText = false;
    };

    result_t GetThreatId(std::uint64_t& id) override {
        id = 1;
        return ozu::sOk;
    }
    result_t GetVerdictInfo(avengine::VerdictInfo& verdict) override {
        verdict.m_threatName = threatName.c_str();
        return verdictResult;
    }
    result_t GetObjectInfo(threats_disinfect::ObjectInfo& object) override {
        // The exception leaves through a call that otherwise reports by result code, which is how
        // the tests reach the decider's handling of exceptions.
        if (throws) {
            throw std::runtime_error("not a result");
        }
        object.name = u"/home/u/a.bin";
        return objectResult;
    }
    result_t GetOfferedActions(std::uint32_t& actions) override {
        actions = 0;
        return ozu::sOk;
    }
    result_t GetProperties(ozu::IObject** out) override {
        // Success with a null container is a case of its own: the caller must check the pointer as
        // well as the code.
        if (!hasProperties) {
            *out = nullptr;
            return ozu::sOk;
        }
        // The caller gets a reference of its own to release, so it is added before the pointer is
        // handed out.
        properties.AddRef();
        *out = static_cast<threats_disinfect::IPropertyContainer*>(&properties);
        return ozu::sOk;
    }

    std::string threatName = "Trojan.Sample";
    result_t verdictResult = ozu::sOk;
    result_t objectResult = ozu::sOk;
    bool hasProperties = true;
    bool throws = false;
    Properties properties;
};

constexpr std::uint32_t kPassedIn = 0x8000;  // what the engine's out value holds before the call

class ThreatActionDeciderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The exclusion switch and mask have to be in m_scan before SetActions below, which copies
        // m_scan into the task records.
        m_scan.scan.useExcludeThreats = true;
        m_scan.scan.excludeThreats.push_back(ozu::types::string8_t("Excluded.*"));
        // The components are offered before the decider is created, because creation fails without
        // the task manager or the publisher.
        m_locator.Offer<IQelTaskManager>(&m_taskManager)
            .Offer<IEventPublisher>(&m_publisher)
            .Offer<INonRemoteAppSettingsProvider>(&m_appSettings);
        SetActions(Action::Recommended, Action::Skip);
        ASSERT_EQ(ozu::CreateInstance(&m_locator, m_decider.Ref()), ozu::sOk);
    }
    // The decider goes first, while the locator and the fakes it was created from are still alive.
    void TearDown() override { m_decider.reset(); }

    // Writes the three task records anew; a record with the same id is replaced. The scan and
    // protection tasks get the same scan settings, so a different answer for them comes from the
    // kind of task and not from its actions.
    void SetActions(Action::Type first, Action::Type second) {
        m_scan.scan.firstAction = first;
        m_scan.scan.secondAction = second;
        settings::OASSettings protection;
        protection.scan = m_scan.scan;
        m_tasks.Add(kScanTask, u"Scan_My_Computer", m_scan);
        m_tasks.Add(kProtectionTask, u"File_Threat_Protection", protection);
        m_tasks.Add(kNotScanTask, u"Not_A_Scan", settings::AppSettings{});
    }

    // Asks one question and gives back both the result code and the action, also on failure, since
    // a failed call still has to choose a default. The action starts as kPassedIn, so a value the
    // decider never wrote can be recognized.
    result_t Ask(std::uint32_t offered, threats_disinfect::IThreatInfo* context, std::uint32_t& action) {
        Actions::Type chosen = static_cast<Actions::Type>(kPassedIn);
        // Starts as something other than zero, so the check after the call proves that the decider
        // cleared it.
        ozu::bool_t retry = 7;
        const result_t result = m_decider->AskAction(offered, 0, 0, context, chosen, retry);
        EXPECT_EQ(retry, 0);
        action = chosen;
        return result;
    }

    vorn_test::ComponentLocator m_locator;
    vorn_test::FakeTaskInfo m_tasks;
    // Keeps a reference to m_tasks, which is declared before it and so is destroyed after it.
    FakeTaskManager m_taskManager{m_tasks};
    FakePublisher m_publisher;
    FakeAppSettings m_appSettings;
    settings::ODSSettings m_scan;
    FakeThreat m_threat;
    ozu::objptr_t<ThreatActionDecider> m_decider;
};

TEST_F(ThreatActionDeciderTest, ActionsFromTheOfferedSetAndTheTasksFirstAndSecondAction) {
    constexpr std::uint32_t kCure = Actions::Cure, kDelete = Actions::Delete,
                            kArchive = Actions::DeleteArchive, kQuarantine = Actions::Quarantine,
                            kSkip = Actions::Skip, kBlock = Actions::Block;
    struct Case {
        const char* name;
        std::uint32_t offered;
        Action::Type first;
        Action::Type second;
        std::uint32_t task;
        InterceptorProtectionMode::Type mode;
        std::uint32_t expected;
    };
    const auto notify = InterceptorProtectionMode::Notify;
    const auto block = InterceptorProtectionMode::Block;
    // Each row gives the offered set, the two configured actions, the task and the mode. For
    // example, with Delete and Skip offered, Disinfect first and Recommended second, Disinfect
    // means Cure, which is not offered; the second action then takes the default of the offered
    // set, Delete. Skip and Block can also be the answer without being offered, as in the rows
    // with Allow twice.
    const Case cases[] = {
        {"cure offered, first disinfect", kCure | kDelete, Action::Disinfect, Action::Remove, kScanTask,
         block, kCure},
        {"first skip not offered, second remove", kCure | kDelete, Action::Skip, Action::Remove, kScanTask,
         block, kDelete},
        {"delete wins over the archive rule", kDelete | kArchive, Action::Remove, Action::Skip, kScanTask,
         block, kDelete},
        {"archive only, first remove", kArchive, Action::Remove, Action::Skip, kScanTask, block, kArchive},
        {"archive only, second offered", kArchive | kSkip, Action::Disinfect, Action::Skip, kScanTask, block,
         kSkip},
        {"archive only, second remove", kArchive, Action::Disinfect, Action::Remove, kScanTask, block,
         kArchive},
        {"archive only, nothing fits", kArchive, Action::Disinfect, Action::Block, kScanTask, block, kSkip},
        {"recommended takes the default", kCure | kQuarantine | kDelete, Action::Recommended, Action::Skip,
         kScanTask, block, kCure},
        {"recommended, quarantine before delete", kQuarantine | kDelete, Action::Skip, Action::Recommended,
         kScanTask, block, kQuarantine},
        {"recommended with nothing offered keeps the engine's value", 0, Action::Recommended, Action::Skip,
         kScanTask, block, kPassedIn},
        // What the platform's engine offers: the first action holds, even beside a recommended second.
        {"skip offered, first skip, second recommended", kDelete | kSkip, Action::Skip, Action::Recommended,
         kScanTask, block, kSkip},
        {"skip offered, first skip, second remove", kDelete | kSkip, Action::Skip, Action::Remove, kScanTask,
         block, kSkip},
        {"skip offered, first recommended", kDelete | kSkip, Action::Recommended, Action::Skip, kScanTask,
         block, kDelete},
        {"skip offered, first disinfect, second recommended", kDelete | kSkip, Action::Disinfect,
         Action::Recommended, kScanTask, block, kDelete},
        {"skip offered, first disinfect, second skip", kDelete | kSkip, Action::Disinfect, Action::Skip,
         kScanTask, block, kSkip},
        {"allow and allow: skip", kCure | kDelete, Action::Allow, Action::Allow, kScanTask, block, kSkip},
        {"allow and allow on the protection task: block", kCure | kDelete, Action::Allow, Action::Allow,
         kProtectionTask, block, kBlock},
        {"protection task, notify mode: block", kCure | kDelete, Action::Disinfect, Action::Remove,
         kProtectionTask, notify, kBlock},
        {"another task, notify mode: its actions", kCure | kDelete, Action::Disinfect, Action::Remove,
         kScanTask, notify, kCure},
    };
    for (const Case& c : cases) {
        // The decider was created before the loop, so these rows also show that it reads the
        // task's settings at each question.
        SetActions(c.first, c.second);
        m_appSettings.mode = c.mode;
        m_threat.properties.taskId = c.task;
        std::uint32_t action = 0;
        EXPECT_EQ(Ask(c.offered, &m_threat, action), ozu::sOk) << c.name;
        EXPECT_EQ(action, c.expected) << c.name;
    }
}

// Delete is offered and both actions are Remove, so without the mask the answer would be Delete.
// Skip, which is not offered, can come only from the name matching "Excluded.*".
TEST_F(ThreatActionDeciderTest, AnExcludedThreatNameIsSkippedBeforeTheActionsAreRead) {
    SetActions(Action::Remove, Action::Remove);
    m_threat.threatName = "Excluded.Sample";
    std::uint32_t action = 0;
    EXPECT_EQ(Ask(Actions::Delete, &m_threat, action), ozu::sOk);
    EXPECT_EQ(action, Actions::Skip);

    // The stored records still hold the old switch until SetActions copies m_scan again.
    m_scan.scan.useExcludeThreats = false;
    SetActions(Action::Remove, Action::Remove);
    EXPECT_EQ(Ask(Actions::Delete, &m_threat, action), ozu::sOk);
    EXPECT_EQ(action, Actions::Delete) << "with the switch off the mask does not count";
}

TEST_F(ThreatActionDeciderTest, AFailedStepReturnsItsCodeWithTheDefaultAction) {
    struct Case {
        const char* name;
        std::function<void(FakeThreat&, ThreatActionDeciderTest&)> breakIt;
        result_t expected;
        const char* message;
    };
    // Each row breaks one step and names the code expected for it. Codes from the fakes come
    // through unchanged, such as eNotFound for task 55, which has no record. Missing properties
    // come with a success code from the fake, so eFail is the decider's own.
    const Case cases[] = {
        {"object information", [](FakeThreat& t, auto&) { t.objectResult = ozu::eNotReady; }, ozu::eNotReady,
         "Cannot get object info"},
        {"no properties", [](FakeThreat& t, auto&) { t.hasProperties = false; }, ozu::eFail,
         "Cannot get vantor task id"},
        {"task id of another type", [](FakeThreat& t, auto&) { t.properties.asText = true; },
         ozu::eInvalidType, "Cannot get vantor task id"},
        {"unknown task", [](FakeThreat& t, auto&) { t.properties.taskId = 55; }, ozu::eNotFound,
         "Failed to get task info for vantor task: 55"},
        {"settings of another kind", [](FakeThreat& t, auto&) { t.properties.taskId = kNotScanTask; },
         ozu::eFail, "Cannot get excluded threats"},
        {"verdict", [](FakeThreat& t, auto&) { t.verdictResult = ozu::eAccessDenied; }, ozu::eAccessDenied,
         "adea43c4-fe8c-4f0f-a077-d3851ee41504"},
    };
    for (const Case& c : cases) {
        // A new detection for each row, so that an earlier broken step does not stop the next row
        // sooner.
        FakeThreat threat;
        c.breakIt(threat, *this);
        std::uint32_t action = 0;
        EXPECT_EQ(Ask(Actions::Cure | Actions::Delete, &threat, action), c.expected) << c.name;
        EXPECT_EQ(action, Actions::Cure) << c.name;
        // The tracer collects lines over the whole loop, so the last one belongs to this row. The
        // assertion must come first because back() needs a list that is not empty.
        ASSERT_FALSE(m_locator.tracer.Texts(ozu::eTraceError).empty()) << c.name;
        EXPECT_TRUE(m_locator.tracer.Texts(ozu::eTraceError).back().ends_with(c.message))
            << c.name << ": " << m_locator.tracer.Texts(ozu::eTraceError).back();
    }
}

TEST_F(ThreatActionDeciderTest, AnExceptionOfAnyKindBecomesAFailedResult) {
    m_threat.throws = true;
    std::uint32_t action = 0;
    // Any failure code will do here; the point is that the exception does not leave AskAction and
    // that an action is still chosen.
    EXPECT_TRUE(OZU_FAILED(Ask(Actions::Delete, &m_threat, action)));
    EXPECT_EQ(action, Actions::Delete);
}

TEST_F(ThreatActionDeciderTest, ANullContextIsAnInvalidArgumentWithTheDefaultSet) {
    std::uint32_t action = 0;
    EXPECT_EQ(Ask(Actions::Quarantine | Actions::Delete, nullptr, action), ozu::eInvalidArgument);
    // Quarantine comes before Delete in the default order, as it does for a Recommended action.
    EXPECT_EQ(action, Actions::Quarantine);
    EXPECT_EQ(m_locator.tracer.Texts(ozu::eTraceError),
              std::vector<std::string>{"ThreatActionDecider::AskAction got invalid pointer to context"});
}

// Covers both ways of having no settings, a provider that fails and a provider that is not there.
// With readable settings in Block mode the global skip is not set.
TEST_F(ThreatActionDeciderTest, UnreadableApplicationSettingsCountAsTheGlobalSkip) {
    m_appSettings.result = ozu::eFail;
    EXPECT_TRUE(m_decider->GlobalSkipIsSet());
    m_appSettings.result = ozu::sOk;
    EXPECT_FALSE(m_decider->GlobalSkipIsSet());
    // The provider is refused after the decider exists, so the answer depends on a lookup made at
    // the time of the call.
    m_locator.Refuse<INonRemoteAppSettingsProvider>();
    EXPECT_TRUE(m_decider->GlobalSkipIsSet());
}

TEST_F(ThreatActionDeciderTest, ConvertedActionsAndTheComponentsOwnNeeds) {
    EXPECT_EQ(m_decider->ConvertAction(Action::Disinfect), Actions::Cure);
    EXPECT_EQ(m_decider->ConvertAction(Action::Remove), Actions::Delete);
    EXPECT_EQ(m_decider->ConvertAction(Action::Skip), Actions::Skip);
    EXPECT_EQ(m_decider->ConvertAction(Action::Block), Actions::Block);
    // Recommended and Allow have no single counterpart among the engine's actions, so they convert
    // to None.
    EXPECT_EQ(m_decider->ConvertAction(Action::Recommended), Actions::None);
    EXPECT_EQ(m_decider->ConvertAction(Action::Allow), Actions::None);

    // The first round offers nothing and fails at the task manager; the second offers that alone
    // and fails at the publisher. The messages thus also fix the order in which the two are
    // fetched.
    for (const bool publisher : {false, true}) {
        vorn_test::ComponentLocator locator;
        if (publisher) {
            locator.Offer<IQelTaskManager>(&m_taskManager);
        }
        ozu::objptr_t<ThreatActionDecider> decider;
        EXPECT_EQ(ozu::CreateInstance(&locator, decider.Ref()), ozu::eNoInterface);
        EXPECT_TRUE(locator.tracer.Texts(ozu::eTraceError)
                        .back()
                        .ends_with(publisher ? "Cannot get IEventPublisher" : "Cannot get TaskManager"));
    }
}

}  // namespace
}  // namespace qel
