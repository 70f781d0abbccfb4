#pragma once

// qel::remote::ApplicationCategorizerProxy: the categories application control puts an application in,
// for administrators only. Its bases come in the application-control facade's order (GetterFirst). Threads
// and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kApplicationCategorizerProxyMethods[] = {
    {"CategorizeApplicationByPath(cstr16_t, app_ctrl::facade::product::ui::CategorizationResult&) const",
     Access::Admin},
};

QEL_REMOTE_PROXY_WITH_BASES(ApplicationCategorizerProxy,
                            app_ctrl::facade::product::ui::IApplicationCategorizer, GetterFirst,
                            kApplicationCategorizerProxyMethods, QEL_APPLICATION_CATEGORIZER_METHODS);

}  // namespace qel::remote
