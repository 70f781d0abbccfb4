/*
 * Builds the subscription object from a locator filled with fakes and checks what it asks for,
 * what it tells the engine and which code comes back when a step is refused. The engine fake keeps
 * its calls as a list of words, so the tests compare the whole order of subscribing and
 * unsubscribing. A separate test turns raw numbers into action and status names, including numbers
 * that have none.
 */
#include "product_bl/threats_manager/threats_subscriptions/threats_subscription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_common/antimalware/engine_names.h"
#include "qel_common/events/event_interfaces.h"
#include "tests/product_bl/threats_manager/threat_handling_fakes.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel {
namespace {

using antimalware::ThreatStatus;
using threats_disinfect::Actions;

class FakePublisher final : public vorn_test::StackObject<IEventPublisher> {
public:
    result_t Publish(const Event&) override { return ozu::sOk; }
};
class ThreatsSubscriptionTest : public ::testing::Test {
public:
    void SetUp() override {
        // The locator gets the addresses of the fixture's own members. The failure test runs this
        // again for each case to offer what the case before refused.
        m_locator.Offer<IEventPublisher>(&m_publisher)
            .Offer<ITaskInfoProvider>(&m_tasks)
            .Offer<IFileInfoCache>(&m_files)
            .Offer<IUserInfoCache>(&m_users)
            .Offer<antimalware::facade::IThreatProcessingEventsSubscription>(&m_engine);
    }

    // Looks for a part of an error line, so callers give only the expression or message they care
    // about.
    bool Traced(const std::string& text) const {
        for (const std::string& line : m_locator.tracer.Texts(ozu::eTraceError)) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    vorn_test::ComponentLocator m_locator;
    FakePublisher m_publisher;
    vorn_test::UnknownTasks m_tasks;
    vorn_test::UnknownFiles m_files;
    vorn_test::UnknownFileUsers m_users;
    vorn_test::FakeProcessingSubscription m_engine;
};

TEST_F(ThreatsSubscriptionTest, SubscribesTheEventsObjectUntilItIsReleasedAndAnswersNoInterface) {
    ozu::objptr_t<ThreatsSubscription> subscription;
    ASSERT_EQ(ozu::CreateInstance(&m_locator, subscription.Ref()), ozu::sOk);
    // Creation alone has to subscribe; no later call does it.
    ASSERT_NE(m_engine.subscribed.get(), nullptr);
    // The subscription cannot be reached through an interface, not even the events one: that
    // belongs to the separate object handed to the engine.
    for (const ozu::iid_t iid : {ozu::iid_t{0}, ozu::IidOf<ozu::IObject>(),
                                 ozu::IidOf<antimalware::facade::IThreatProcessingEvents>()}) {
        void* out = nullptr;
        EXPECT_EQ(subscription->QueryInterface(iid, &out), ozu::eNoInterface) << iid;
        EXPECT_EQ(out, nullptr) << iid;
    }
    // Dropping the last reference must unsubscribe and also give back the reference to the engine,
    // which here is a plain member of the fixture.
    subscription.reset();
    EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"subscribe", "unsubscribe"}));
    EXPECT_EQ(m_engine.References(), 0u);
}

TEST_F(ThreatsSubscriptionTest, AFailedStepEndsTheConstructionWithItsCode) {
    struct Case {
        const char* name;
        void (*prepare)(ThreatsSubscriptionTest&);
        const char* message;
        std::vector<std::string> calls;
        int engineAsked;  // how often the engine's subscription interface was asked for
    };
    // Events object first, engine second: without the user cache the engine is not even asked for.
    // A refused Subscribe is still followed by an unsubscribe, which the engine answers as
    // unknown.
    const Case cases[] = {
        {"refused subscription",
         [](ThreatsSubscriptionTest& t) { t.m_engine.result = ozu::eAccessDenied; },
         "m_processingSubscription->Subscribe(m_threatEvents)",
         {"subscribe", "unsubscribe unknown"},
         1},
        {"no engine",
         [](ThreatsSubscriptionTest& t) {
             t.m_locator.Refuse<antimalware::facade::IThreatProcessingEventsSubscription>(ozu::eAccessDenied);
         },
         "Cannot get antimalware::facade::IThreatProcessingEventsSubscription interface",
         {},
         1},
        {"no user cache",
         [](ThreatsSubscriptionTest& t) { t.m_locator.Refuse<IUserInfoCache>(ozu::eAccessDenied); },
         "Cannot create ThreatProcessingEvents instance",
         {},
         0},
    };
    for (const Case& c : cases) {
        // One fixture serves the whole loop, so the result and the call list of the case before
        // must be reset by hand.
        SetUp();
        m_engine.result = ozu::sOk;
        m_engine.calls.clear();
        c.prepare(*this);
        // The fetch counter keeps running across the cases; only its growth during this creation
        // counts.
        const int engineFetches =
            m_locator.Fetches<antimalware::facade::IThreatProcessingEventsSubscription>();
        ozu::objptr_t<ThreatsSubscription> subscription;
        EXPECT_EQ(ozu::CreateInstance(&m_locator, subscription.Ref()), ozu::eAccessDenied) << c.name;
        EXPECT_EQ(subscription.get(), nullptr) << c.name;
        // Error lines pile up over the loop, so each case needs a message that no earlier case
        // traces.
        EXPECT_TRUE(Traced(c.message)) << c.name;
        EXPECT_EQ(m_engine.calls, c.calls) << c.name;
        EXPECT_EQ(
            m_locator.Fetches<antimalware::facade::IThreatProcessingEventsSubscription>() - engineFetches,
            c.engineAsked)
            << c.name;
    }
    EXPECT_TRUE(Traced("Cannot subscribe to IThreatProcessingEventsSubscription"));
}

TEST(EngineNames, ExactlyOneActionOrAllHasAName) {
    // A name needs a single known bit or the full mask: 0x30 is 0x10 and 0x20 together and gets
    // Unknown, as do zero and 0x200000, the bit after the last named one here.
    const std::pair<std::uint32_t, const char16_t*> actions[] = {
        {0x1, u"ReportOnly"}, {0x20, u"Delete"},  {0x2000, u"Skip"}, {0x100000, u"RemovedFromBackup"},
        {0xFFFFFFF, u"All"},  {0x30, u"Unknown"}, {0, u"Unknown"},   {0x200000, u"Unknown"},
    };
    for (const auto& [value, name] : actions) {
        EXPECT_EQ(ToString(static_cast<Actions::Type>(value)), ozu::types::string16_t(name)) << value;
    }
    // Values may have gaps: 8 has no name although 13 does.
    const std::pair<std::uint32_t, const char16_t*> statuses[] = {
        {0, u"Untreated"}, {4, u"Deleted"}, {8, u"Unknown"}, {13, u"RolledBack"}, {14, u"Unknown"},
    };
    for (const auto& [value, name] : statuses) {
        EXPECT_EQ(ToString(static_cast<ThreatStatus::Type>(value)), ozu::types::string16_t(name)) << value;
    }
}

}  // namespace
}  // namespace qel
