#pragma once

// Making signed manifests: the build signs the installed product's files with a key pair of its own,
// and tests sign theirs. Ed25519 keys as PEM texts. Free functions without shared state; any thread.

#include <string>
#include <vector>

#include "platform/integrity_checker/signed_manifest.h"

namespace platform::integrity {

struct KeyPair {
    std::string privateKeyPem;  // PKCS #8
    std::string publicKeyPem;   // SubjectPublicKeyInfo, as the checker reads its trusted key
};

// A new key pair; throws std::runtime_error when none can be made.
KeyPair GenerateKeyPair();
// The public key of the private one; throws std::runtime_error for a text that is no Ed25519 key.
std::string PublicKeyOf(const std::string& privateKeyPem);
// The manifest of the files, signed with the private key; throws std::runtime_error when it cannot.
Manifest SignFiles(std::vector<ManifestEntry> files, const std::string& privateKeyPem);

}  // namespace platform::integrity
