/*
 * Decides whether a file, or a tree of files, matches a manifest signed with a trusted Ed25519
 * key. RunChecker turns the command line into a Trust and a call of CheckSingleFile or CheckTree.
 * Both read the key with ReadTrustedKey, then pass it to ReadSignedManifest, which parses and
 * verifies, and compare checksums last, so no entry is used before the signature holds. A helper
 * that returns an optional Verdict gives nullopt to carry on; a value ends the check, with the
 * reason already set.
 */
#include "platform/integrity_checker/signed_manifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "ozu/fs/unique_fd.h"
#include "qel_common/tools/digests/digests.h"

namespace platform::integrity {
namespace {

using ozu::filesystem::UniqueFd;

// First line of the signed bytes. Changing it makes existing signatures fail, as SignedText serves
// both signing and verifying.
constexpr char kSignedTextHeader[] = "vorn-manifest-1\n";
constexpr char kSignatureAlgorithm[] = "ed25519";
constexpr std::size_t kSha256Digits = 64;
constexpr std::size_t kSignatureDigits = 128;

// Upper case is refused because checksums and fingerprints are compared as plain strings, where
// "AB" and "ab" would differ.
bool IsLowerHex(const std::string& text, std::size_t digits) {
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

std::string LowerHex(const unsigned char* bytes, std::size_t size) {
    return qel::tools::ToHexText({bytes, size});
}

namespace {

// Expects an even number of hex digits, which IsLowerHex has ensured for a parsed signature:
// std::stoi throws on a pair that does not start with a digit, and an odd last digit would be
// dropped. "0aff" gives the two bytes 10 and 255.
std::vector<unsigned char> FromHex(const std::string& text) {
    std::vector<unsigned char> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

std::optional<Manifest> Fail(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
    return std::nullopt;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare file name, or for a tree a path of such names joined by "/".
bool IsValidName(const std::string& name, NameForm form) {
    // SignedText puts one entry on each line, so a newline in a name could make one entry read as
    // two.
    if (name.find('\n') != std::string::npos)
        return false;
    std::size_t begin = 0;
    for (;;) {
        // For a bare name no slash is searched for, so the whole name is one element and a slash
        // in it fails the test below. For a path, "a/b" is tested as "a" from 0 and "b" from 2,
        // while "/a", "a//b" and "a/" each yield an empty element. With ".." refused as well, an
        // accepted path does not climb above the tree by its spelling.
        const std::size_t slash = form == NameForm::RelativePath ? name.find('/', begin) : std::string::npos;
        const std::string element = name.substr(begin, slash - begin);
        if (element.empty() || element == "." || element == ".." || element.find('/') != std::string::npos)
            return false;
        if (slash == std::string::npos)
            return true;
        begin = slash + 1;
    }
}

// The SHA-256 of what the descriptor reads.
std::optional<std::string> DescriptorSha256(int fd) {
    constexpr qel::tools::DigestKind kSha256[] = {qel::tools::DigestKind::Sha256};
    std::vector<qel::tools::Digest> digests;
    if (!qel::tools::DigestFile(fd, kSha256, digests)) {
        return std::nullopt;
    }
    return qel::tools::ToHexText(digests[0]);
}

}  // namespace

// Checks the form; whether the signature holds is for VerifySignature. The children may come in
// any order, and the files keep theirs, since the signed text depends on it. error, when given, is
// written on failure alone.
std::optional<Manifest> ParseManifest(const std::string& xml, std::string* error, NameForm form) {
    namespace pt = boost::property_tree;
    pt::ptree document;
    try {
        std::istringstream input(xml);
        pt::read_xml(input, document, pt::xml_parser::no_comments);
    } catch (const pt::xml_parser_error& exception) {
        return Fail(error, std::string("not a manifest document: ") + exception.what());
    }
    // read_xml puts the top-level elements under document, so a size of one rules out anything
    // beside the root.
    const auto root = document.get_child_optional("manifest");
    if (!root || document.size() != 1) {
        return Fail(error, "the document is not one <manifest> element");
    }
    if (root->get<std::string>("<xmlattr>.version", "") != "1") {
        return Fail(error, "unknown manifest version");
    }
    Manifest manifest;
    std::set<std::string> names;
    bool haveSignature = false;
    for (const auto& [tag, node] : *root) {
        if (tag == "<xmlattr>") {
            continue;
        }
        if (tag == "file") {
            // A missing attribute becomes an empty string, which the name and digit checks then
            // refuse.
            ManifestEntry entry{node.get<std::string>("<xmlattr>.name", ""),
                                node.get<std::string>("<xmlattr>.sha256", "")};
            if (!IsValidName(entry.name, form)) {
                return Fail(error, "a file entry without a valid name");
            }
            if (!IsLowerHex(entry.sha256, kSha256Digits)) {
                return Fail(error,
                            "the checksum of " + entry.name + " is not 64 lower-case hexadecimal digits");
            }
            if (!names.insert(entry.name).second) {
                return Fail(error, "the file " + entry.name + " is listed twice");
            }
            manifest.files.push_back(std::move(entry));
        } else if (tag == "signature" && !haveSignature) {
            if (node.get<std::string>("<xmlattr>.algorithm", "") != kSignatureAlgorithm) {
                return Fail(error, "unknown signature algorithm");
            }
            // The value is taken untrimmed, so spaces or line breaks around the digits make it
            // fail.
            manifest.signature = node.get_value<std::string>();
            if (!IsLowerHex(manifest.signature, kSignatureDigits)) {
                return Fail(error, "the signature is not 128 lower-case hexadecimal digits");
            }
            haveSignature = true;
        } else {
            return Fail(error, "unexpected element <" + tag + ">");
        }
    }
    if (!haveSignature) {
        return Fail(error, "the manifest is not signed");
    }
    return manifest;
}

// The exact bytes that are signed: the header, then a line per file in the given order, so
// swapping two different entries breaks the signature. The checksum comes first and has a fixed
// width in a parsed manifest, which keeps a name with spaces clear: for "a b" the line is 64
// digits, a space, then "a b".
std::string SignedText(const std::vector<ManifestEntry>& files) {
    std::string text = kSignedTextHeader;
    for (const ManifestEntry& entry : files) {
        text += entry.sha256 + " " + entry.name + "\n";
    }
    return text;
}

std::string FormatManifest(const Manifest& manifest) {
    namespace pt = boost::property_tree;
    pt::ptree root;
    root.put("<xmlattr>.version", "1");
    for (const ManifestEntry& entry : manifest.files) {
        // add appends a new child each time, whereas put would overwrite the first file with the
        // next.
        pt::ptree& file = root.add("file", "");
        file.put("<xmlattr>.name", entry.name);
        file.put("<xmlattr>.sha256", entry.sha256);
    }
    pt::ptree& signature = root.add("signature", manifest.signature);
    signature.put("<xmlattr>.algorithm", kSignatureAlgorithm);
    pt::ptree document;
    document.add_child("manifest", root);
    std::ostringstream output;
    pt::write_xml(output, document, pt::xml_writer_make_settings<std::string>(' ', 2));
    return output.str();
}

// Needs a signature of hex digits, as ParseManifest leaves it. The signature covers SignedText and
// not the XML, so the document's layout may change without breaking it.
bool VerifySignature(const Manifest& manifest, const std::string& publicKeyPem, std::string* error) {
    const auto fail = [error](const char* text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    const std::unique_ptr<BIO, decltype(&BIO_free)> source(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), &BIO_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        source ? PEM_read_bio_PUBKEY(source.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        return fail("the trusted key is not an Ed25519 public key");
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const std::string text = SignedText(manifest.files);
    const std::vector<unsigned char> signature = FromHex(manifest.signature);
    // The verify call can also return a negative value on error, so the result is compared with 1
    // rather than tested for non-zero.
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                         reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    return valid || fail("the signature does not match the trusted key");
}

// Hashes the key's DER encoding rather than the PEM text, so line wrapping or text around the PEM
// block does not change the fingerprint. The key type is not checked here.
std::optional<std::string> KeyFingerprint(const std::string& publicKeyPem) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> source(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), &BIO_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        source ? PEM_read_bio_PUBKEY(source.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key) {
        return std::nullopt;
    }
    // With a null pointer i2d_PUBKEY allocates the buffer itself, and the caller must release it,
    // which owned does below.
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key.get(), &der);
    if (size <= 0) {
        return std::nullopt;
    }
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(
        der, [](unsigned char* bytes) { OPENSSL_free(bytes); });
    const qel::tools::Digest digest = qel::tools::DigestOf(
        qel::tools::DigestKind::Sha256, {reinterpret_cast<const char*>(der), static_cast<std::size_t>(size)});
    if (digest.empty()) {
        return std::nullopt;
    }
    return qel::tools::ToHexText(digest);
}

// Wants one fingerprint a line and passes over blank lines and those starting with #. One
// malformed line voids the whole list, so a mistyped fingerprint does not go unnoticed. An empty
// text gives an empty list, not nullopt.
std::optional<std::vector<std::string>> ParseRevocationList(const std::string& text, std::string* error) {
    std::vector<std::string> fingerprints;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        // For two spaces, "abc" and a carriage return, first is 2 and the last kept index 4, so 4
        // - 2 + 1 = 3 characters remain.
        const std::string fingerprint = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (!IsLowerHex(fingerprint, kSha256Digits)) {
            if (error != nullptr) {
                *error = "line " + std::to_string(number) + " is no key fingerprint";
            }
            return std::nullopt;
        }
        fingerprints.push_back(fingerprint);
    }
    return fingerprints;
}

std::optional<std::string> FileSha256(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        return std::nullopt;
    }
    return DescriptorSha256(file.Get());
}

// Returns nullopt alike for a file that cannot be opened or read, is not regular, or is larger
// than maxSize; exactly maxSize is accepted.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxSize) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > maxSize) {
        return std::nullopt;
    }
    std::string content;
    char chunk[1 << 14];
    for (;;) {
        const ssize_t count = ::read(file.Get(), chunk, sizeof chunk);
        if (count == 0) {
            return content;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        content.append(chunk, static_cast<std::size_t>(count));
        // Tested again while reading, because the file may have grown since fstat.
        if (content.size() > maxSize) {
            return std::nullopt;
        }
    }
}

namespace {

// The result and its reason.
Verdict Conclude(std::string* reason, Verdict verdict, const std::string& text) {
    if (reason != nullptr) {
        *reason = text;
    }
    return verdict;
}

// The trusted key in *key, unless the revocation list withdraws it; otherwise the verdict.
std::optional<Verdict> ReadTrustedKey(const Trust& trust, std::string* key, std::string* reason) {
    std::optional<std::string> text = ReadSmallFile(trust.publicKeyPath, 1 << 16);
    if (!text) {
        return Conclude(reason, Verdict::Unreadable, "cannot read the trusted key " + trust.publicKeyPath);
    }
    // Without a list no revocation is looked up. Once a list is named it must be readable and well
    // formed, else the check ends here, so a lost list cannot pass for an empty one.
    if (trust.revocationListPath) {
        const std::string& path = *trust.revocationListPath;
        const std::optional<std::string> list = ReadSmallFile(path, kMaxManifestSize);
        if (!list) {
            return Conclude(reason, Verdict::Unreadable, "cannot read the revocation list " + path);
        }
        std::string error;
        const std::optional<std::vector<std::string>> revoked = ParseRevocationList(*list, &error);
        if (!revoked) {
            return Conclude(reason, Verdict::Invalid, path + ": " + error);
        }
        const std::optional<std::string> fingerprint = KeyFingerprint(*text);
        if (fingerprint && std::find(revoked->begin(), revoked->end(), *fingerprint) != revoked->end()) {
            return Conclude(reason, Verdict::Invalid, "the trusted key is revoked by " + path);
        }
    }
    *key = std::move(*text);
    return std::nullopt;
}

// The manifest, read and parsed, whose signature the key confirms; otherwise the verdict.
std::optional<Verdict> ReadSignedManifest(const std::string& path, NameForm form, const std::string& key,
                                          Manifest* manifest, std::string* reason) {
    const std::optional<std::string> document = ReadSmallFile(path, kMaxManifestSize);
    if (!document) {
        return Conclude(reason, Verdict::Unreadable, "cannot read the manifest " + path);
    }
    std::string error;
    std::optional<Manifest> parsed = ParseManifest(*document, &error, form);
    if (!parsed) {
        return Conclude(reason, Verdict::Invalid, path + ": " + error);
    }
    // Verified before *manifest is filled, so a caller gets no entries whose signature failed.
    if (!VerifySignature(*parsed, key, &error)) {
        return Conclude(reason, Verdict::Invalid, path + ": " + error);
    }
    *manifest = std::move(*parsed);
    return std::nullopt;
}

}  // namespace

Verdict CheckSingleFile(const std::string& filePath, const std::optional<std::string>& manifestPath,
                        const Trust& trust, std::string* reason) {
    if (!manifestPath) {
        return Conclude(reason, Verdict::Invalid, filePath + ": no signed manifest");
    }
    std::string key;
    Manifest manifest;
    if (const auto verdict = ReadTrustedKey(trust, &key, reason)) {
        return *verdict;
    }
    if (const auto verdict = ReadSignedManifest(*manifestPath, NameForm::FileName, key, &manifest, reason)) {
        return *verdict;
    }
    // The manifest lists bare names, so "/opt/x/a.so" is looked up as "a.so".
    const std::string name = BaseName(filePath);
    const auto entry =
        std::find_if(manifest.files.begin(), manifest.files.end(),
                     [&name](const ManifestEntry& candidate) { return candidate.name == name; });
    if (entry == manifest.files.end()) {
        return Conclude(reason, Verdict::Invalid, *manifestPath + " does not list " + name);
    }
    const std::optional<std::string> checksum = FileSha256(filePath);
    if (!checksum) {
        return Conclude(reason, Verdict::Unreadable, "cannot read " + filePath);
    }
    if (*checksum != entry->sha256) {
        return Conclude(reason, Verdict::Invalid, filePath + " does not match its manifest");
    }
    return Conclude(reason, Verdict::Valid, filePath + ": valid");
}

Verdict CheckTree(const std::string& manifestPath, const Trust& trust, std::string* reason) {
    std::string key;
    Manifest manifest;
    if (const auto verdict = ReadTrustedKey(trust, &key, reason)) {
        return *verdict;
    }
    if (const auto verdict =
            ReadSignedManifest(manifestPath, NameForm::RelativePath, key, &manifest, reason)) {
        return *verdict;
    }
    // The manifest lies one folder below the tree's top: "/opt/x/meta/m.xml" gives "/opt/x", and
    // an entry "bin/a" then means "/opt/x/bin/a".
    const std::filesystem::path tree = std::filesystem::path(manifestPath).parent_path().parent_path();
    for (const ManifestEntry& entry : manifest.files) {
        const std::string path = (tree / entry.name).string();
        // O_NOFOLLOW makes a link as last element fail with ELOOP. O_NONBLOCK keeps the open from
        // waiting for a writer when the path is a FIFO, which the fstat test then refuses.
        const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.IsOpen()) {
            // Saved before the strings are built, since that may change errno. Missing files,
            // links and a non-folder in the path mean that the tree differs from its manifest and
            // give Invalid; other errors, such as denied permission, give Unreadable.
            const int error = errno;
            if (error != ENOENT && error != ELOOP && error != ENOTDIR) {
                return Conclude(reason, Verdict::Unreadable, "cannot read " + path);
            }
            return Conclude(reason, Verdict::Invalid, path + (error == ELOOP ? " is a link" : " is missing"));
        }
        struct stat status {};
        if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return Conclude(reason, Verdict::Invalid, path + " is no regular file");
        }
        // Type and checksum come from the same descriptor, so replacing the path between the two
        // steps cannot swap the file.
        const std::optional<std::string> checksum = DescriptorSha256(file.Get());
        if (!checksum) {
            return Conclude(reason, Verdict::Unreadable, "cannot read " + path);
        }
        if (*checksum != entry.sha256) {
            return Conclude(reason, Verdict::Invalid, path + " does not match its manifest");
        }
    }
    return Conclude(reason, Verdict::Valid,
                    manifestPath + ": " + std::to_string(manifest.files.size()) + " files valid");
}

Verdict RunChecker(const std::vector<std::string>& arguments, std::string* reason) {
    const auto usage = [reason](const std::string& text) {
        return Conclude(reason, Verdict::Usage,
                        text +
                            "\nusage: integrity_checker [--public-key <pem>] [--crl <revocation list>] "
                            "--signature-type pmv-with-filename --single_file <file> [<manifest>]\n"
                            "       integrity_checker [--public-key <pem>] [--crl <revocation list>] "
                            "--signature-type pmv-with-filename|brun2 <manifest>");
    };
    Trust trust;
    std::string signatureType;
    std::optional<std::string> file;
    std::optional<std::string> manifest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An option that needs a value but stands last matches no other branch and ends up as an
        // unexpected argument.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--public-key" && hasValue) {
            trust.publicKeyPath = arguments[++i];
        } else if (argument == "--crl" && hasValue) {
            trust.revocationListPath = arguments[++i];
        } else if (argument == "--signature-type" && hasValue) {
            signatureType = arguments[++i];
        } else if (argument == "--single_file" && hasValue && !file && !manifest) {
            file = arguments[++i];
            // The argument after the file is taken as the manifest whatever it looks like, so
            // options belong before --single_file or after the manifest. In "--single_file a --crl
            // x", "--crl" becomes the manifest and "x" is refused as unexpected.
            if (i + 1 < arguments.size()) {
                manifest = arguments[++i];
            }
        } else if (!argument.starts_with("-") && !file && !manifest) {
            manifest = argument;
        } else {
            return usage("unexpected argument: " + argument);
        }
    }
    // A type must be given: left out, it is empty and refused here. For a tree both types lead to
    // the same check.
    if (signatureType != "pmv-with-filename" && signatureType != "brun2") {
        return usage("unknown signature type: " + signatureType);
    }
    if (file) {
        if (signatureType != "pmv-with-filename") {
            return usage("a single file is checked with pmv-with-filename only");
        }
        return CheckSingleFile(*file, manifest, trust, reason);
    }
    if (!manifest) {
        return usage("no file to check");
    }
    return CheckTree(*manifest, trust, reason);
}

}  // namespace platform::integrity
