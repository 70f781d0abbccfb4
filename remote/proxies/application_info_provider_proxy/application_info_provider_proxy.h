#pragma once

// qel::remote::ApplicationInfoProviderProxy: what application control knows of the applications, for
// administrators only. Its bases come in the application-control facade's order (GetterFirst). Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kApplicationInfoProviderProxyMethods[] = {
    {"GetApplicationList(app_ctrl::facade::product::ui::ApplicationList&) const", Access::Admin},
    {"GetApplicationInfo(app_ctrl::ApplicationId, app_ctrl::facade::product::ui::ApplicationInfo&) const",
     Access::Admin},
    {"GetApplicationInfoByPath(cstr16_t, app_ctrl::facade::product::ui::ApplicationInfo&) const",
     Access::Admin},
    {"GetApplicationIdByPath(cstr16_t, app_ctrl::ApplicationId&) const", Access::Admin},
    {"GetDeadApplications(const ApplicationIdConstRange&, app_ctrl::facade::product::ui::ApplicationIdList&) "
     "const",
     Access::Admin},
    {"GetApplicationIdList(app_ctrl::facade::product::ui::ApplicationIdList&) const", Access::Admin},
    {"GetApplicationInfoByIdList(const ApplicationIdConstRange&, "
     "app_ctrl::facade::product::ui::ApplicationList&) const",
     Access::Admin},
    {"IsStartupInfoInitialized() const", Access::Admin},
};

QEL_REMOTE_PROXY_WITH_BASES(ApplicationInfoProviderProxy,
                            app_ctrl::facade::product::ui::IApplicationInfoProvider, GetterFirst,
                            kApplicationInfoProviderProxyMethods, QEL_APPLICATION_INFO_PROVIDER_METHODS);

}  // namespace qel::remote
