#pragma once

// qel::remote::DeviceListProviderProxy: the devices device control knows, read by administrators and
// auditors. Threads and lifetime as for every proxy
// (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kDeviceListProviderProxyMethods[] = {
    {"GetDeviceList(qel::DeviceItemIdList&)", Access::Auditor},
    {"GetDeviceInfo(const DeviceItemId&, qel::DeviceItem&)", Access::Auditor},
};

QEL_REMOTE_PROXY(DeviceListProviderProxy, qel::IDeviceListProvider, kDeviceListProviderProxyMethods,
                 QEL_DEVICE_LIST_PROVIDER_METHODS);

}  // namespace qel::remote
