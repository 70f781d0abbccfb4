#pragma once

// qel::remote::PatchApproverProxy: the approval of patches, for administrators only. Threads and
// lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/product_info_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kPatchApproverProxyMethods[] = {
    {"ApprovePatch(const ozu::guid_t&, const ozu::optional_t<bool>&)", Access::Admin},
    {"AcceptEula(const ozu::guid_t&)", Access::Admin},
    {"AcceptIxaa(const ozu::guid_t&)", Access::Admin},
    {"AcceptActiveIxaa()", Access::Admin},
    {"GetApprovalInfo(qel::PatchApprovalInfo&)", Access::Admin},
    {"SetApprovalInfo(const qel::PatchApprovalInfo&)", Access::Admin},
};

QEL_REMOTE_PROXY(PatchApproverProxy, qel::IPatchApprover, kPatchApproverProxyMethods,
                 QEL_PATCH_APPROVER_METHODS);

}  // namespace qel::remote
