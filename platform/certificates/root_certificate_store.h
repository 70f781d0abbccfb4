#pragma once
// The platform's store of trusted root certificates (qel::root_certificates::ICertificateManager): one
// file a certificate, its DER form named after its SHA-256 fingerprint, in a folder that only root may
// enter (root-certificates under the product's certificate folder). A certificate is taken in PEM or
// DER form and must be exactly one X.509 certificate; files are written through a temporary file and
// a rename, and a link in the folder is never followed (0xAD280010). Each change is published as
// CertificateAdded or CertificateRemoved in the name of its initiator. Any thread may call it; an add and a
// remove of the same certificate race as a rename and an unlink do.

#include <string>

#include "ozu/object/object.h"
#include "qel_common/protection/root_certificates.h"

namespace platform {

class RootCertificateStore : public ozu::object::Ifaces<qel::root_certificates::ICertificateManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    RootCertificateStore(ozu::IServiceLocator* locator, std::string folder);

    // In the order of their fingerprints; a missing folder is an empty store.
    result_t GetCertificatesList(qel::root_certificates::CertificatesList& certificates) const override;
    // Adds each certificate and, with replace, removes those not named; the first failure is returned.
    result_t SyncPolicyCertificates(const qel::root_certificates::CertificatesList& certificates,
                                    bool replace) override;
    result_t AddCertificate(const ozu::types::blob_t& certificate,
                            const qel::InitiatorInfo& initiator) override;
    // The fingerprint in hexadecimal, of either case, its bytes optionally separated by ":".
    result_t RemoveCertificate(const ozu::types::string8_t& fingerprint,
                               const qel::InitiatorInfo& initiator) override;

private:
    result_t Add(const ozu::types::blob_t& certificate, const qel::InitiatorInfo* initiator);
    void Publish(qel::types::EventName::Type type, const qel::root_certificates::Certificate& certificate,
                 const qel::InitiatorInfo& initiator) const;
    std::string PathOf(const std::string& fingerprint) const;

    ozu::IServiceLocator* m_locator;  // not counted: the locator outlives its components
    const std::string m_folder;
};

// The store's folder under the product's certificate folder.
std::string RootCertificatesFolder();

result_t CreateRootCertificateStore(ozu::IServiceLocator* locator, std::string folder,
                                    qel::root_certificates::ICertificateManager** out);

}  // namespace platform
