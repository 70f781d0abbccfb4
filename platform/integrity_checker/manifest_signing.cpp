/*
 * Makes Ed25519 key pairs and signs file lists with OpenSSL. ReadPrivateKey turns PEM text into a
 * key for PublicKeyOf and SignFiles, and PublicPem writes the public half for PublicKeyOf and
 * GenerateKeyPair. SignFiles signs the bytes that SignedText builds, which VerifySignature
 * rebuilds from the manifest, so both sides must keep sharing that function. OpenSSL objects are
 * held by unique_ptr, so a throw frees them.
 */
#include "platform/integrity_checker/manifest_signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace platform::integrity {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::string Text(BIO* bio) {
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied out before the caller frees that.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Key ReadPrivateKey(const std::string& pem) {
    const Bio source(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    Key key(source ? PEM_read_bio_PrivateKey(source.get(), nullptr, nullptr, nullptr) : nullptr,
            &EVP_PKEY_free);
    // PEM_read_bio_PrivateKey accepts other key types too, hence the type test.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("not an Ed25519 private key");
    return key;
}

std::string PublicPem(EVP_PKEY* key) {
    const Bio sink(BIO_new(BIO_s_mem()), &BIO_free);
    if (!sink || PEM_write_bio_PUBKEY(sink.get(), key) != 1)
        throw std::runtime_error("cannot write the public key");
    return Text(sink.get());
}

}  // namespace

KeyPair GenerateKeyPair() {
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        throw std::runtime_error("cannot make an Ed25519 key");
    const Key key(made, &EVP_PKEY_free);
    const Bio sink(BIO_new(BIO_s_mem()), &BIO_free);
    if (!sink || PEM_write_bio_PrivateKey(sink.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write the private key");
    return KeyPair{Text(sink.get()), PublicPem(key.get())};
}

std::string PublicKeyOf(const std::string& privateKeyPem) {
    return PublicPem(ReadPrivateKey(privateKeyPem).get());
}

Manifest SignFiles(std::vector<ManifestEntry> files, const std::string& privateKeyPem) {
    const Key key = ReadPrivateKey(privateKeyPem);
    // Built before files is moved into the manifest below.
    const std::string text = SignedText(files);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // Ed25519 hashes the message itself, so no digest is named and the text goes through in one
    // call. The 64 signature bytes become the 128 digits that ParseManifest demands.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1) {
        throw std::runtime_error("cannot sign");
    }
    return Manifest{std::move(files), LowerHex(signature, size)};
}

}  // namespace platform::integrity
