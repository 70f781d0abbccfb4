#pragma once

// qel::remote::CertificateManagerProxy: the trusted root certificates. Administrators and auditors list
// them; trusting or distrusting one is a change of protection, an administrator's; what a policy brings
// is never taken from a control connection. A change names the connection's own user. Threads and lifetime as
// for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kCertificateManagerProxyMethods[] = {
    {"GetCertificatesList(qel::root_certificates::CertificatesList&) const", Access::Auditor},
    Refused("SyncPolicyCertificates(const CertificatesList&, bool)"),
    {"AddCertificate(const blob_t&, const qel::InitiatorInfo&)", Access::Admin},
    {"RemoveCertificate(const string8_t&, const qel::InitiatorInfo&)", Access::Admin},
};

QEL_REMOTE_PROXY(CertificateManagerProxy, qel::root_certificates::ICertificateManager,
                 kCertificateManagerProxyMethods, QEL_ROOT_CERTIFICATE_MANAGER_METHODS);

}  // namespace qel::remote
