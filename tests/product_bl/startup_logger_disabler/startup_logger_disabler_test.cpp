#include "product_bl/startup_logger_disabler/startup_logger_disabler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "platform/root_locator/root_locator.h"
#include "product_bl/rotate_file_channel/channel_configurator.h"
#include "product_bl/rotate_file_channel/trace_channel_setup.h"
#include "tests/product_bl/rotate_file_channel/traced_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using types::AdditionalName;
using types::EventName;
using types::TraceLevel;

template <class T>
ozu::objptr_t<T> Make() {
    return ozu::objptr_t<T>(new ozu::Object<T, ozu::SimpleObjectFactory>(), false);
}

// Keeps the one action it is given; the test fires it.
class FakeTimer : public ozu::object::Ifaces<ozu::ITimer> {
public:
    result_t Set(ozu::IRunnable* action, uint32_t delayMs) override {
        if (OZU_FAILED(setResult)) {
            return setResult;
        }
        armed = action;
        delay = delayMs;
        return ozu::sOk;
    }
    result_t SetPeriodic(ozu::IRunnable*, uint32_t) override { return ozu::eNotImplemented; }
    result_t SetPeriodicAfter(ozu::IRunnable*, uint32_t, uint32_t) override { return ozu::eNotImplemented; }
    result_t IsSet(ozu::IRunnable* action) override { return armed.get() == action ? ozu::sOk : ozu::sFalse; }
    result_t Cancel(ozu::IRunnable* action) override {
        if (armed.get() != action) {
            return ozu::sFalse;
        }
        armed.reset();
        return ozu::sOk;
    }
    void Fire() {
        ozu::objptr_t<ozu::IRunnable> action = armed;
        armed.reset();
        action->Run(nullptr);
    }

    ozu::objptr_t<ozu::IRunnable> armed;
    uint32_t delay = 0;
    result_t setResult = ozu::sOk;
};

class FakeSubscription : public ozu::object::Ifaces<IEventsSubscription> {
public:
    result_t Subscribe(IEventsReceiver* subscriber, const EventFilter& subscribed) override {
        if (OZU_FAILED(subscribeResult)) {
            return subscribeResult;
        }
        receiver = subscriber;
        filter = subscribed;
        return ozu::sOk;
    }
    result_t Unsubscribe(IEventsReceiver* subscriber) override {
        if (receiver != subscriber) {
            return ozu::eNotFound;
        }
        receiver = nullptr;
        return ozu::sOk;
    }

    IEventsReceiver* receiver = nullptr;
    EventFilter filter;
    result_t subscribeResult = ozu::sOk;
};

class FakeSettings : public ozu::object::Ifaces<INonRemoteAppSettingsProvider> {
public:
    result_t GetShadowedAppSettings(settings::AppSettings& out) override {
        out.traceLevel = level;
        return ozu::sOk;
    }
    TraceLevel::Type level = TraceLevel::Detailed;
};

Event TaskEvent(uint32_t state, const char16_t* type) {
    Event event(EventName::TaskStateChanged, types::DangerLevel::Informational, types::Initiator::Product);
    event.AddData(AdditionalName::TaskType, ozu::types::string16_t(type));
    event.AddData(AdditionalName::TaskState, state);
    return event;
}

// The platform's tracer with the channel that the service installs for General.StartupTraces, and the
// services that the disabler takes from its locator.
class DisablerTest : public testing::TracedFolder {
protected:
    void SetUp() override {
        TracedFolder::SetUp();
        InstallChannel();
        ASSERT_EQ(platform::CreateRootLocator(m_locator.Ref()), ozu::sOk);
    }
    void TearDown() override {
        m_disabler.reset();
        m_locator->Clear();
        TracedFolder::TearDown();
    }

    // A fresh folder with the channel of a start with General.StartupTraces and the level Detailed.
    void InstallChannel() {
        ASSERT_EQ(m_configurator->SetTracerChannel(nullptr), ozu::sOk);
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
        ASSERT_EQ(InstallTraceChannel(*m_configurator, Settings(TraceLevel::Detailed), true), ozu::sOk);
    }
    // How many lines of the main file end with text.
    long Traced(const std::string& text) const {
        long count = 0;
        std::istringstream lines(testing::ReadFile(MainFile()));
        for (std::string line; std::getline(lines, line);) {
            count += line.ends_with("\t" + text) ? 1 : 0;
        }
        return count;
    }

    void Register(bool settings = true, bool timer = true, bool subscription = true) {
        if (settings) {
            ASSERT_EQ(m_locator->Register(ozu::IidOf<INonRemoteAppSettingsProvider>(), 0, m_settings.get()),
                      ozu::sOk);
        }
        if (timer) {
            ASSERT_EQ(m_locator->Register(ozu::IidOf<ozu::ITimer>(), 0, m_timer.get()), ozu::sOk);
        }
        if (subscription) {
            ASSERT_EQ(m_locator->Register(ozu::IidOf<IEventsSubscription>(), 0, m_subscription.get()),
                      ozu::sOk);
        }
    }
    void Create() {
        m_disabler = ozu::objptr_t<StartupLoggerDisabler>(
            new ozu::Object<StartupLoggerDisabler, ozu::SimpleObjectFactory>(m_locator.get(), m_tracer.get()),
            false);
    }

    fs::path MainFile() const { return MainFiles().at(0); }

    ozu::objptr_t<platform::RootLocator> m_locator;
    ozu::objptr_t<FakeSettings> m_settings = Make<FakeSettings>();
    ozu::objptr_t<FakeTimer> m_timer = Make<FakeTimer>();
    ozu::objptr_t<FakeSubscription> m_subscription = Make<FakeSubscription>();
    ozu::objptr_t<StartupLoggerDisabler> m_disabler;
};

TEST_F(DisablerTest, ArmsFiveMinutesAndListensToTaskStatesUntilReleased) {
    Register();
    Create();
    ASSERT_TRUE(m_timer->armed);
    EXPECT_EQ(m_timer->delay, 300000u);
    ASSERT_NE(m_subscription->receiver, nullptr);
    EXPECT_EQ(m_subscription->filter.eventTypes.size(), 1u);
    EXPECT_EQ(m_subscription->filter.eventTypes[0], EventName::TaskStateChanged);
    ozu::types::string16_t name;
    EXPECT_EQ(m_subscription->receiver->GetReceiverName(name), ozu::sOk);
    EXPECT_EQ(name, u"StartupLoggerDisabler");
    m_disabler.reset();
    EXPECT_FALSE(m_timer->armed);
    EXPECT_EQ(m_subscription->receiver, nullptr);
    EXPECT_TRUE(StartupLogOpen());
}

enum class Trigger { ProductStart, Timeout, OasStarted, OdsStarted, OasStopped };

TEST_F(DisablerTest, EndsTheStartupLogOnceTheProductStartedAndTheOasTaskOrTheTimeoutCame) {
    struct Case {
        const char* what;
        std::vector<Trigger> triggers;
        int closedAt;  // the trigger after which the log is closed; -1: never
    };
    const Case cases[] = {
        {"timeout, then product start", {Trigger::Timeout, Trigger::ProductStart}, 1},
        {"OAS start, then product start", {Trigger::OasStarted, Trigger::ProductStart}, 1},
        {"product start, OAS start, timeout",
         {Trigger::ProductStart, Trigger::OasStarted, Trigger::Timeout},
         1},
        {"ODS and a stopped OAS", {Trigger::ProductStart, Trigger::OdsStarted, Trigger::OasStopped}, -1},
    };
    Register();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallChannel();
        Create();
        auto* receiver = m_subscription->receiver;
        for (size_t i = 0; i < c.triggers.size(); ++i) {
            switch (c.triggers[i]) {
                case Trigger::ProductStart:
                    m_disabler->ProductStarted();
                    break;
                case Trigger::Timeout:
                    m_timer->Fire();
                    break;
                case Trigger::OasStarted:
                    EXPECT_EQ(receiver->OnMessageReceive(TaskEvent(types::TaskState::Started, u"OAS")),
                              ozu::sOk);
                    break;
                case Trigger::OdsStarted:
                    EXPECT_EQ(receiver->OnMessageReceive(TaskEvent(types::TaskState::Started, u"ODS")),
                              ozu::sOk);
                    break;
                case Trigger::OasStopped:
                    EXPECT_EQ(receiver->OnMessageReceive(TaskEvent(types::TaskState::Stopped, u"OAS")),
                              ozu::sOk);
                    break;
            }
            EXPECT_EQ(StartupLogOpen(), c.closedAt < 0 || static_cast<int>(i) < c.closedAt)
                << "after trigger " << i;
        }
        EXPECT_EQ(Traced("Disabling logger ..."), c.closedAt < 0 ? 0 : 1);
        EXPECT_EQ(Traced("Logger already disabled"),
                  c.closedAt < 0 ? 0 : static_cast<long>(c.triggers.size()) - c.closedAt - 1);
        m_disabler.reset();
    }
}

TEST_F(DisablerTest, WhatTheSettingsAskForWhenTheStartupIsOver) {
    struct Case {
        TraceLevel::Type level;
        bool channel;
        uint32_t tracerLevel;
        bool mainFileOpen;
    };
    const Case cases[] = {{TraceLevel::Detailed, true, 800, true}, {TraceLevel::None, false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        m_settings->level = c.level;
        InstallChannel();
        m_locator->Clear();
        Register();
        Create();
        EXPECT_EQ(m_configurator->GetTracerLevel(), 1000u);
        m_disabler->ProductStarted();
        m_timer->Fire();
        EXPECT_FALSE(StartupLogOpen());
        EXPECT_EQ(HasChannel(), c.channel);
        EXPECT_EQ(m_configurator->GetTracerLevel(), c.tracerLevel);
        OZU_TRACE(m_tracer.get(), ozu::eTraceDebug, "after the start-up");
        OZU_TRACE(m_tracer.get(), ozu::eTracePrint, "printed after the start-up");
        const std::string startup = StartupLog();
        EXPECT_TRUE(testing::EndsWithTrailer(startup));
        EXPECT_NE(startup.find("Disabling logger ..."), std::string::npos);
        const std::string main = testing::ReadFile(MainFile());
        EXPECT_EQ(testing::EndsWithTrailer(main), !c.mainFileOpen);
        EXPECT_EQ(main.find("\tDBG\tafter the start-up\n") != std::string::npos, c.mainFileOpen);
        EXPECT_EQ(main.find("printed after"), std::string::npos);
        m_disabler.reset();
    }
}

TEST_F(DisablerTest, ATaskEventWithoutItsFieldsChangesNothing) {
    struct Case {
        const char* what;
        Event event;
        result_t result;
        const char* expression;
    };
    Event noState(EventName::TaskStateChanged, types::DangerLevel::Informational, types::Initiator::Product);
    noState.AddData(AdditionalName::TaskType, ozu::types::string16_t(u"OAS"));
    Event textState = noState;
    textState.AddData(AdditionalName::TaskState, std::string("Started"));
    Event noType(EventName::TaskStateChanged, types::DangerLevel::Informational, types::Initiator::Product);
    noType.AddData(AdditionalName::TaskState, uint32_t{types::TaskState::Started});
    const Case cases[] = {
        {"no state", noState, ozu::eNotFound,
         "event.GetAdditionalData( types::AdditionalName::TaskState, taskState)"},
        {"a state in words", textState, ozu::eFail,
         "event.GetAdditionalData( types::AdditionalName::TaskState, taskState)"},
        {"no type", noType, ozu::eNotFound,
         "event.GetAdditionalData( types::AdditionalName::TaskType, taskType)"},
    };
    Register();
    ozu::RecordingTracer record(ozu::eTraceDebug);
    m_disabler = ozu::objptr_t<StartupLoggerDisabler>(
        new ozu::Object<StartupLoggerDisabler, ozu::SimpleObjectFactory>(m_locator.get(), &record), false);
    m_disabler->ProductStarted();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_subscription->receiver->OnMessageReceive(c.event), c.result);
        const auto lines = record.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.level == ozu::eTraceError && line.text.find(c.expression) != std::string::npos;
        }));
        EXPECT_TRUE(StartupLogOpen());
    }
    // Events of other types are not looked at.
    EXPECT_EQ(
        m_subscription->receiver->OnMessageReceive(Event(
            EventName::ApplicationStarted, types::DangerLevel::Informational, types::Initiator::Product)),
        ozu::sOk);
    // The disabler holds the tracer of this scope.
    m_disabler.reset();
}

TEST_F(DisablerTest, AMissingServiceEndsTheConstructionWithNothingLeftArmed) {
    struct Case {
        const char* text;
        bool settings;
        bool timer;
        bool subscription;
        result_t setResult;
        result_t subscribeResult;
        result_t expected;
    };
    const Case cases[] = {
        {"Cannot get INonRemoteAppSettingsProvider interface", false, true, true, ozu::sOk, ozu::sOk,
         ozu::eNoInterface},
        {"Cannot get ITimer interface", true, false, true, ozu::sOk, ozu::sOk, ozu::eNoInterface},
        {"Cannot set timer", true, true, true, ozu::eAccessDenied, ozu::sOk, ozu::eAccessDenied},
        {"Cannot get IEventsSubscription interface", true, true, false, ozu::sOk, ozu::sOk,
         ozu::eNoInterface},
        {"Cannot subscribe to events", true, true, true, ozu::sOk, ozu::eAccessDenied, ozu::eAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_locator->Clear();
        Register(c.settings, c.timer, c.subscription);
        m_timer->setResult = c.setResult;
        m_subscription->subscribeResult = c.subscribeResult;
        ozu::RecordingTracer record(ozu::eTraceDebug);
        try {
            ozu::Object<StartupLoggerDisabler, ozu::SimpleObjectFactory> disabler(m_locator.get(), &record);
            ADD_FAILURE() << "constructed";
        } catch (const ozu::CheckResultFailedException& failed) {
            EXPECT_EQ(failed.GetResult(), c.expected);
        }
        EXPECT_FALSE(m_timer->armed);
        EXPECT_EQ(m_subscription->receiver, nullptr);
        const auto lines = record.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.level == ozu::eTraceError && line.text.ends_with(c.text);
        }));
    }
}

}  // namespace
}  // namespace qel
