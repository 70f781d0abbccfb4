/*
 * Publishes events on a real demultiplexer bus and compares the lines a syslog output hands to its
 * callback with the text WriteEventText gives for the same event. OutputOnBus fills a locator from
 * the settings and policy state that a case names, and CreateOutput then builds the output over
 * it, so whatever the output needs must be registered before that call. A table covers how the
 * settings, the policy and the built-in event types decide together. Two more tests cover
 * releasing the output and a locator that has no events subscription.
 */
#include "product_bl/syslog_output/syslog_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel_common/app_settings/policy_provider.h"
#include "qel_common/tools/event_text/event_text.h"
#include "tests/product_bl/event_storer/storer_harness.h"

namespace {

using qel::types::EventName;
using vorn_test::FakeSettingsProvider;
using vorn_test::StackObject;

// Answers IsSyslogEvent with `answer`, or fails when it has none.
class FakePolicy final : public StackObject<qel::IPolicyProvider> {
public:
    result_t CanTaskBeStarted(const TaskName&, bool&) const override { return ozu::eNotImplemented; }
    result_t CanTaskBeStopped(const TaskName&, bool&) const override { return ozu::eNotImplemented; }
    result_t CheckChangeList(const qel::settings::SettingsChangeList&,
                             ozu::types::string16_t&) const override {
        return ozu::eNotImplemented;
    }
    result_t AdjustSettingsToMatchPolicy(ozu::any_struct_t&) const override { return ozu::eNotImplemented; }
    result_t IsSyslogEvent(EventName::Type, bool& syslog) const override {
        // An empty answer fails and leaves the caller's flag untouched, which is how
        // Policy::Failing reaches the output.
        if (!answer) {
            return ozu::eFail;
        }
        syslog = *answer;
        return ozu::sOk;
    }
    result_t IsUserManageTasksAllowed(bool&, bool&) const override { return ozu::eNotImplemented; }

    std::optional<bool> answer;
};

enum class Settings { Missing, Failing, Disabled, Enabled };
enum class Policy { Missing, Failing, Yes, No };

// The bus without a storer (it delivers on the publishing thread) and a syslog output whose lines are
// kept, over a locator with the settings provider and the policy that a case asks for.
class OutputOnBus {
public:
    explicit OutputOnBus(Settings settings, Policy policy = Policy::Missing, bool subscription = true) {
        Check(platform::CreateRootLocator(m_locator.Ref()));
        // The allocator and the tracer are registered before the bus, since the bus is created
        // from this locator.
        ozu::objptr_t<ozu::IAllocator> allocator;
        Check(platform::CreateHeapAllocator(allocator.Ref()));
        Check(m_locator->Register(allocator));
        Check(m_locator->Register(ozu::IidOf<ozu::ITracer>(), 0, ozu::detail::NullTracer::Instance()));
        Check(ozu::CreateInstance(m_locator.get(), m_bus.Ref()));
        // Without the registration the bus still exists, but the output cannot find it through the
        // locator.
        if (subscription) {
            Check(m_locator->Register(ozu::IidOf<qel::IEventsSubscription>(), 0,
                                      static_cast<qel::IEventsSubscription*>(m_bus.get())));
        }
        if (settings != Settings::Missing) {
            m_settings.settings.useSyslog = settings == Settings::Enabled;
            // Zero answers left makes the settings unreadable; Disabled and Enabled take -1, as
            // their cases need a setting that can be read.
            m_settings.answersLeft = settings == Settings::Failing ? 0 : -1;
            Check(m_locator->Register(ozu::IidOf<qel::INonRemoteAppSettingsProvider>(), 0, &m_settings));
        }
        if (policy != Policy::Missing) {
            // A failing policy is registered all the same, with its answer left empty. That makes
            // it a different case from Missing, where the locator knows no policy at all.
            if (policy != Policy::Failing) {
                m_policy.answer = policy == Policy::Yes;
            }
            Check(m_locator->Register(ozu::IidOf<qel::IPolicyProvider>(), 0, &m_policy));
        }
    }
    // The output goes before the bus it is subscribed to. The locator is cleared last but still by
    // hand: it holds plain addresses of m_settings and m_policy, which are declared after it and
    // so are destroyed before it.
    ~OutputOnBus() {
        m_output.reset();
        m_bus.reset();
        m_locator->Clear();
    }

    // The callback captures this fixture and copies the line, because a string_view need not
    // outlive the call. Release gives up the creator's reference on both paths: after a failed
    // FinalConstruct nothing is kept in m_output, after a successful one m_output holds the
    // object.
    result_t CreateOutput() {
        auto* output = new ozu::Object<qel::SyslogOutput, ozu::SimpleObjectFactory>(
            m_locator.get(), [this](std::string_view line) { lines.emplace_back(line); });
        const result_t result = output->FinalConstruct();
        if (OZU_SUCCEEDED(result)) {
            m_output.reset(output);
        }
        output->Release();
        return result;
    }
    void ReleaseOutput() { m_output.reset(); }
    bool HasOutput() const { return static_cast<bool>(m_output); }
    qel::EventDemultiplexer& Bus() { return *m_bus; }

    std::vector<std::string> lines;

private:
    // Throws because gtest's fatal assertions cannot be used in a constructor; gtest reports the
    // exception as a failure of the running test.
    static void Check(result_t result) {
        if (OZU_FAILED(result)) {
            throw std::runtime_error("cannot set up the locator");
        }
    }

    ozu::objptr_t<platform::RootLocator> m_locator;
    ozu::objptr_t<qel::EventDemultiplexer> m_bus;
    ozu::objptr_t<qel::SyslogOutput> m_output;
    FakeSettingsProvider m_settings;
    FakePolicy m_policy;
};

std::string SyslogText(const qel::Event& event) {
    std::ostringstream text;
    qel::tools::WriteEventText(event, 1, text);
    return text.str();
}

qel::Event MakeEvent(EventName::Type type) {
    return qel::Event(type, qel::types::DangerLevel::Informational, qel::types::Initiator::Product);
}

// ApplicationStarted is one of the built-in syslog event types, UpdateProgressChanged is not.
constexpr EventName::Type kSyslogType = EventName::ApplicationStarted;
constexpr EventName::Type kOtherType = EventName::UpdateProgressChanged;

// One publication under the given settings and policy; written tells whether exactly one line or
// none is expected.
struct Case {
    const char* name;
    Settings settings;
    Policy policy;
    EventName::Type type;
    bool written;
};

// A policy that answers overrides the built-in set in both directions, but just while the settings
// enable syslog. Enabled with Yes writes kOtherType although the set lacks it, while Disabled with
// Yes writes nothing even for kSyslogType.
const Case kCases[] = {
    {"built-in set takes a syslog type", Settings::Enabled, Policy::Missing, kSyslogType, true},
    {"built-in set leaves other types", Settings::Enabled, Policy::Missing, kOtherType, false},
    {"disabled in the settings", Settings::Disabled, Policy::Missing, kSyslogType, false},
    {"disabled while the policy says yes", Settings::Disabled, Policy::Yes, kSyslogType, false},
    {"no settings provider", Settings::Missing, Policy::Missing, kSyslogType, false},
    {"settings cannot be read", Settings::Failing, Policy::Missing, kSyslogType, false},
    {"policy adds a type", Settings::Enabled, Policy::Yes, kOtherType, true},
    {"policy removes a type", Settings::Enabled, Policy::No, kSyslogType, false},
    {"policy without answer falls back to the set", Settings::Enabled, Policy::Failing, kSyslogType, true},
    {"policy without answer leaves other types", Settings::Enabled, Policy::Failing, kOtherType, false},
};

TEST(SyslogOutputTest, WritesAnEventAsOneLineOfItsSyslogTextExactlyWhenSettingsAndPolicyLetIt) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        OutputOnBus setup(c.settings, c.policy);
        // Creation succeeds in every row, also with missing or failing settings; such rows differ
        // by the absent line alone.
        ASSERT_EQ(setup.CreateOutput(), ozu::sOk);

        qel::Event event = MakeEvent(c.type);
        // The line break inside the file name puts the one-line rule to the test, since a raw copy
        // of the value would split the entry.
        ASSERT_EQ(event.AddData(qel::types::AdditionalName::FileName, std::string("/tmp/a\nb")), ozu::sOk);
        ASSERT_EQ(setup.Bus().Publish(event), ozu::sOk);

        // Comparing whole vectors checks the count too, so an event written twice would fail.
        const std::vector<std::string> expected =
            c.written ? std::vector<std::string>{SyslogText(event)} : std::vector<std::string>{};
        EXPECT_EQ(setup.lines, expected);
        for (const std::string& line : setup.lines) {
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
}

TEST(SyslogOutputTest, ReleasedOutputLeavesTheBus) {
    OutputOnBus setup(Settings::Enabled);
    ASSERT_EQ(setup.CreateOutput(), ozu::sOk);
    setup.ReleaseOutput();
    // Publishing still succeeds when the output has gone.
    ASSERT_EQ(setup.Bus().Publish(MakeEvent(kSyslogType)), ozu::sOk);
    EXPECT_TRUE(setup.lines.empty());
    // A new output subscribes as the first did.
    ASSERT_EQ(setup.CreateOutput(), ozu::sOk);
    // The event is kept in a variable so that the published object and the expected text come from
    // the same one.
    const qel::Event event = MakeEvent(kSyslogType);
    ASSERT_EQ(setup.Bus().Publish(event), ozu::sOk);
    EXPECT_EQ(setup.lines, std::vector<std::string>{SyslogText(event)});
}

TEST(SyslogOutputTest, CreationFailsWithoutTheEventsSubscription) {
    // The last argument keeps IEventsSubscription out of the locator while the settings stay
    // enabled, so the failure comes from the subscription.
    OutputOnBus setup(Settings::Enabled, Policy::Missing, false);
    EXPECT_TRUE(OZU_FAILED(setup.CreateOutput()));
    EXPECT_FALSE(setup.HasOutput());
}

}  // namespace
