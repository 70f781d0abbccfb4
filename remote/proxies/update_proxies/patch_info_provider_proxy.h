#pragma once

// qel::remote::PatchInfoProviderProxy: the list of patches, for administrators only. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/product_info_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kPatchInfoProviderProxyMethods[] = {
    {"GetPatchList(ozu::types::vector_t<qel::PatchInfo>&, const string8_t&) const", Access::Admin},
    {"GetActivePatch(qel::PatchInfo&) const", Access::Admin},
    {"GetPreviousPatch(qel::PatchInfo&) const", Access::Admin},
};

QEL_REMOTE_PROXY(PatchInfoProviderProxy, qel::IPatchInfoProvider, kPatchInfoProviderProxyMethods,
                 QEL_PATCH_INFO_PROVIDER_METHODS);

}  // namespace qel::remote
