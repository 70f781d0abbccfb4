#pragma once

// qel::remote::RemoteEventsSubscriptionProxy: lets a control connection of any role register its own
// receiver with the event demultiplexer and remove it. The receiver is passed on as it came (the
// demultiplexer keeps its own reference); the connection's credential decides which events it gets.
// Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/events/event_interfaces.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/event_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kRemoteEventsSubscriptionProxyMethods[] = {
    {"Subscribe(qel::IRemoteEventsReceiver*, const qel::EventFilter&, const ozu::optional_t<qel::UserCred>&)",
     Access::AuditorOrUser},
    {"Unsubscribe(qel::IRemoteEventsReceiver*)", Access::AuditorOrUser},
};

QEL_REMOTE_PROXY(RemoteEventsSubscriptionProxy, qel::IRemoteEventsSubscription,
                 kRemoteEventsSubscriptionProxyMethods, QEL_REMOTE_EVENTS_SUBSCRIPTION_METHODS);

}  // namespace qel::remote
