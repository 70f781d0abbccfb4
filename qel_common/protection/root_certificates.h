#pragma once

// qel::root_certificates::ICertificateManager: the store of the root certificates that the product
// trusts. Implementations accept calls from any thread.

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/types/initiator_info.h"

namespace qel::root_certificates {

// One trusted certificate. Texts are one line each (RFC 2253 names, the serial number and the SHA-256
// fingerprint of the DER form in upper-case hexadecimal); times are framework times (100-ns ticks
// since 1601-01-01 UTC).
struct Certificate {
    ozu::types::string8_t subject;
    ozu::types::string8_t serialNumber;
    ozu::types::string8_t issuer;
    ozu::datetime_t validFrom = 0;
    ozu::datetime_t validUntil = 0;
    ozu::types::blob_t der;  // the certificate itself
    ozu::types::string8_t sha256Fingerprint;
};

using CertificatesList = ozu::types::vector_t<Certificate>;

class ICertificateManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5EED84B3);

    virtual result_t GetCertificatesList(CertificatesList& certificates) const = 0;
    // Makes the store hold exactly the certificates a policy names (replace) or adds them to it.
    virtual result_t SyncPolicyCertificates(const CertificatesList& certificates, bool replace) = 0;
    // 0 added; 1 already in the store; 0xAD280003 blocked by policy; 0x80000046 for bytes that are no
    // certificate.
    virtual result_t AddCertificate(const ozu::types::blob_t& certificate,
                                    const InitiatorInfo& initiator) = 0;
    // By its SHA-256 fingerprint: 0 removed; 0x8000004C no such certificate; 0xAD280003 blocked by policy.
    virtual result_t RemoveCertificate(const ozu::types::string8_t& fingerprint,
                                       const InitiatorInfo& initiator) = 0;

protected:
    ~ICertificateManager() = default;
};

}  // namespace qel::root_certificates
