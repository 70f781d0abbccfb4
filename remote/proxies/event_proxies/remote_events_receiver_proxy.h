#pragma once

// qel::remote::RemoteEventsReceiverProxy: the remote events receiver that the service locator answers
// (only a platform component can), for administrators. Never lets an exception out. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "qel_common/events/event_interfaces.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/event_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kRemoteEventsReceiverProxyMethods[] = {
    NoThrow("OnMessageReceive(const qel::Event&)", Access::Admin),
    NoThrow("GetReceiverName(ozu::types::string16_t&) const", Access::Admin),
};

QEL_REMOTE_PROXY(RemoteEventsReceiverProxy, qel::IRemoteEventsReceiver, kRemoteEventsReceiverProxyMethods,
                 QEL_REMOTE_EVENTS_RECEIVER_METHODS);

}  // namespace qel::remote
