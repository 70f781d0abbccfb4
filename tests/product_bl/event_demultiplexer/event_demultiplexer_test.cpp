/*
 * Drives the event bus through its publishing, subscribing and storer interfaces and checks who
 * gets which event, in what order and on which thread. Each test has a bus of its own, built on a
 * locator whose tracer is the second source of evidence: many checks look for trace text, so
 * rewording a message in the bus breaks them. Local receivers can be read as soon as Publish
 * returns, while remote ones are served by delivery threads and have to be awaited first.
 * Receivers live in the test body and are gone before TearDown, so a test that ends with a remote
 * one still subscribed calls ReleaseBus itself.
 */
#include "product_bl/event_demultiplexer/event_demultiplexer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "ozu/object/object.h"
#include "tests/product_bl/event_demultiplexer/bus_fixture.h"

namespace qel {
namespace {

using types::EventName;
using Types = std::vector<EventName::Type>;

// The exclusion list is cleared explicitly rather than left to the filter's defaults, so no type
// is held back. A test narrows the filter by adding to eventTypes, because an empty list there
// takes every type.
EventFilter TakeEverything() {
    EventFilter filter;
    filter.excludedEventTypes.clear();
    return filter;
}

// The check on uid is for presence, not value: 0 still gives the event a user. The role test
// depends on this to tell an event of root from one without any user.
Event MakeEvent(EventName::Type type, ozu::optional_t<std::uint32_t> uid = {}) {
    Event event(type, types::DangerLevel::Informational, types::Initiator::Product);
    if (uid)
        event.user = UserInfo{*uid, ozu::types::string16_t(u"someone")};
    return event;
}

// roles is a bit mask taken as an integer, so a test can pass a combination such as Role::User |
// Role::Auditor, or 0 for no role at all.
UserCred Cred(std::uint32_t uid, std::uint32_t roles) {
    UserCred cred;
    cred.uid = uid;
    cred.userName = u"peer";
    cred.pid = 4242;
    cred.role = static_cast<Role::Type>(roles);
    return cred;
}

class EventDemultiplexerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use m_bus without
    // checking it.
    void SetUp() override { ASSERT_EQ(ozu::CreateInstance(&m_locator, &m_bus), ozu::sOk); }
    void TearDown() override {
        // Null when ReleaseBus has already run, or when SetUp got no bus.
        if (m_bus != nullptr)
            m_bus->Release();
    }
    // Releases the bus (FinalRelease runs) while the test's receivers still exist.
    void ReleaseBus() {
        m_bus->Release();
        // Cleared so that TearDown does not give the same reference back twice; a test must not
        // touch m_bus after this.
        m_bus = nullptr;
    }
    bool Traced(int32_t level, const std::string& text) const { return m_locator.Traced(level, text); }
    // For lines written by delivery threads, where a single Traced call would race with them. It
    // polls 3000 times with 10 ms between, about 30 seconds, and looks once more at the end so
    // that a line arriving during the last sleep still counts.
    bool WaitForTrace(int32_t level, const std::string& text) const {
        for (int i = 0; i < 3000 && !Traced(level, text); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Traced(level, text);
    }
    // What the remote receiver got once everything queued for it is delivered: a last event, of a type
    // that every subscriber takes and the test publishes no other way, is published and awaited, and
    // left out of the answer.
    Types Drained(vorn_test::RemoteReceiver& remote) {
        // Works because one receiver gets its events in publishing order: once this one has come,
        // those queued before it are recorded. It needs a bus without a storer, since otherwise
        // the event would wait in the storer's queue, and a receiver that is still subscribed.
        static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskNotStarted));
        EXPECT_TRUE(remote.WaitForType(EventName::TaskNotStarted));
        Types types = remote.Types();
        types.erase(std::remove(types.begin(), types.end(), EventName::TaskNotStarted), types.end());
        return types;
    }

    // Outlives the bus, which TearDown releases before the fixture's members are destroyed.
    vorn_test::BusLocator m_locator;
    // An owned reference, given back by ReleaseBus or by TearDown, whichever comes first.
    EventDemultiplexer* m_bus = nullptr;
};

TEST_F(EventDemultiplexerTest, WithoutStorerPublishDeliversAtOnceUnnumbered) {
    vorn_test::LocalReceiver local(u"local");
    vorn_test::RemoteReceiver remote(u"remote");
    // The third argument is the caller's credential. Left empty it counts as admin, so nothing is
    // withheld because of its owner.
    ASSERT_EQ(m_bus->Subscribe(&remote, TakeEverything(), {}), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&local, TakeEverything()), ozu::sOk);

    const Event event = MakeEvent(EventName::TaskStateChanged);
    // The bus has two publishing interfaces and the casts choose between them, so both are
    // covered. This one leaves the caller's event intact, the other is handed a temporary.
    EXPECT_EQ(static_cast<IEventPublisher*>(m_bus)->Publish(event), ozu::sOk);
    EXPECT_EQ(static_cast<INonRemoteEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated)),
              ozu::sOk);

    // Local receivers within the call, remote ones in order on a thread of their own.
    ASSERT_EQ(local.received.size(), 2u);
    // The id stays 0 because numbers are given out by a storer and none is subscribed.
    EXPECT_EQ(local.received[0], std::make_pair(EventName::TaskStateChanged, Event::IdType{0}));
    EXPECT_EQ(local.threads[0], std::this_thread::get_id());
    // Also what makes the unlocked read of remote.threads below sound: both deliveries are
    // recorded and nothing more is published.
    ASSERT_TRUE(remote.WaitFor(2));
    EXPECT_EQ(remote.Types(), (Types{EventName::TaskStateChanged, EventName::TaskCreated}));
    EXPECT_NE(remote.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(Traced(ozu::eTraceDebug, " id=0, name=TaskStateChanged, level=Informational"));
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Event TaskStateChanged matched to local(0x"));
    ReleaseBus();
    EXPECT_EQ(remote.References(), 0u);
}

// With a storer subscribed, Publish only hands the event over; receivers get it when the storer
// gives it back through PublishStoredEvent.
TEST_F(EventDemultiplexerTest, WithStorerEventsAreDeliveredWhenStored) {
    vorn_test::TestStorer storer;
    vorn_test::TestStorer second;
    vorn_test::LocalReceiver local(u"local");
    ASSERT_EQ(m_bus->Subscribe(&local, TakeEverything()), ozu::sOk);
    ASSERT_EQ(m_bus->SubscribeStorer(storer), ozu::sOk);
    // The refusal must also leave the first storer in place, which the queue sizes below confirm:
    // both events go to storer and none to second.
    EXPECT_EQ(m_bus->SubscribeStorer(second), ozu::eFail);

    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated));
    static_cast<INonRemoteEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskDeleted));
    EXPECT_TRUE(local.received.empty());
    ASSERT_EQ(storer.queue.size(), 2u);
    EXPECT_TRUE(second.queue.empty());

    // Numbering starts at the storer's nextId of 100, so the events come out as 100 and 101 in the
    // order they were published. Local delivery happens inside this call, hence no wait.
    storer.Flush(*m_bus);
    EXPECT_EQ(local.received, (std::vector<std::pair<EventName::Type, Event::IdType>>{
                                  {EventName::TaskCreated, 100}, {EventName::TaskDeleted, 101}}));

    // The bus drops its reference to the storer and returns to delivering at once, so the next
    // event reaches the receiver with id 0.
    EXPECT_EQ(m_bus->UnsubscribeStorer(), ozu::sOk);
    EXPECT_EQ(storer.References(), 0u);
    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskStateChanged));
    EXPECT_EQ(local.received.back(), std::make_pair(EventName::TaskStateChanged, Event::IdType{0}));
}

// The two filters differ on purpose: the first takes only TaskCreated, the refused one would take
// everything. If the refused call replaced the filter, TaskDeleted would show up in the result.
TEST_F(EventDemultiplexerTest, SecondSubscriptionIsRefusedAndTheFirstFilterStays) {
    vorn_test::LocalReceiver local(u"twice");
    EventFilter first = TakeEverything();
    first.eventTypes.push_back(EventName::TaskCreated);
    ASSERT_EQ(m_bus->Subscribe(&local, first), ozu::sOk);
    EXPECT_EQ(m_bus->Subscribe(&local, TakeEverything()), ozu::eFail);
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Subscriber 'twice' already subscribed."));

    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated));
    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskDeleted));
    EXPECT_EQ(local.Types(), (Types{EventName::TaskCreated}));
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Event TaskDeleted not matched to twice(0x"));
}

TEST_F(EventDemultiplexerTest, UnsubscribeEndsDeliveryAndRefusesUnknownReceivers) {
    vorn_test::LocalReceiver local(u"local");
    vorn_test::RemoteReceiver remote(u"remote");
    vorn_test::LocalReceiver stranger(u"stranger");
    ASSERT_EQ(m_bus->Subscribe(&local, TakeEverything()), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&remote, TakeEverything(), {}), ozu::sOk);

    EXPECT_EQ(m_bus->Unsubscribe(&local), ozu::sOk);
    EXPECT_EQ(m_bus->Unsubscribe(&remote), ozu::sOk);
    // The reference has to be gone when Unsubscribe returns, because the caller may destroy the
    // receiver right after it.
    EXPECT_EQ(remote.References(), 0u);
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Subscriber 'remote' successfully unsubscribed."));
    EXPECT_EQ(m_bus->Unsubscribe(&stranger), ozu::eFail);
    EXPECT_TRUE(Traced(ozu::eTraceWarning, "Can't unsubscribe 'stranger'. It is not subscribed."));
    // The casts pick the overload, as a bare nullptr would fit both receiver interfaces. Null is
    // told apart from an unknown receiver: eInvalidArgument here, eFail for the stranger above.
    EXPECT_EQ(m_bus->Subscribe(static_cast<IEventsReceiver*>(nullptr), TakeEverything()),
              ozu::eInvalidArgument);
    EXPECT_EQ(m_bus->Unsubscribe(static_cast<IRemoteEventsReceiver*>(nullptr)), ozu::eInvalidArgument);

    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated));
    EXPECT_TRUE(local.received.empty());
    EXPECT_TRUE(remote.received.empty());
}

TEST_F(EventDemultiplexerTest, FinalReleaseDropsSubscribersAndRefusesLaterUnsubscribes) {
    vorn_test::LocalReceiver local(u"forgotten");
    vorn_test::RemoteReceiver remote(u"remote");
    vorn_test::TestStorer storer;
    ASSERT_EQ(m_bus->Subscribe(&local, TakeEverything()), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&remote, TakeEverything(), {}), ozu::sOk);
    ASSERT_EQ(m_bus->SubscribeStorer(storer), ozu::sOk);

    m_bus->AddRef();  // keeps the object alive past its FinalRelease for the call below
    // Called directly instead of through the last Release, so the stopped bus still exists and can
    // be asked to unsubscribe.
    m_bus->FinalRelease();
    EXPECT_TRUE(Traced(ozu::eTraceWarning, "Subscriber 'forgotten' is still subscribed."));
    EXPECT_TRUE(Traced(ozu::eTraceWarning, "Subscriber 'remote' is still subscribed."));
    EXPECT_EQ(remote.References(), 0u);
    EXPECT_EQ(storer.References(), 0u);
    // A stopped bus answers eFail even to a receiver that was subscribed until then, and its trace
    // gives the stop as the reason instead of calling the receiver unknown.
    EXPECT_EQ(m_bus->Unsubscribe(&local), ozu::eFail);
    EXPECT_TRUE(Traced(ozu::eTraceWarning, "Can't unsubscribe 'forgotten'. Application is already stopped"));
    // Balances the AddRef above; the fixture's own reference is left to TearDown.
    m_bus->Release();
}

// Each case publishes the same four events and compares what arrives. For the plain user with uid
// 1000, the threat of user 1000 passes, the threats of root and of nobody are withheld, and root's
// task state passes because that type is not owner-restricted, which leaves two. A wider role wins
// over User when both bits are set.
TEST_F(EventDemultiplexerTest, RemoteSubscriptionFollowsTheCallerRoles) {
    const struct {
        const char* what;
        ozu::optional_t<UserCred> cred;
        result_t result;
        Types received;  // of: own threat, threat of root, threat without user, task state of root
    } cases[] = {
        {"no credential counts as admin",
         {},
         ozu::sOk,
         {EventName::ThreatDetected, EventName::ThreatDetected, EventName::ThreatDetected,
          EventName::TaskStateChanged}},
        {"admin",
         Cred(1000, Role::Admin),
         ozu::sOk,
         {EventName::ThreatDetected, EventName::ThreatDetected, EventName::ThreatDetected,
          EventName::TaskStateChanged}},
        {"auditor",
         Cred(1000, Role::Auditor),
         ozu::sOk,
         {EventName::ThreatDetected, EventName::ThreatDetected, EventName::ThreatDetected,
          EventName::TaskStateChanged}},
        {"user and auditor",
         Cred(1000, Role::User | Role::Auditor),
         ozu::sOk,
         {EventName::ThreatDetected, EventName::ThreatDetected, EventName::ThreatDetected,
          EventName::TaskStateChanged}},
        {"user only sees its own restricted events",
         Cred(1000, Role::User),
         ozu::sOk,
         {EventName::ThreatDetected, EventName::TaskStateChanged}},
        {"no role", Cred(1000, 0), ozu::eAccessDenied, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vorn_test::RemoteReceiver remote(u"control");
        ASSERT_EQ(m_bus->Subscribe(&remote, TakeEverything(), c.cred), c.result);
        // The elements of an initializer list are const, so each event is copied into the loop
        // variable before it can be moved on. The events are published for the refused case too,
        // to show that nothing gets through.
        for (auto event :
             {MakeEvent(EventName::ThreatDetected, 1000u), MakeEvent(EventName::ThreatDetected, 0u),
              MakeEvent(EventName::ThreatDetected), MakeEvent(EventName::TaskStateChanged, 0u)}) {
            static_cast<INonRemoteEventPublisher*>(m_bus)->Publish(std::move(event));
        }
        // Drained only works for a subscribed receiver; in the refused case it would wait out its
        // time limit and fail.
        if (OZU_SUCCEEDED(c.result)) {
            EXPECT_EQ(Drained(remote), c.received);
            // Needed in each pass, since the receiver goes out of scope at the end of it while the
            // bus lives on.
            EXPECT_EQ(m_bus->Unsubscribe(&remote), ozu::sOk);
        } else {
            EXPECT_TRUE(remote.Types().empty());
        }
        EXPECT_EQ(remote.References(), 0u);
    }
}

// Only a remote receiver that answers eDisconnected counts as dead. It is marked on its delivery
// thread and removed by the following round, so the test needs two events with a wait between
// them.
TEST_F(EventDemultiplexerTest, UnreachableRemoteReceiverIsDroppedByTheNextRound) {
    vorn_test::RemoteReceiver gone(u"gone");
    vorn_test::RemoteReceiver failing(u"failing");
    vorn_test::LocalReceiver local(u"local");
    vorn_test::RemoteReceiver healthy(u"healthy");
    gone.result = ozu::remoting::eDisconnected;
    failing.result = ozu::eFail;
    local.result = ozu::remoting::eDisconnected;
    ASSERT_EQ(m_bus->Subscribe(&gone, TakeEverything(), {}), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&failing, TakeEverything(), {}), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&healthy, TakeEverything(), {}), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&local, TakeEverything()), ozu::sOk);

    // The publisher gets sOk although three of the four receivers fail: delivery errors are
    // traced, not returned.
    EXPECT_EQ(static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated)), ozu::sOk);
    // Without this wait the second Publish could run before the failure is known and find no dead
    // subscriber. The two checks that follow do not wait, so they rely on their lines being traced
    // before this one.
    ASSERT_TRUE(
        WaitForTrace(ozu::eTraceWarning, "Subscriber 'gone' is dropped: its delivery failed or timed out"));
    EXPECT_TRUE(
        Traced(ozu::eTraceError,
               "Event Demultiplexer isn`t able to send event: 4 to subscriber: gone, err=0x80020223"));
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "gone is possible dead, remove it"));

    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskStateChanged));
    // One, although three receivers report errors: failing answers eFail, which is not a lost
    // connection, and local is not remote.
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Found 1 dead subscribers"));
    EXPECT_EQ(gone.References(), 0u);
    EXPECT_EQ(gone.Types(), (Types{EventName::TaskCreated}));
    // A receiver that fails otherwise stays, and so do local receivers whatever they answer.
    const Types both = {EventName::TaskCreated, EventName::TaskStateChanged};
    // Waiting for the second event also means the first delivery has returned, so its error line
    // can be looked up below without polling.
    ASSERT_TRUE(failing.WaitFor(2));
    EXPECT_EQ(failing.Types(), both);
    EXPECT_TRUE(
        Traced(ozu::eTraceError,
               "Event Demultiplexer isn`t able to send event: 4 to subscriber: failing, err=0x8000004b"));
    ASSERT_TRUE(healthy.WaitFor(2));
    EXPECT_EQ(healthy.Types(), both);
    EXPECT_EQ(local.Types(), both);
    // Being dropped ends the subscription, so the receiver is now as unknown to the bus as one
    // that never subscribed.
    EXPECT_EQ(m_bus->Unsubscribe(&gone), ozu::eFail);
    ReleaseBus();
}

// The bus must not hold a lock over the callback that a nested Publish on the same thread would
// need. The order is fixed because the inbox records an event before it runs onReceive.
TEST_F(EventDemultiplexerTest, EventPublishedDuringDeliveryIsDeliveredInsideIt) {
    vorn_test::LocalReceiver local(u"republisher");
    local.onReceive = [&](const Event& event) {
        // Without this condition the nested event would publish another one, and so on without
        // end.
        if (event.type == EventName::TaskCreated) {
            static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskStateChanged));
        }
    };
    ASSERT_EQ(m_bus->Subscribe(&local, TakeEverything()), ozu::sOk);
    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated));
    EXPECT_EQ(local.Types(), (Types{EventName::TaskCreated, EventName::TaskStateChanged}));
}

// A remote receiver dropped as dead by a nested round and subscribed again before the outer round
// ends: the outer round must settle its own, old entry and leave the new one alone, or the next
// Unsubscribe would wait for ever.
TEST_F(EventDemultiplexerTest, ResubscribedReceiverIsNotSettledByAnOlderRound) {
    vorn_test::LocalReceiver trigger(u"trigger");
    vorn_test::RemoteReceiver remote(u"remote");
    ASSERT_EQ(m_bus->Subscribe(&trigger, TakeEverything()), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&remote, TakeEverything(), {}), ozu::sOk);
    remote.result = ozu::remoting::eDisconnected;
    // The receiver records this event and then answers eDisconnected, so TaskCreated is in its
    // list at the end although the delivery failed. The entry is now dead but stays until another
    // round removes it.
    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated));
    ASSERT_TRUE(WaitForTrace(ozu::eTraceWarning, "Subscriber 'remote' is dropped"));
    // Awaited separately because the disconnect count is read right after it.
    ASSERT_TRUE(WaitForTrace(ozu::eTraceInfo, "Subscriber 'remote' is disconnected"));
    EXPECT_EQ(remote.Disconnects(), 1);

    trigger.onReceive = [&](const Event& event) {
        // Keeps the callback from running again for the nested event published below and for the
        // closing event of Drained.
        if (event.type != EventName::TaskStateChanged) {
            return;
        }
        static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskSettingsChanged));  // drops it
        // Has to come before the new subscription, or the new entry would be dropped at its first
        // delivery like the old one.
        remote.result = ozu::sOk;
        EXPECT_EQ(m_bus->Subscribe(&remote, TakeEverything(), {}), ozu::sOk);
    };
    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskStateChanged));
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Found 1 dead subscribers"));

    // The new entry came after both rounds began, so it gets only what follows.
    EXPECT_EQ(Drained(remote), (Types{EventName::TaskCreated}));
    EXPECT_EQ(m_bus->Unsubscribe(&remote), ozu::sOk);
    EXPECT_EQ(remote.References(), 0u);
}

TEST_F(EventDemultiplexerTest, StalledRemoteReceiverHoldsUpNobodyAndIsDisconnectedWhenItsQueueIsFull) {
    vorn_test::RemoteReceiver stalled(u"stalled");
    vorn_test::RemoteReceiver healthy(u"healthy");
    vorn_test::LocalReceiver local(u"local");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Waits on a shared future, which stays ready once set, so deliveries after the release pass
    // straight through.
    stalled.onReceive = [&](const Event&) { released.wait(); };
    ASSERT_EQ(m_bus->Subscribe(&stalled, TakeEverything(), {}), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&healthy, TakeEverything(), {}), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&local, TakeEverything()), ozu::sOk);

    // One event keeps the stalled receiver busy, the queue behind it fills and one more overflows it,
    // while the healthy one takes each event as it comes.
    const size_t published = RemoteDelivery::kQueueCapacity + 2;
    for (size_t i = 0; i < published; ++i) {
        static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskStateChanged));
        // Keeps the healthy receiver's own queue from filling, so that only the stalled one can
        // overflow, and shows in each pass that the stalled one holds nobody up.
        ASSERT_TRUE(healthy.WaitFor(i + 1));
    }
    EXPECT_EQ(local.Types().size(), published);
    // Looked up without a wait because a full queue is noticed by the publishing call itself, not
    // by a delivery thread.
    EXPECT_TRUE(Traced(ozu::eTraceWarning,
                       "Subscriber 'stalled' is dropped: " + std::to_string(RemoteDelivery::kQueueCapacity) +
                           " events wait for it"));
    static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated));
    EXPECT_TRUE(Traced(ozu::eTraceDebug, "Found 1 dead subscribers"));
    EXPECT_EQ(m_bus->Unsubscribe(&stalled), ozu::eFail) << "it was dropped";
    // Once its delivery has ended, a later round lets go of it.
    release.set_value();
    // Each pass publishes because the reference is let go by a round, not by the delivery thread
    // when it finishes. The delivery needs a moment to return after the release, hence the
    // repeated tries.
    for (int i = 0; i < 3000 && stalled.References() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated));
    }
    EXPECT_EQ(stalled.References(), 0u);
    // Only the event it was holding was ever handed to it; those waiting in its queue were
    // discarded with the subscription.
    EXPECT_EQ(stalled.Types().size(), 1u);
    // Given up on: its client is told by the end of its channel; the others keep theirs.
    EXPECT_EQ(stalled.Disconnects(), 1);
    EXPECT_EQ(healthy.Disconnects(), 0);
    ReleaseBus();
}

// The slow local receiver holds the round open on the publisher's thread while a second thread
// unsubscribes the other receiver. That call may return only after the round has ended.
TEST_F(EventDemultiplexerTest, UnsubscribeWaitsForTheRunningRound) {
    vorn_test::LocalReceiver slow(u"slow");
    vorn_test::RemoteReceiver later(u"later");
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> unsubscribed{false};
    std::atomic<bool> deliveredAfterReturn{false};
    slow.onReceive = [&](const Event&) {
        // A promise can be set only once, so this works for exactly one event and the test
        // publishes no more.
        entered.set_value();
        released.wait();
    };
    // Once set the flag stays set, so a later delivery cannot hide an earlier late one.
    later.onReceive = [&](const Event&) { deliveredAfterReturn = deliveredAfterReturn || unsubscribed; };
    ASSERT_EQ(m_bus->Subscribe(&slow, TakeEverything()), ozu::sOk);
    ASSERT_EQ(m_bus->Subscribe(&later, TakeEverything(), {}), ozu::sOk);

    std::thread publisher(
        [&] { static_cast<IEventPublisher*>(m_bus)->Publish(MakeEvent(EventName::TaskCreated)); });
    // Makes sure the round is running first; otherwise Unsubscribe could get in before it and
    // return at once.
    entered.get_future().wait();
    std::thread unsubscriber([&] {
        EXPECT_EQ(m_bus->Unsubscribe(&later), ozu::sOk);
        unsubscribed = true;
    });
    // Let the unsubscribe call reach its wait before the round goes on.
    while (!Traced(ozu::eTraceDebug, "Unsubscribe(qel::IRemoteEventsReceiver*) (0x")) {
        std::this_thread::yield();
    }
    // Gives a call that fails to wait a fair chance to return and be caught. It is bounded because
    // a correct call stays blocked here until the release.
    for (int i = 0; i < 1000 && !unsubscribed; ++i) {
        std::this_thread::yield();
    }
    // Must not be an ASSERT: leaving the test now would destroy two threads that are still
    // joinable, which terminates the process.
    EXPECT_FALSE(unsubscribed);
    // Has to come before the joins, since both threads are waiting for it directly or through the
    // round.
    release.set_value();
    publisher.join();
    unsubscriber.join();

    // What the round queued for it may have come before the unsubscription, never after.
    EXPECT_LE(later.Types().size(), 1u);
    EXPECT_FALSE(deliveredAfterReturn);
    EXPECT_EQ(later.References(), 0u);
}

TEST_F(EventDemultiplexerTest, ReceiverWhoseNameCannotBeReadIsNotSubscribed) {
    class Nameless final : public vorn_test::StackObject<IEventsReceiver> {
    public:
        result_t OnMessageReceive(const Event&) override { return ozu::sOk; }
        result_t GetReceiverName(ozu::types::string16_t&) override { return ozu::eNotReady; }
    } nameless;
    // The name is read before anything is registered, and its error is handed to the caller
    // unchanged.
    EXPECT_EQ(m_bus->Subscribe(&nameless, TakeEverything()), ozu::eNotReady);
    // The text quotes the checked expression from the bus's source, so renaming a variable there
    // breaks this check.
    EXPECT_TRUE(Traced(ozu::eTraceError,
                       "(getName(info.name)),(OZU_SUCCEEDED(_result)) failed: result = 0x80000063"));
    EXPECT_TRUE(Traced(ozu::eTraceError, "Cannot get receiver name"));
    // Unsubscribe reads the name first as well, so the caller gets eNotReady and not the eFail of
    // an unknown receiver.
    EXPECT_EQ(m_bus->Unsubscribe(&nameless), ozu::eNotReady);
}

}  // namespace
}  // namespace qel
