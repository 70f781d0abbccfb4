#pragma once
// A fresh Ed25519 key pair that signs manifests for tests of the integrity checker. One thread.

#include <string>
#include <vector>

#include "platform/integrity_checker/manifest_signing.h"

namespace vorn_test {

class ManifestSigner {
public:
    ManifestSigner() : m_keys(platform::integrity::GenerateKeyPair()) {}

    const std::string& PublicKeyPem() const { return m_keys.publicKeyPem; }

    // The manifest of files, signed with this key.
    platform::integrity::Manifest Sign(std::vector<platform::integrity::ManifestEntry> files) const {
        return platform::integrity::SignFiles(std::move(files), m_keys.privateKeyPem);
    }

private:
    platform::integrity::KeyPair m_keys;
};

}  // namespace vorn_test
