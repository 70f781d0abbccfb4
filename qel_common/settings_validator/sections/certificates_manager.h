#pragma once

// The platform's certificate store: the server and client certificates the product keeps for each
// certificate type, those set locally and those set by a policy. Reads hand out copies; a client
// certificate carries its secret, which the receiver must wipe when it is done (WipeSecret). Any
// thread may call it.

#include <string.h>

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace qel {

// Which certificate a call means; 1 is the client certificate of the detection and response
// agent's connection.
using CertificateType = uint32_t;
inline constexpr CertificateType kEdrAgentCertificate = 1;

struct ServerCertificate {
    ozu::types::blob_t certificate;  // PEM
};

struct ClientCertificate {
    ozu::types::blob_t certificate;  // PEM: the certificate and its encrypted private key
    ozu::types::string8_t secret;    // the key's passphrase
};

// Overwrites the secret with zero bytes over its whole length (explicit_bzero is not optimised away,
// though the text is released right after).
inline void WipeSecret(ClientCertificate& certificate) noexcept {
    explicit_bzero(certificate.secret.data(), certificate.secret.size());
}

class ICertificatesManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x43575ECB);

    virtual result_t SetServerCertificate(CertificateType type, const ServerCertificate& certificate) = 0;
    virtual result_t SetClientCertificate(CertificateType type, const ClientCertificate& certificate) = 0;
    virtual result_t SetPolicyServerCertificate(CertificateType type,
                                                const ServerCertificate& certificate) = 0;
    virtual result_t SetPolicyClientCertificate(CertificateType type,
                                                const ClientCertificate& certificate) = 0;
    // 0x8000004C when no certificate of the type is stored.
    virtual result_t GetServerCertificate(CertificateType type, ServerCertificate& certificate) const = 0;
    virtual result_t GetClientCertificate(CertificateType type, ClientCertificate& certificate) const = 0;
    virtual result_t RemoveServerCertificate(CertificateType type) = 0;
    virtual result_t RemoveClientCertificate(CertificateType type) = 0;
    virtual result_t RemovePolicyServerCertificate(CertificateType type) = 0;
    virtual result_t RemovePolicyClientCertificate(CertificateType type) = 0;
    // A text that describes the stored certificate, its secret left out.
    virtual result_t QueryServerCertificate(CertificateType type, ozu::types::string8_t& text) const = 0;
    virtual result_t QueryClientCertificate(CertificateType type, ozu::types::string8_t& text) const = 0;

protected:
    ~ICertificatesManager() = default;
};

}  // namespace qel
