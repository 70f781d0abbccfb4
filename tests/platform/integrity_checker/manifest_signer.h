#pragma once
// Makes Ed25519 key pairs and signed manifests for tests of the integrity checker. One thread.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/integrity_checker/signed_manifest.h"

namespace vorn_test {

class ManifestSigner {
public:
    ManifestSigner() : m_key(nullptr, &EVP_PKEY_free) {
        const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
            EVP_PKEY_keygen(context.get(), &key) != 1) {
            throw std::runtime_error("cannot make an Ed25519 key");
        }
        m_key.reset(key);
    }

    std::string PublicKeyPem() const {
        const std::unique_ptr<BIO, decltype(&BIO_free)> sink(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PUBKEY(sink.get(), m_key.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(sink.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }

    // The manifest of files, signed with this key.
    platform::integrity::Manifest Sign(std::vector<platform::integrity::ManifestEntry> files) const {
        const std::string text = platform::integrity::SignedText(files);
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(context.get(), signature, &size,
                           reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
            throw std::runtime_error("cannot sign");
        }
        static constexpr char kDigits[] = "0123456789abcdef";
        platform::integrity::Manifest manifest{std::move(files), {}};
        for (std::size_t i = 0; i < size; ++i) {
            manifest.signature += kDigits[signature[i] >> 4];
            manifest.signature += kDigits[signature[i] & 0xF];
        }
        return manifest;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

}  // namespace vorn_test
