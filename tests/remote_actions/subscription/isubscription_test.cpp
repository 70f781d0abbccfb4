/*
 * Takes a subscription to remote events through its whole life against a fake service:
 * subscribing, receiving, waiting and unsubscribing. The receiver under test records the event ids
 * it is handed and answers with scripted results, so a test can compare what was handled with what
 * the wait returned. Events enter through OnMessageReceive, from the test itself or from a second
 * thread, and are handled inside Wait. Signal dispositions are shared by the whole process:
 * Subscribe changes them and Unsubscribe puts them back, so the tests pair the two calls.
 */
#include "remote_actions/subscription/isubscription.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>
#include <vector>

#include "control/create_action/create_action.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/transport/transport_interfaces.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/support/fake_locator.h"

namespace {

using qel::Event;
using qel::EventFilter;
using qel::remote_actions::ISubscription;

// Hands every event's id to the script: the result it returns and whether it stops the wait.
class ScriptedReceiver : public ISubscription {
public:
    using InterfaceList = ozu::object::InterfaceList<qel::IRemoteEventsReceiver>;

    explicit ScriptedReceiver(ozu::IServiceLocator* locator) : ISubscription(locator) {}

    std::vector<Event::IdType> handled;
    std::vector<result_t> results;  // by event id; 0 past the end
    // The tests number their events from 0, so the default matches none of them and the wait has
    // to end some other way.
    Event::IdType stopAt = -1;

protected:
    result_t HandleEvent(const Event& event) override {
        handled.push_back(event.id);
        // Stopping does not skip the scripted result: the event that stops the wait still returns
        // its own.
        if (event.id == stopAt) {
            Stop();
        }
        const auto index = static_cast<size_t>(event.id);
        return index < results.size() ? results[index] : ozu::sOk;
    }
};

Event EventNumber(Event::IdType id) {
    Event event;
    event.id = id;
    return event;
}

// A null new action makes sigaction a pure query, so looking at a disposition never alters it.
ISubscription::SaHandler Disposition(int signum) {
    struct sigaction current {};
    sigaction(signum, nullptr, &current);
    return current.sa_handler;
}

class SubscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The connection is gone by the time the wait asks whether the service is still there.
        m_remote.Refuse<qel::IQelTaskManager>(ozu::remoting::eDisconnected);
        m_receiver = qel::control::CreateAction<ScriptedReceiver>(&m_local);
    }
    void TearDown() override {
        m_receiver.reset();
        // Dispositions outlive the fixture, so a test that ends between Subscribe and Unsubscribe
        // must not pass its handlers on to the next one.
        for (const int signum : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
            signal(signum, SIG_DFL);
        }
    }

    void Queue(std::initializer_list<Event::IdType> ids) {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        for (const Event::IdType id : ids) {
            ASSERT_EQ(m_receiver->OnMessageReceive(EventNumber(id)), ozu::sOk);
        }
    }

    vorn_test::ComponentLocator m_local;
    qel::testing::FakeRemote m_remote;
    ozu::objptr_t<ScriptedReceiver> m_receiver;
};

TEST_F(SubscriptionTest, SubscribesWithTheFilterAndRestoresTheSignalsAfterwards) {
    EventFilter filter;
    filter.AddEventType(qel::types::EventName::TaskStateChanged, true);
    ASSERT_EQ(m_receiver->Subscribe(&m_remote, filter), ozu::sOk);
    // The cast is needed because the interface base may sit at another address than the receiver
    // object itself.
    EXPECT_EQ(m_remote.subscription.subscriber, static_cast<qel::IRemoteEventsReceiver*>(m_receiver.get()));
    EXPECT_EQ(m_remote.subscription.filter.eventTypes.size(), 1u);
    EXPECT_NE(Disposition(SIGINT), SIG_DFL);
    EXPECT_NE(Disposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(Disposition(SIGPIPE), SIG_IGN);
    EXPECT_EQ(Disposition(SIGHUP), SIG_IGN);

    ASSERT_EQ(m_receiver->Unsubscribe(), ozu::sOk);
    EXPECT_EQ(m_remote.subscription.unsubscriptions, 1);
    // Unsubscribing also has to give up the reference to the service's subscription interface.
    EXPECT_EQ(m_remote.subscription.References(), 0u);
    for (const int signum : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
        EXPECT_EQ(Disposition(signum), SIG_DFL) << signum;
    }
    ozu::types::string16_t name;
    EXPECT_EQ(m_receiver->GetReceiverName(name), ozu::sOk);
    EXPECT_EQ(name, ozu::types::string16_t(u"vorn-control"));
}

struct SubscribeFailure {
    const char* name;
    result_t subscribeResult;
    bool subscribedBefore;
    result_t code;
};

// In both cases Subscribe has already changed the signals when it throws, so Unsubscribe is needed
// even after a failed Subscribe.
TEST_F(SubscriptionTest, RefusedSubscriptionsAreReportedAndLeaveTheSignalsToUnsubscribe) {
    const SubscribeFailure cases[] = {
        {"refused by the service", ozu::eAccessDenied, false, ozu::eAccessDenied},
        {"second subscription", ozu::sOk, true, ozu::eFail},
    };
    for (const SubscribeFailure& c : cases) {
        SCOPED_TRACE(c.name);
        m_remote.subscription.subscribeResult = c.subscribeResult;
        // The service would accept the second subscription too (sOk); the eFail comes from the
        // receiver already being subscribed.
        if (c.subscribedBefore) {
            ASSERT_EQ(m_receiver->Subscribe(&m_remote, EventFilter()), ozu::sOk);
        }
        try {
            m_receiver->Subscribe(&m_remote, EventFilter());
            ADD_FAILURE() << "subscribed";
        } catch (const ozu::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), c.code);
        }
        EXPECT_NE(Disposition(SIGINT), SIG_DFL);
        EXPECT_EQ(Disposition(SIGPIPE), SIG_IGN);
        m_receiver->Unsubscribe();
        EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
    }
}

TEST_F(SubscriptionTest, MissingSubscriptionInterfaceIsReported) {
    vorn_test::FakeLocator empty;
    EXPECT_THROW(m_receiver->Subscribe(&empty, EventFilter()), ozu::CheckResultFailedException);
    // Unlike a refusal by the service, a missing interface is noticed before the signals are
    // touched, so there is nothing to undo.
    EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
}

struct WaitCase {
    const char* name;
    std::vector<Event::IdType> queued;
    std::vector<result_t> results;
    Event::IdType stopAt;
    std::vector<Event::IdType> handled;
    result_t waitResult;
};

// A zero result does not replace an earlier one: 5, 0, 7, 0 ends as 7. A failing result ends the
// wait at once, so event 2 of the second case is never handled and its stop never happens.
// Stopping at event 0 still hands over 1 and 2, which were queued already.
TEST_F(SubscriptionTest, WaitHandsQueuedEventsInOrderAndKeepsTheLastResult) {
    const WaitCase cases[] = {
        {"results 5, 0, 7, 0", {0, 1, 2, 3}, {5, 0, 7, 0}, 3, {0, 1, 2, 3}, 7},
        {"a failure drops the rest",
         {0, 1, 2},
         {0, static_cast<result_t>(0x80000046), 0},
         2,
         {0, 1},
         static_cast<result_t>(0x80000046)},
        {"stop still handles the batch", {0, 1, 2}, {}, 0, {0, 1, 2}, 0},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto receiver = qel::control::CreateAction<ScriptedReceiver>(&m_local);
        receiver->results = c.results;
        receiver->stopAt = c.stopAt;
        ASSERT_EQ(receiver->Subscribe(&m_remote, EventFilter()), ozu::sOk);
        for (const Event::IdType id : c.queued) {
            ASSERT_EQ(receiver->OnMessageReceive(EventNumber(id)), ozu::sOk);
        }
        EXPECT_EQ(receiver->Wait(nullptr), c.waitResult);
        EXPECT_EQ(receiver->handled, c.handled);
        receiver->Unsubscribe();
    }
}

TEST_F(SubscriptionTest, EventsOfTheConnectionThreadWakeTheWait) {
    m_receiver->stopAt = 2;
    ASSERT_EQ(m_receiver->Subscribe(&m_remote, EventFilter()), ozu::sOk);
    std::thread connection([this] {
        for (const Event::IdType id : {0, 1, 2}) {
            EXPECT_TRUE(m_remote.subscription.Deliver(EventNumber(id)));
        }
    });
    EXPECT_EQ(m_receiver->Wait(nullptr), ozu::sOk);
    // Wait can return while the last Deliver is still on its way out, so the thread is joined
    // before the receiver is unsubscribed.
    connection.join();
    EXPECT_EQ(m_receiver->handled, (std::vector<Event::IdType>{0, 1, 2}));
    m_receiver->Unsubscribe();
}

TEST_F(SubscriptionTest, InterruptEndsTheWaitThroughHandleInterrupt) {
    ASSERT_EQ(m_receiver->Subscribe(&m_remote, EventFilter()), ozu::sOk);
    Queue({0});
    // The signal comes before Wait is called, so it has to be remembered. The event queued earlier
    // is still handled, and its result 3 becomes the wait's, without the service being asked for.
    ASSERT_EQ(raise(SIGINT), 0);
    m_receiver->results = {3};
    EXPECT_EQ(m_receiver->Wait(&m_remote), 3);
    EXPECT_EQ(m_receiver->handled, std::vector<Event::IdType>{0});
    EXPECT_EQ(m_remote.Fetches<qel::IQelTaskManager>(), 0);
    m_receiver->Unsubscribe();
}

TEST_F(SubscriptionTest, ALostConnectionEndsTheWait) {
    ASSERT_EQ(m_receiver->Subscribe(&m_remote, EventFilter()), ozu::sOk);
    try {
        // Nothing is queued, so the wait itself looks for the task manager, once, and meets the
        // refusal set in SetUp.
        m_receiver->Wait(&m_remote);
        ADD_FAILURE() << "the wait ended without a failure";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::remoting::eDisconnected);
    }
    EXPECT_EQ(m_remote.Fetches<qel::IQelTaskManager>(), 1);
    m_receiver->Unsubscribe();
}

}  // namespace
