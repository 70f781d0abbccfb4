/*
 * Checks two observers that turn ixa callbacks into product events, each running against fakes
 * handed out by a component locator. A fake service keeps the callback pointer an observer
 * subscribes with, and the test then calls that pointer as the service would. The outcome is read
 * from the recording publisher, the recording tracer and the returned code. One observer watches
 * service availability and client errors and looks for a missing provider again when bases are
 * applied; the other watches changes of the network segment. What the locator offers has to be set
 * before the observer is created, because both subscribe during construction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "product_bl/ixa/discovery_events_observer.h"
#include "product_bl/ixa/ixa_events_observer.h"
#include "tests/support/fake_event_bus.h"
#include "tests/support/fake_locator.h"

namespace qel {
namespace {

using types::EventName;

class FakeSwitch final : public vorn_test::StackObject<IQelIxaSwitch> {
public:
    result_t IsIxaInUse() override { return inUse; }
    // The answer is the result code itself: sOk means in use and sFalse means not in use. Tests
    // change it between callbacks.
    result_t inUse = ozu::sOk;
};

class FakeStatusProvider final : public vorn_test::StackObject<ixa::IIxaStatusProvider> {
public:
    result_t GetIxaStatus(bool& available) override {
        available = false;
        return ozu::sOk;
    }
    result_t Subscribe(ixa::IIxaStatusEvent* events) override {
        // Counted before the outcome is known, so a refused attempt shows up in the count as well.
        ++subscriptions;
        if (OZU_SUCCEEDED(subscribeResult)) {
            subscriber = events;
        }
        return subscribeResult;
    }
    result_t Unsubscribe(ixa::IIxaStatusEvent* events) override {
        // A pointer other than the subscribed one is refused and the present subscription stays.
        // An observer that unsubscribed with the wrong pointer would leave subscriber set, which
        // the release test would notice.
        if (subscriber.get() != events) {
            return ozu::eNotFound;
        }
        subscriber.reset();
        return ozu::sOk;
    }
    ozu::objptr_t<ixa::IIxaStatusEvent> subscriber;
    int subscriptions = 0;
    result_t subscribeResult = ozu::sOk;
};

Event BasesApplied() {
    return Event(EventName::BasesApplied, types::DangerLevel::Informational, types::Initiator::Product);
}

// Compares only the end of a line, so whatever the tracer puts in front of the message does not
// matter.
bool Traced(const ozu::RecordingTracer& tracer, int32_t level, const std::string& text) {
    for (const auto& line : tracer.Texts(level)) {
        if (line.ends_with(text)) {
            return true;
        }
    }
    return false;
}

// The provider and the switch are not offered in SetUp, because whether they can be found is what
// the tests vary. Each test therefore sets up the locator first and calls Create itself.
class IxaEventsObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_locator.Offer<IEventsSubscription>(&m_bus).Offer<IEventPublisher>(&m_publisher);
    }
    // m_observer is the reference that keeps the observer going: resetting it is enough to end the
    // subscriptions to the bus and to the provider.
    void Create() {
        m_observer =
            ozu::objptr_t<IxaEventsObserver>(new ozu::Object<IxaEventsObserver, ozu::SimpleObjectFactory>(
                                                 &m_locator, ozu::objptr_t<ozu::ITracer>(&m_locator.tracer)),
                                             false);
    }
    // Null until a subscription has succeeded, and null again after the observer has unsubscribed.
    ixa::IIxaStatusEvent* Events() const { return m_provider.subscriber.get(); }

    vorn_test::ComponentLocator m_locator;
    vorn_test::FakeEventsSubscription m_bus;
    vorn_test::FakeEventPublisher<IEventPublisher> m_publisher;
    FakeSwitch m_switch;
    FakeStatusProvider m_provider;
    // Declared last, so it is destroyed first, while the fakes it unsubscribes from still exist.
    ozu::objptr_t<IxaEventsObserver> m_observer;
};

// Walks through the combinations of availability and use on one observer. Available gives a debug
// trace, unavailable but not in use gives nothing, and unavailable while in use gives the single
// event.
TEST_F(IxaEventsObserverTest, UnavailableWhileInUsePublishesOneEventAndOtherwiseNone) {
    m_locator.Offer<ixa::IIxaStatusProvider>(&m_provider).Offer<IQelIxaSwitch>(&m_switch);
    Create();
    ASSERT_NE(Events(), nullptr);

    EXPECT_EQ(Events()->IxaAvailable(true), ozu::sOk);
    EXPECT_TRUE(Traced(m_locator.tracer, ozu::eTraceDebug, "ixa is available: yes"));
    EXPECT_TRUE(m_publisher.Events().empty());

    m_switch.inUse = ozu::sFalse;
    EXPECT_EQ(Events()->IxaAvailable(false), ozu::sOk);
    EXPECT_TRUE(m_publisher.Events().empty());

    m_switch.inUse = ozu::sOk;
    // Taken before the callback, so the event's date, in seconds like std::time, cannot be
    // smaller.
    const int64_t before = std::time(nullptr);
    EXPECT_EQ(Events()->IxaAvailable(false), ozu::sOk);
    const auto events = m_publisher.Events();
    // Exactly one event also proves that the two earlier callbacks published nothing late, since
    // the publisher keeps its events for the whole test.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventName::IxaServiceUnavailable);
    EXPECT_EQ(events[0].dangerLevel, types::DangerLevel::Informational);
    EXPECT_EQ(events[0].initiator, types::Initiator::Product);
    EXPECT_FALSE(events[0].user.has_value());
    EXPECT_TRUE(events[0].additionalFields.empty());
    EXPECT_EQ(events[0].id, 0);
    EXPECT_GE(events[0].date, before);

    // A refused publication is traced with the event's name; the callback still succeeds.
    m_publisher.result = ozu::eAccessDenied;
    EXPECT_EQ(Events()->IxaAvailable(false), ozu::sOk);
    EXPECT_TRUE(Traced(m_locator.tracer, ozu::eTraceError, "Cannot publish IXA event IxaServiceUnavailable"));

    // The remaining callbacks differ: a change of the statistics is accepted, a change of the
    // licence is answered as not implemented.
    EXPECT_EQ(Events()->IxaStatDataChanged(), ozu::sOk);
    EXPECT_EQ(Events()->IxaLicenseChanged(), ozu::eNotImplemented);
}

// The switch is refused before Create, yet construction succeeds. The lookup fails only when
// unavailability is reported, and its code goes back to the caller of the callback.
TEST_F(IxaEventsObserverTest, WithoutASwitchTheLookupFailureIsReturned) {
    m_locator.Offer<ixa::IIxaStatusProvider>(&m_provider).Refuse<IQelIxaSwitch>(ozu::eNoInterface);
    Create();
    EXPECT_EQ(Events()->IxaAvailable(false), ozu::eNoInterface);
    EXPECT_TRUE(Traced(m_locator.tracer, ozu::eTraceError, "Cannot get IQelIxaSwitch interface"));
    EXPECT_TRUE(m_publisher.Events().empty());
}

TEST_F(IxaEventsObserverTest, TheProtocolErrorAloneBecomesAnEvent) {
    // The switch is not offered here and the event still comes out, so this path does not depend
    // on it.
    m_locator.Offer<ixa::IIxaStatusProvider>(&m_provider);
    Create();
    // ProcessError is called on the concrete type. The downcast is valid only as long as the
    // observer subscribes with an IxaClientEvents object.
    auto* events = static_cast<IxaClientEvents*>(Events());
    EXPECT_EQ(events->ProcessError(ozu::eFail), ozu::sOk);
    EXPECT_TRUE(m_publisher.Events().empty());
    // The literal does not fit a signed 32-bit integer and is unsigned, hence the cast. Both calls
    // return sOk, so the published event is what tells this code from the general failure before
    // it.
    EXPECT_EQ(events->ProcessError(static_cast<result_t>(0x8024001B)), ozu::sOk);
    const auto published = m_publisher.Events();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].type, EventName::IxaServiceProtocolNotSupported);
    EXPECT_EQ(published[0].dangerLevel, types::DangerLevel::Informational);
    EXPECT_EQ(published[0].initiator, types::Initiator::Product);
}

// A provider missing at construction is traced but does not make construction fail. The observer
// follows BasesApplied on the bus and uses that event as the moment to look again.
TEST_F(IxaEventsObserverTest, AMissingProviderIsLookedForOnEveryBasesAppliedUntilFound) {
    m_locator.Refuse<ixa::IIxaStatusProvider>(ozu::eNoInterface);
    Create();
    EXPECT_TRUE(Traced(m_locator.tracer, ozu::eTraceError, "Cannot get ixa::IIxaStatusProvider interface"));
    EXPECT_TRUE(Traced(m_locator.tracer, ozu::eTraceError, "Cannot subscribe to ixa status provider"));
    EXPECT_TRUE(m_bus.Follows(EventName::BasesApplied, u"IxaEventsObserver"));

    // The provider is still missing, and the failed lookup is what the bus gets back.
    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::eNoInterface);
    m_locator.Offer<ixa::IIxaStatusProvider>(&m_provider);
    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::sOk);
    EXPECT_NE(Events(), nullptr);
    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::sOk);
    EXPECT_EQ(m_provider.subscriptions, 1);
    // One lookup in the constructor, one at the first delivery and one at the second, which finds
    // the provider. The third delivery adds none, because the provider is already held.
    EXPECT_EQ(m_locator.Fetches<ixa::IIxaStatusProvider>(), 3);

    // Release has to undo both subscriptions and drop the provider. A reference left on a fake
    // would outlive the observer that took it.
    m_observer.reset();
    EXPECT_EQ(m_bus.receiver, nullptr);
    EXPECT_EQ(Events(), nullptr);
    EXPECT_EQ(m_provider.References(), 0u);
}

// Looking again is for a provider that could not be found. One that was found and refused counts
// as settled, so the next BasesApplied succeeds without a second attempt.
TEST_F(IxaEventsObserverTest, AProviderThatRefusesTheSubscriptionIsNotAskedAgain) {
    m_provider.subscribeResult = ozu::eAccessDenied;
    m_locator.Offer<ixa::IIxaStatusProvider>(&m_provider);
    Create();
    EXPECT_EQ(m_bus.Deliver(BasesApplied()), ozu::sOk);
    EXPECT_EQ(m_provider.subscriptions, 1);
}

// Unlike the provider, the bus is required, and a missing bus and a refusing bus give different
// exception types. A constructor that throws gets no destructor call, so the reference count at
// the end checks that the bus was let go on that path too.
TEST_F(IxaEventsObserverTest, ConstructionThrowsWithoutTheBusOrWhenItRefuses) {
    m_locator.Refuse<IEventsSubscription>();
    EXPECT_THROW(Create(), ozu::GetInterfaceException);
    m_locator.Offer<IEventsSubscription>(&m_bus);
    m_bus.subscribeResult = ozu::eAccessDenied;
    EXPECT_THROW(Create(), ozu::CheckResultFailedException);
    EXPECT_EQ(m_bus.References(), 0u);
}

class FakeDiscovery final : public vorn_test::StackObject<ixa::IDiscoveryEventSubscription> {
public:
    result_t Subscribe(ixa::IDiscoveryEvent* events) override {
        if (OZU_SUCCEEDED(subscribeResult)) {
            subscriber = events;
        }
        return subscribeResult;
    }
    result_t Unsubscribe(ixa::IDiscoveryEvent* events) override {
        // Compared before the reset, which would clear the pointer. Any argument is accepted, and
        // the flag tells whether it was the subscribed one.
        unsubscribed = subscriber.get() == events;
        subscriber.reset();
        return ozu::sOk;
    }
    ozu::objptr_t<ixa::IDiscoveryEvent> subscriber;
    bool unsubscribed = false;
    result_t subscribeResult = ozu::sOk;
};

class DiscoveryEventsObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_locator.Offer<ixa::IDiscoveryEventSubscription>(&m_discovery)
            .Offer<INonRemoteEventPublisher>(&m_publisher);
    }
    // Creation goes through CreateInstance, so a failure arrives as a result code and not as an
    // exception.
    result_t Create() { return ozu::CreateInstance(&m_locator, m_observer.Ref()); }

    vorn_test::ComponentLocator m_locator;
    FakeDiscovery m_discovery;
    vorn_test::FakeEventPublisher<INonRemoteEventPublisher> m_publisher;
    ozu::objptr_t<DiscoveryEventsObserver> m_observer;
};

// A null name leaves that entry absent, which is different from an entry with an empty name.
// Without a current name the confirmed flag has nowhere to go and is ignored.
ixa::SegmentChangedInfo Change(const char* previous, const char* current, bool confirmed) {
    ixa::SegmentChangedInfo info;
    if (previous != nullptr) {
        info.previous = ixa::SegmentEntry{previous};
    }
    if (current != nullptr) {
        info.current = ixa::FlaggedSegmentEntry{current, confirmed};
    }
    return info;
}

// The event needs a first entry named exactly "global" and a confirmed second entry with another
// name. The rows after the first each break one part of this; "Global" and "global " show that
// neither case nor blanks are forgiven.
TEST_F(DiscoveryEventsObserverTest, OnlyALeaveOfTheGlobalSegmentForAConfirmedOtherOneIsAnEvent) {
    ASSERT_EQ(Create(), ozu::sOk);
    ASSERT_TRUE(m_discovery.subscriber);
    struct Case {
        const char* what;
        ixa::SegmentChangedInfo info;
        bool published;
    };
    const Case cases[] = {
        {"global to private", Change("global", "private", true), true},
        {"no first entry", Change(nullptr, "private", true), false},
        {"Global", Change("Global", "private", true), false},
        {"a trailing blank", Change("global ", "private", true), false},
        {"global to global", Change("global", "global", true), false},
        {"not confirmed", Change("global", "private", false), false},
        {"no second entry", Change("global", nullptr, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The publisher collects over all cases, so each case is measured against the count before
        // it. The first row raises it from 0 to 1, and the later rows must leave it at 1.
        const size_t before = m_publisher.Events().size();
        EXPECT_EQ(m_discovery.subscriber->SegmentChanged2(c.info), ozu::sOk);
        const auto events = m_publisher.Events();
        // Must stop the test on a mismatch, because back() below needs at least one event.
        ASSERT_EQ(events.size(), before + (c.published ? 1 : 0));
        if (c.published) {
            EXPECT_EQ(events.back().type, EventName::IxaServiceChanged);
            EXPECT_EQ(events.back().dangerLevel, types::DangerLevel::Informational);
            EXPECT_EQ(events.back().initiator, types::Initiator::Product);
            EXPECT_TRUE(events.back().additionalFields.empty());
        }
    }
    EXPECT_EQ(m_discovery.subscriber->SegmentChanged("private"), ozu::eNotImplemented);

    // Refused only now, after a successful creation. The failure shows that the publisher is
    // looked up when a change arrives and not kept from construction.
    m_locator.Refuse<INonRemoteEventPublisher>(ozu::eNoInterface);
    EXPECT_EQ(m_discovery.subscriber->SegmentChanged2(Change("global", "private", true)), ozu::eNoInterface);
    EXPECT_TRUE(Traced(m_locator.tracer, ozu::eTraceError, "Cannot get INonRemoteEventPublisher interface"));

    m_observer.reset();
    EXPECT_TRUE(m_discovery.unsubscribed);
    EXPECT_EQ(m_discovery.References(), 0u);
}

// Both ways to fail return the locator's or the service's own code and leave a trace. The last
// check makes sure that a half-built observer keeps no reference to the service that refused it.
TEST_F(DiscoveryEventsObserverTest, AMissingOrRefusingSubscriptionFailsTheConstruction) {
    m_locator.Refuse<ixa::IDiscoveryEventSubscription>(ozu::eNoInterface);
    EXPECT_EQ(Create(), ozu::eNoInterface);
    EXPECT_TRUE(
        Traced(m_locator.tracer, ozu::eTraceError, "Cannot get ixa::IDiscoveryEventSubscription interface"));
    m_locator.Offer<ixa::IDiscoveryEventSubscription>(&m_discovery);
    m_discovery.subscribeResult = ozu::eAccessDenied;
    EXPECT_EQ(Create(), ozu::eAccessDenied);
    EXPECT_TRUE(
        Traced(m_locator.tracer, ozu::eTraceError, "Cannot subscribe to IDiscoveryEventSubscription"));
    EXPECT_EQ(m_discovery.References(), 0u);
}

}  // namespace
}  // namespace qel
