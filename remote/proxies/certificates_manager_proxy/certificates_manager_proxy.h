/*
 * Pairs the signature text of the certificate operations with the access each demands, then hands
 * that table to QEL_REMOTE_PROXY together with the interface and its method list.
 */
#pragma once

// qel::remote::CertificatesManagerProxy: the product's server and client certificates, read and written
// by administrators only. Threads and lifetime as for every proxy
// (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/protection_interfaces.h"

namespace qel::remote {

// Reading is held to the same level as writing: the Get and Query entries ask for Access::Admin
// just as Set and Remove do. Policy certificates have entries for setting and removing, but none
// for reading. The signatures are string literals, so renaming a method or parameter type in the
// interface leaves the text here unchanged.
inline constexpr ProxyMethod kCertificatesManagerProxyMethods[] = {
    {"SetServerCertificate(qel::CertificateType, const qel::ServerCertificate&)", Access::Admin},
    {"SetClientCertificate(qel::CertificateType, const qel::ClientCertificate&)", Access::Admin},
    {"SetPolicyServerCertificate(qel::CertificateType, const qel::ServerCertificate&)", Access::Admin},
    {"SetPolicyClientCertificate(qel::CertificateType, const qel::ClientCertificate&)", Access::Admin},
    {"GetServerCertificate(qel::CertificateType, qel::ServerCertificate&) const", Access::Admin},
    {"GetClientCertificate(qel::CertificateType, qel::ClientCertificate&) const", Access::Admin},
    {"RemoveServerCertificate(qel::CertificateType)", Access::Admin},
    {"RemoveClientCertificate(qel::CertificateType)", Access::Admin},
    {"RemovePolicyServerCertificate(qel::CertificateType)", Access::Admin},
    {"RemovePolicyClientCertificate(qel::CertificateType)", Access::Admin},
    {"QueryServerCertificate(qel::CertificateType, ozu::types::string8_t&) const", Access::Admin},
    {"QueryClientCertificate(qel::CertificateType, ozu::types::string8_t&) const", Access::Admin},
};

QEL_REMOTE_PROXY(CertificatesManagerProxy, qel::ICertificatesManager, kCertificatesManagerProxyMethods,
                 QEL_CERTIFICATES_MANAGER_METHODS);

}  // namespace qel::remote
