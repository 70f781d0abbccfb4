/*
 * Describes the event records member by member, then lists the methods by which events are
 * published, subscribed to, delivered and read back. A subscriber hands its own receiver object to
 * Subscribe, and events arrive through OnMessageReceive on that object, so calls run in both
 * directions. Reading back goes through the storer, with the query filter described here. The
 * records stand before the interfaces because a template specialization must be declared before
 * the first use that would instantiate it.
 */
#pragma once

// The event pipeline's interfaces on the control channel, and the event records they carry.

#include <tuple>

#include "qel_common/events/event.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/events/query_filter.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"

template <>
struct ozu::remoting::WireFields<qel::AdditionalField> {
    // These are pointers to members, so renaming or removing a member stops the build, but a new
    // member of the record that is not added here goes unnoticed by the compiler.
    static constexpr auto kFields = std::tuple{&qel::AdditionalField::name, &qel::AdditionalField::data};
};

template <>
struct ozu::remoting::WireFields<qel::RuntimeField> {
    static constexpr auto kFields = std::tuple{&qel::RuntimeField::name, &qel::RuntimeField::data};
};

template <>
struct ozu::remoting::WireFields<qel::Event> {
    static constexpr auto kFields = std::tuple{
        &qel::Event::id,   &qel::Event::type, &qel::Event::dangerLevel,      &qel::Event::initiator,
        &qel::Event::user, &qel::Event::date, &qel::Event::additionalFields, &qel::Event::runtimeFields};
};

template <>
struct ozu::remoting::WireFields<qel::EventFilter> {
    static constexpr auto kFields = std::tuple{
        &qel::EventFilter::eventTypes, &qel::EventFilter::excludedEventTypes, &qel::EventFilter::fields};
};

template <>
struct ozu::remoting::WireFields<qel::QueryRecord> {
    static constexpr auto kFields =
        std::tuple{&qel::QueryRecord::column, &qel::QueryRecord::op, &qel::QueryRecord::value,
                   &qel::QueryRecord::level, &qel::QueryRecord::logicOp};
};

template <>
struct ozu::remoting::WireFields<qel::QueryFilter> {
    // The limit and the offset travel inside the filter, so calls that take a filter need no
    // paging parameters of their own.
    static constexpr auto kFields =
        std::tuple{&qel::QueryFilter::conditions, &qel::QueryFilter::limit, &qel::QueryFilter::offset,
                   &qel::QueryFilter::lastCount, &qel::QueryFilter::orderBy};
};

// An entry gives M the method name, the parameter list, the parameter names in the same order and,
// for a const method, the word const. The inner parentheses keep commas from splitting a list:
// (receiver, filter, cred) below reaches M as one argument, and without them it would be three.
#define QEL_REMOTE_EVENTS_RECEIVER_METHODS(M)               \
    M(OnMessageReceive, (const qel::Event& event), (event)) \
    M(GetReceiverName, (ozu::types::string16_t & name), (name), const)
OZU_REMOTE_INTERFACE(qel::IRemoteEventsReceiver, QEL_REMOTE_EVENTS_RECEIVER_METHODS);

#define QEL_EVENT_PUBLISHER_METHODS(M) M(Publish, (const qel::Event& event), (event))
OZU_REMOTE_INTERFACE(qel::IEventPublisher, QEL_EVENT_PUBLISHER_METHODS);

// The receiver is an interface pointer, not a record, so it has a method list of its own above.
// Unsubscribe gets only that pointer, with neither filter nor cred to tell subscriptions apart, so
// it must be given the receiver that was subscribed.
#define QEL_REMOTE_EVENTS_SUBSCRIPTION_METHODS(M)                             \
    M(Subscribe,                                                              \
      (qel::IRemoteEventsReceiver * receiver, const qel::EventFilter& filter, \
       const ozu::optional_t<qel::UserCred>& cred),                           \
      (receiver, filter, cred))                                               \
    M(Unsubscribe, (qel::IRemoteEventsReceiver * receiver), (receiver))
OZU_REMOTE_INTERFACE(qel::IRemoteEventsSubscription, QEL_REMOTE_EVENTS_SUBSCRIPTION_METHODS);

// The list and count calls come in pairs with the same filter: one pair reads a given file, the
// other the storer's own events, and a count comes back as 32 bits. GetEventsFromCurrentSession
// takes no filter and bounds its answer by a first id and a count instead.
#define QEL_EVENT_STORER_METHODS(M)                                                                        \
    M(GetEventsListFromFile,                                                                               \
      (const qel::QueryFilter& filter, const qel::NativePath& path,                                        \
       ozu::types::vector_t<qel::Event>& events, const ozu::optional_t<qel::UserCred>& userCred),          \
      (filter, path, events, userCred), const)                                                             \
    M(GetOwnEventsList,                                                                                    \
      (const qel::QueryFilter& filter, ozu::types::vector_t<qel::Event>& events,                           \
       const ozu::optional_t<qel::UserCred>& userCred),                                                    \
      (filter, events, userCred), const)                                                                   \
    M(GetEventsCountFromFile,                                                                              \
      (const qel::QueryFilter& filter, const qel::NativePath& path, std::uint32_t& count,                  \
       const ozu::optional_t<qel::UserCred>& userCred),                                                    \
      (filter, path, count, userCred), const)                                                              \
    M(GetOwnEventsCount,                                                                                   \
      (const qel::QueryFilter& filter, std::uint32_t& count,                                               \
       const ozu::optional_t<qel::UserCred>& userCred),                                                    \
      (filter, count, userCred), const)                                                                    \
    M(GetInterruptedTasks, (ozu::types::vector_t<qel::core::TaskInfo> & tasks, const std::time_t& moment), \
      (tasks, moment), const)                                                                              \
    M(GetEventsFromCurrentSession,                                                                         \
      (qel::Event::IdType firstId, std::uint32_t count, ozu::types::vector_t<qel::Event> & events),        \
      (firstId, count, events), const)
OZU_REMOTE_INTERFACE(qel::IEventStorer, QEL_EVENT_STORER_METHODS);
