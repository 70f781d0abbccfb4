/*
 * Checks the four event proxies: which role may call which method, what happens when the component
 * throws, and whether arguments arrive untouched. Fakes offered through the locator take the place
 * of the components and record each call. The proxies differ in their handling of exceptions:
 * publishing and receiving turn them into result codes, while queries and subscriptions let them
 * through to the caller. The subscription test also follows the credential, which has to come from
 * the connection and not from the argument.
 */
#include <gtest/gtest.h>

#include "remote/proxies/event_proxies/event_publisher_proxy.h"
#include "remote/proxies/event_proxies/event_storer_proxy.h"
#include "remote/proxies/event_proxies/remote_events_receiver_proxy.h"
#include "remote/proxies/event_proxies/remote_events_subscription_proxy.h"
#include "tests/remote/proxies/proxy_fixture.h"

namespace {

using namespace proxy_test;
using namespace qel::remote;

PROXY_TEST_FAKE(FakeEventStorer, qel::IEventStorer, QEL_EVENT_STORER_METHODS);
PROXY_TEST_FAKE(FakeEventPublisher, qel::IEventPublisher, QEL_EVENT_PUBLISHER_METHODS);
PROXY_TEST_FAKE(FakeSubscription, qel::IRemoteEventsSubscription, QEL_REMOTE_EVENTS_SUBSCRIPTION_METHODS);
PROXY_TEST_FAKE(FakeReceiver, qel::IRemoteEventsReceiver, QEL_REMOTE_EVENTS_RECEIVER_METHODS);

constexpr const char* kAdmin = "AdminAccess()";
constexpr const char* kAnyRole = "AuditorOrUserAccess()";

TEST(EventStorerProxy, EveryRoleAgainstEveryMethod) {
    // Adjacent literals join into one string, so the blank before a line break belongs to the
    // signature, as does the trailing const. Four queries are open to auditors and users; the
    // interrupted tasks and the current session's events are left to the administrator.
    constexpr ExpectedMethod kMethods[] = {
        {"GetEventsListFromFile(const qel::QueryFilter&, const qel::NativePath&, "
         "ozu::types::vector_t<qel::Event>&, "
         "const ozu::optional_t<qel::UserCred>&) const",
         kAnyRole},
        {"GetOwnEventsList(const qel::QueryFilter&, ozu::types::vector_t<qel::Event>&, const "
         "ozu::optional_t<qel::UserCred>&) const",
         kAnyRole},
        {"GetEventsCountFromFile(const qel::QueryFilter&, const qel::NativePath&, uint32_t&, const "
         "ozu::optional_t<qel::UserCred>&) const",
         kAnyRole},
        {"GetOwnEventsCount(const qel::QueryFilter&, uint32_t&, const ozu::optional_t<qel::UserCred>&) const",
         kAnyRole},
        {"GetInterruptedTasks(ozu::types::vector_t<qel::core::TaskInfo>&, const time_t&) const", kAdmin},
        {"GetEventsFromCurrentSession(qel::Event::IdType, uint32_t, ozu::types::vector_t<qel::Event>&) const",
         kAdmin},
    };
    ExpectRoleMatrix<EventStorerProxy, FakeEventStorer>(kMethods,
                                                        "remote/proxies/event_proxies/event_storer_proxy.h");
}

TEST(EventPublisherProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {{"Publish(const qel::Event&)", kAdmin}};
    ExpectRoleMatrix<EventPublisherProxy, FakeEventPublisher>(
        kMethods, "remote/proxies/event_proxies/event_publisher_proxy.h");
}

TEST(RemoteEventsSubscriptionProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"Subscribe(qel::IRemoteEventsReceiver*, const qel::EventFilter&, const "
         "ozu::optional_t<qel::UserCred>&)",
         kAnyRole},
        {"Unsubscribe(qel::IRemoteEventsReceiver*)", kAnyRole},
    };
    ExpectRoleMatrix<RemoteEventsSubscriptionProxy, FakeSubscription>(
        kMethods, "remote/proxies/event_proxies/remote_events_subscription_proxy.h");
}

TEST(RemoteEventsReceiverProxy, EveryRoleAgainstEveryMethod) {
    constexpr ExpectedMethod kMethods[] = {
        {"OnMessageReceive(const qel::Event&)", kAdmin},
        {"GetReceiverName(ozu::types::string16_t&) const", kAdmin},
    };
    ExpectRoleMatrix<RemoteEventsReceiverProxy, FakeReceiver>(
        kMethods, "remote/proxies/event_proxies/remote_events_receiver_proxy.h");
}

TEST(EventProxies, PublishingAndReceivingTurnExceptionsIntoResults) {
    // The argument picks a method by its position in the interface, counted from 0. The publisher
    // has one method and the receiver two, so these three lines cover both interfaces.
    ExpectExceptionsBecomeResults<EventPublisherProxy, FakeEventPublisher>(0);
    ExpectExceptionsBecomeResults<RemoteEventsReceiverProxy, FakeReceiver>(0);
    ExpectExceptionsBecomeResults<RemoteEventsReceiverProxy, FakeReceiver>(1);
}

TEST(EventProxies, QueriesAndSubscriptionsLetExceptionsPass) {
    // Six is the number of rows in the storer's role table above; a method added there needs this
    // bound raised, or its exceptions go untested.
    for (std::size_t index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        ExpectExceptionsPass<EventStorerProxy, FakeEventStorer>(index);
    }
    ExpectExceptionsPass<RemoteEventsSubscriptionProxy, FakeSubscription>(0);
    ExpectExceptionsPass<RemoteEventsSubscriptionProxy, FakeSubscription>(1);
}

TEST(RemoteEventsSubscriptionProxy, TheReceiverAndFilterGoOnAsTheyCameWithTheConnectionsCredential) {
    ComponentLocator locator;
    FakeSubscription demultiplexer;
    locator.Offer<qel::IRemoteEventsSubscription>(&demultiplexer);
    Connection<RemoteEventsSubscriptionProxy> connection(locator, CredentialOf(qel::Role::User, 1000));
    FakeReceiver receiver;
    qel::EventFilter filter;
    // Collected while the calls run. The receiver is itself a pointer passed by value, so the
    // recorded argument is the address of a parameter that is gone once the call returns, and it
    // takes one more dereference to get the receiver.
    std::vector<qel::IRemoteEventsReceiver*> passed;
    demultiplexer.onCall = [&](const RecordedCall& call) {
        passed.push_back(*static_cast<qel::IRemoteEventsReceiver* const*>(call.arguments[0]));
        return ozu::sOk;
    };
    // The caller supplies a credential of its own making here; the expectation on
    // calls[0].credential shows that it is not the one the component gets.
    EXPECT_EQ(connection.proxy->Subscribe(&receiver, filter, ForgedCredential()), ozu::sOk);
    EXPECT_EQ(connection.proxy->Unsubscribe(&receiver), ozu::sOk);
    const auto calls = demultiplexer.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(passed, (std::vector<qel::IRemoteEventsReceiver*>{&receiver, &receiver}));
    EXPECT_EQ(calls[0].arguments[1], &filter);
    // Compares addresses: the component is handed the very credential in the connection's record,
    // neither the forged one nor a copy.
    EXPECT_EQ(calls[0].credential, &connection.record.cred);
    // Neither call leaves a reference on the receiver behind in the proxy, so its lifetime stays
    // with whoever passed it in.
    EXPECT_EQ(receiver.References(), 0u);
}

TEST(EventPublisherProxy, TheEventGoesOnAsReceived) {
    ComponentLocator locator;
    FakeEventPublisher demultiplexer;
    locator.Offer<qel::IEventPublisher>(&demultiplexer);
    Connection<EventPublisherProxy> connection(locator, CredentialOf(qel::Role::Admin));
    qel::Event event;
    EXPECT_EQ(connection.proxy->Publish(event), ozu::sOk);
    // Has to stop the test on failure, since the next line indexes the first call and an empty
    // list would be read out of bounds.
    ASSERT_EQ(demultiplexer.Calls().size(), 1u);
    // The same object, not an equal one, has to reach the publisher.
    EXPECT_EQ(demultiplexer.Calls()[0].arguments[0], &event);
}

}  // namespace
