#pragma once

// qel::remote::EventStorerProxy: event queries for a control connection. Anyone with a role counts and
// lists events, and the storer narrows what a user alone sees by the connection's own credential;
// interrupted tasks and the current session's events are for administrators. Threads and lifetime as
// for every proxy (proxy_frame.h).

#include "qel_common/events/event_storer.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/event_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kEventStorerProxyMethods[] = {
    {"GetEventsListFromFile(const qel::QueryFilter&, const qel::NativePath&, "
     "ozu::types::vector_t<qel::Event>&, "
     "const ozu::optional_t<qel::UserCred>&) const",
     Access::AuditorOrUser},
    {"GetOwnEventsList(const qel::QueryFilter&, ozu::types::vector_t<qel::Event>&, "
     "const ozu::optional_t<qel::UserCred>&) const",
     Access::AuditorOrUser},
    {"GetEventsCountFromFile(const qel::QueryFilter&, const qel::NativePath&, uint32_t&, "
     "const ozu::optional_t<qel::UserCred>&) const",
     Access::AuditorOrUser},
    {"GetOwnEventsCount(const qel::QueryFilter&, uint32_t&, const ozu::optional_t<qel::UserCred>&) const",
     Access::AuditorOrUser},
    {"GetInterruptedTasks(ozu::types::vector_t<qel::core::TaskInfo>&, const time_t&) const", Access::Admin},
    {"GetEventsFromCurrentSession(qel::Event::IdType, uint32_t, ozu::types::vector_t<qel::Event>&) const",
     Access::Admin},
};

QEL_REMOTE_PROXY(EventStorerProxy, qel::IEventStorer, kEventStorerProxyMethods, QEL_EVENT_STORER_METHODS);

}  // namespace qel::remote
