#pragma once

// qel::remote::EventPublisherProxy: lets an administrator's connection publish an event into the
// service's pipeline as a component would; the event goes on exactly as received. Never lets an
// exception out. Threads and lifetime as for every proxy (proxy_frame.h).

#include "qel_common/events/event_interfaces.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/event_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kEventPublisherProxyMethods[] = {
    NoThrow("Publish(const qel::Event&)", Access::Admin),
};

QEL_REMOTE_PROXY(EventPublisherProxy, qel::IEventPublisher, kEventPublisherProxyMethods,
                 QEL_EVENT_PUBLISHER_METHODS);

}  // namespace qel::remote
