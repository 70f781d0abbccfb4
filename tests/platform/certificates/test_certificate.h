#pragma once
// Self-signed certificates made for a test with libcrypto: an EC key on P-256, a subject of the given
// common name, valid from a fixed date for a year, in PEM and DER form.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_test {

struct TestCertificate {
    std::string pem;
    std::vector<std::uint8_t> der;
};

// Serial number serial; valid from 2021-03-04 05:06:07 UTC for 365 days.
inline TestCertificate MakeTestCertificate(const char* commonName, long serial) {
    TestCertificate made;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    ASN1_TIME_set(X509_getm_notBefore(certificate), 1614834367);
    ASN1_TIME_set(X509_getm_notAfter(certificate), 1614834367 + 365L * 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test"), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    made.pem.assign(data, static_cast<std::size_t>(size));
    BIO_free(out);
    made.der.resize(static_cast<std::size_t>(i2d_X509(certificate, nullptr)));
    unsigned char* cursor = made.der.data();
    i2d_X509(certificate, &cursor);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

}  // namespace vorn_test
