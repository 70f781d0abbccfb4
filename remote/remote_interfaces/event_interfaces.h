#pragma once

// The event pipeline's interfaces on the control channel, and the event records they carry.

#include <tuple>

#include "qel_common/events/event.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/events/query_filter.h"
#include "remote/remote_interfaces/common_types.h"
#include "remote/remote_interfaces/task_manager_interfaces.h"
#include "remote/transport_interfaces/remote_declaration.h"

template <>
struct ozu::remoting::WireFields<qel::AdditionalField> {
    static constexpr auto kFields = std::tuple{&qel::AdditionalField::name, &qel::AdditionalField::data};
};

template <>
struct ozu::remoting::WireFields<qel::RuntimeField> {
    static constexpr auto kFields = std::tuple{&qel::RuntimeField::name, &qel::RuntimeField::data};
};

template <>
struct ozu::remoting::WireFields<qel::Event> {
    static constexpr auto kFields =
        std::tuple{&qel::Event::id,   &qel::Event::type, &qel::Event::dangerLevel,      &qel::Event::initiator,
                   &qel::Event::user, &qel::Event::date, &qel::Event::additionalFields, &qel::Event::runtimeFields};
};

template <>
struct ozu::remoting::WireFields<qel::EventFilter> {
    static constexpr auto kFields = std::tuple{&qel::EventFilter::eventTypes, &qel::EventFilter::excludedEventTypes,
                                               &qel::EventFilter::fields};
};

template <>
struct ozu::remoting::WireFields<qel::QueryRecord> {
    static constexpr auto kFields = std::tuple{&qel::QueryRecord::column, &qel::QueryRecord::op,
                                               &qel::QueryRecord::value, &qel::QueryRecord::level,
                                               &qel::QueryRecord::logicOp};
};

template <>
struct ozu::remoting::WireFields<qel::QueryFilter> {
    static constexpr auto kFields =
        std::tuple{&qel::QueryFilter::conditions, &qel::QueryFilter::limit, &qel::QueryFilter::offset,
                   &qel::QueryFilter::lastCount, &qel::QueryFilter::orderBy};
};

template <>
struct ozu::remoting::RemoteInterface<qel::IRemoteEventsReceiver> {
    using Methods =
        MethodList<&qel::IRemoteEventsReceiver::OnMessageReceive, &qel::IRemoteEventsReceiver::GetReceiverName>;
};

template <>
struct ozu::remoting::RemoteInterface<qel::IRemoteEventsSubscription> {
    using Methods =
        MethodList<&qel::IRemoteEventsSubscription::Subscribe, &qel::IRemoteEventsSubscription::Unsubscribe>;
};

template <>
struct ozu::remoting::RemoteInterface<qel::IEventStorer> {
    using Methods = MethodList<&qel::IEventStorer::GetEventsListFromFile, &qel::IEventStorer::GetOwnEventsList,
                               &qel::IEventStorer::GetEventsCountFromFile, &qel::IEventStorer::GetOwnEventsCount,
                               &qel::IEventStorer::GetInterruptedTasks,
                               &qel::IEventStorer::GetEventsFromCurrentSession>;
};
