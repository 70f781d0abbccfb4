#pragma once
// The platform's certificate store (qel::ICertificatesManager): one file a certificate in a folder
// (the product's configuration folder by default), "<kind>-<type>.pem" with kind client, server,
// policy-client or policy-server, and for a client certificate its secret beside it in
// "<kind>-<type>.secret". A certificate set by a policy is the one read while it is there. Files are
// written through a temporary file and a rename, readable by root alone. Every buffer that held a
// secret is wiped before it is released. Any thread may call it; writers of one type race as
// renames do.

#include <string>

#include "install/install_paths.h"
#include "ozu/object/object.h"
#include "qel_common/settings_validator/sections/certificates_manager.h"

namespace platform {

inline constexpr auto kCertificatesFolder = qel::install::Join(qel::install::kEtcDir, "/");

class CertificateStore : public ozu::object::Ifaces<qel::ICertificatesManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    void SetFolder(std::string folder) { m_folder = std::move(folder); }

    result_t SetServerCertificate(qel::CertificateType type,
                                  const qel::ServerCertificate& certificate) override;
    result_t SetClientCertificate(qel::CertificateType type,
                                  const qel::ClientCertificate& certificate) override;
    result_t SetPolicyServerCertificate(qel::CertificateType type,
                                        const qel::ServerCertificate& certificate) override;
    result_t SetPolicyClientCertificate(qel::CertificateType type,
                                        const qel::ClientCertificate& certificate) override;
    result_t GetServerCertificate(qel::CertificateType type,
                                  qel::ServerCertificate& certificate) const override;
    result_t GetClientCertificate(qel::CertificateType type,
                                  qel::ClientCertificate& certificate) const override;
    result_t RemoveServerCertificate(qel::CertificateType type) override;
    result_t RemoveClientCertificate(qel::CertificateType type) override;
    result_t RemovePolicyServerCertificate(qel::CertificateType type) override;
    result_t RemovePolicyClientCertificate(qel::CertificateType type) override;
    // "<file>: <n> bytes" of the certificate that a read gives.
    result_t QueryServerCertificate(qel::CertificateType type, ozu::types::string8_t& text) const override;
    result_t QueryClientCertificate(qel::CertificateType type, ozu::types::string8_t& text) const override;

private:
    std::string PathOf(const char* kind, qel::CertificateType type, const char* extension) const;
    result_t Read(const char* kind, const char* policyKind, qel::CertificateType type,
                  ozu::types::blob_t& data, std::string& path) const;
    result_t Query(const char* kind, const char* policyKind, qel::CertificateType type,
                   ozu::types::string8_t& text) const;
    result_t WriteClient(const char* kind, qel::CertificateType type,
                         const qel::ClientCertificate& certificate);
    result_t Remove(const char* kind, qel::CertificateType type, bool withSecret);

    std::string m_folder = kCertificatesFolder.c_str();
};

// A new store over `folder` with one reference.
result_t CreateCertificateStore(const std::string& folder, qel::ICertificatesManager** out);

}  // namespace platform
