#pragma once

// The integrity checker's signed manifests (format in doc/integrity_manifest.md): a list of file
// names with their SHA-256 checksums, signed as a whole with Ed25519. A file is valid when a manifest
// whose signature the trusted public key confirms lists its file name with its checksum; a tree is
// intact when every file its manifest lists is there with its checksum. A revocation list can
// withdraw the trust in a key.
//
// Free functions without shared state; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/install_paths.h"

namespace platform::integrity {

// The trusted public key (PEM) unless the command line names another.
inline constexpr auto& kDefaultPublicKeyPath = qel::install::kManifestSigningKey;
// Larger manifests are refused unread.
inline constexpr std::size_t kMaxManifestSize = 1 << 20;

struct ManifestEntry {
    std::string name;    // a file name without any "/", or in a tree's manifest a path below the tree
    std::string sha256;  // 64 lower-case hexadecimal digits
};

struct Manifest {
    std::vector<ManifestEntry> files;  // in document order, each name once
    std::string signature;             // 128 lower-case hexadecimal digits
};

// What a manifest's names are.
enum class NameForm {
    FileName,      // bare file names, of the files beside the manifest
    RelativePath,  // paths below the tree: no leading "/", no empty, "." or ".." element
};

// The bytes as lower-case hexadecimal digits, two a byte.
std::string LowerHex(const unsigned char* bytes, std::size_t size);

// The manifest in xml, or nothing with the reason in *error.
std::optional<Manifest> ParseManifest(const std::string& xml, std::string* error,
                                      NameForm form = NameForm::FileName);
// The bytes the signature covers.
std::string SignedText(const std::vector<ManifestEntry>& files);
// The manifest document for files and their signature.
std::string FormatManifest(const Manifest& manifest);

// True when signature is a valid Ed25519 signature of SignedText(files) under the PEM public key.
bool VerifySignature(const Manifest& manifest, const std::string& publicKeyPem, std::string* error);

// The fingerprint by which a revocation list names a key: the SHA-256 of the PEM public key's DER
// form, in lower-case hexadecimal; nothing when the text is no public key.
std::optional<std::string> KeyFingerprint(const std::string& publicKeyPem);
// The fingerprints of a revocation list: one a line, blank lines and lines that begin with "#"
// aside; nothing, with the reason in *error, when another line is there.
std::optional<std::vector<std::string>> ParseRevocationList(const std::string& text, std::string* error);

// The SHA-256 of the file's content as lower-case hexadecimal, or nothing when it cannot be read.
std::optional<std::string> FileSha256(const std::string& path);
// The whole file, or nothing when it cannot be read or is larger than maxSize.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxSize);

enum class Verdict : int {
    Valid = 0,
    Invalid = 1,     // unsigned, signature wrong, file not listed or changed
    Usage = 2,       // the command line is not understood
    Unreadable = 3,  // the file, the manifest or the key cannot be read
};

// Where the trust comes from: the public key, and the revocation list that may withdraw it.
struct Trust {
    std::string publicKeyPath = kDefaultPublicKeyPath.c_str();
    std::optional<std::string> revocationListPath;
};

// The check of one file: the manifest that lies beside it signs its name and content.
Verdict CheckSingleFile(const std::string& filePath, const std::optional<std::string>& manifestPath,
                        const Trust& trust, std::string* reason);
// The check of a tree: every file the manifest lists, by its path below the folder above the
// manifest's own (the manifest of <tree>/bin/ lists bin/..., lib64/...), is a regular file there,
// not reached through a final link, with its checksum.
Verdict CheckTree(const std::string& manifestPath, const Trust& trust, std::string* reason);

// The whole program: parses arguments (without the program name) and checks; the reason goes to *reason.
Verdict RunChecker(const std::vector<std::string>& arguments, std::string* reason);

}  // namespace platform::integrity
