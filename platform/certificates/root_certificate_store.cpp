/*
 * Keeps a folder of DER files in which the name of each file is the digest of its contents, so the
 * folder itself is the index and no list is held in memory. Add parses the input, encodes it again
 * as DER, derives the path from the digest and writes the file; listing recomputes the digest to
 * confirm that name and contents still agree. Additions and removals by an initiator end in
 * Publish once the disk has changed, while a policy sync uses the same Add without an initiator
 * and publishes nothing. There is no lock: the folder and locator are set once, and the calls meet
 * only in the file system.
 */
#include "platform/certificates/root_certificate_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ozu/fs/unique_fd.h"
#include "platform/certificates/certificate_store.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/types/result_codes.h"

namespace platform {
namespace {

using qel::root_certificates::Certificate;
using qel::types::AdditionalName;

constexpr std::size_t kMaxCertificateSize = 1 << 20;  // what an added certificate may be
// sizeof counts the terminating zero as well, hence the "- 1" where file names are measured.
constexpr char kExtension[] = ".der";
constexpr std::size_t kFingerprintDigits = 64;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// The tick count at the start of 1970, with a tick of 100 nanoseconds; TicksOf adds it to move
// from POSIX time to this scale.
constexpr std::int64_t kPosixEpochInTicks = 116'444'736'000'000'000;

struct X509Free {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct BioFree {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// One certificate in PEM form (with nothing but blanks after it) or in DER form, or null.
X509Ptr ParseCertificate(const std::uint8_t* bytes, std::size_t size) {
    // The upper bound also keeps the casts to int and long below within range.
    if (size == 0 || size > kMaxCertificateSize) {
        return nullptr;
    }
    // The BIO reads straight from bytes without a copy, so the buffer must stay alive while it is
    // used.
    BioPtr pem(BIO_new_mem_buf(bytes, static_cast<int>(size)));
    if (pem) {
        X509Ptr certificate(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
        if (certificate) {
            // A second successful read means that the input holds two certificates, and then the
            // whole input is refused instead of taking the first.
            X509Ptr another(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
            return another ? nullptr : std::move(certificate);
        }
    }
    // d2i_X509 moves the pointer it is given past what it parsed, so a copy is passed. The cursor
    // must end exactly at bytes + size; a certificate followed by even one extra byte is refused.
    const unsigned char* cursor = bytes;
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(size)));
    return certificate && cursor == bytes + size ? std::move(certificate) : nullptr;
}

// The first i2d_X509 call, with no buffer, only returns the length. The second writes and advances
// its pointer, hence the separate cursor. A failed encoding gives an empty blob, which Add checks
// for.
ozu::types::blob_t DerOf(X509* certificate) {
    ozu::types::blob_t der;
    const int size = i2d_X509(certificate, nullptr);
    if (size > 0) {
        der.resize(static_cast<std::size_t>(size));
        unsigned char* cursor = der.data();
        i2d_X509(certificate, &cursor);
    }
    return der;
}

// Bytes AB 0C become "AB:0C" when separated and "AB0C" otherwise. The digits are upper case,
// unlike those in file names.
std::string Hex(const unsigned char* bytes, std::size_t size, bool separated) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (separated && i != 0) {
            text += ':';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// The 64 lower-case digits of a fingerprint text, or nothing.
std::optional<std::string> NormalFingerprint(std::string_view text) {
    // Colons are skipped wherever they stand, so "AB:0C" and "ab0c" give the same digits. A text
    // with any other character, or with a digit count other than 64, gives nothing.
    std::string digits;
    for (const char c : text) {
        if (c == ':') {
            continue;
        }
        // The cast is needed because isxdigit and tolower are undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return digits.size() == kFingerprintDigits ? std::optional(digits) : std::nullopt;
}

// The 32 bytes of SHA-256 make 64 digits, which NormalFingerprint turns to the lower case that
// file names use.
std::string FingerprintDigits(const ozu::types::blob_t& der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr);
    return *NormalFingerprint(Hex(digest, length, false));
}

// The memory BIO's text has no terminating zero, so its length is passed along. A name that cannot
// be printed gives an empty text.
ozu::types::string8_t NameText(const X509_NAME* name) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253) < 0) {
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return ozu::types::string8_t(data, static_cast<std::size_t>(size));
}

// timegm takes the fields as UTC, whatever the local time zone. One second past the start of 1970
// gives 116,444,736,010,000,000; a missing or unreadable time gives 0.
ozu::datetime_t TicksOf(const ASN1_TIME* time) {
    std::tm broken{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1) {
        return 0;
    }
    return static_cast<std::int64_t>(::timegm(&broken)) * kTicksPerSecond + kPosixEpochInTicks;
}

// der must be the encoding of the same certificate: the fingerprint is computed from it, the other
// fields from the parsed object. It is moved into the result last, after the digest has used it.
Certificate Describe(X509* certificate, ozu::types::blob_t der) {
    Certificate described;
    described.subject = NameText(X509_get_subject_name(certificate));
    described.issuer = NameText(X509_get_issuer_name(certificate));
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    described.serialNumber = Hex(serial->data, static_cast<std::size_t>(serial->length), false).c_str();
    described.validFrom = TicksOf(X509_get0_notBefore(certificate));
    described.validUntil = TicksOf(X509_get0_notAfter(certificate));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr);
    described.sha256Fingerprint = Hex(digest, length, true).c_str();
    described.der = std::move(der);
    return described;
}

// The DER bytes of the store's file at path, read without following a link: eFileNotFound without one,
// eLinkRefused for a link, eInvalidType for anything but a regular file.
result_t ReadDer(const std::string& path, ozu::types::blob_t& der) {
    std::string bytes;
    const result_t result = qel::tools::ReadProductFile(path, bytes);
    if (OZU_SUCCEEDED(result)) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
        der = ozu::types::blob_t(begin, begin + bytes.size());
    }
    return result;
}

// path, a folder of root's of mode 0700, made when missing. eLinkRefused for a link there, eInvalidType
// for another entry or a folder that is not root's; a folder with a wider mode is narrowed.
result_t EnsurePrivateFolder(const std::string& path) {
    // An existing entry is no failure yet; the checks below decide whether it will do. Only the
    // last folder of the path is made, so a missing parent is an error.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return ozu::ResultFromErrno(errno);
    }
    // The owner check and the mode change go through this descriptor, so they act on the same
    // folder even if the path is replaced in between.
    const ozu::filesystem::UniqueFd folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (folder.Get() < 0) {
        return errno == ELOOP     ? qel::eLinkRefused
               : errno == ENOTDIR ? ozu::eInvalidType
                                  : ozu::ResultFromErrno(errno);
    }
    if (::fstat(folder.Get(), &info) != 0) {
        return ozu::ResultFromErrno(errno);
    }
    if (info.st_uid != 0) {
        return ozu::eInvalidType;
    }
    // The mask drops the file type but keeps the set-id and sticky bits, so both 0755 and 01700
    // are set back to 0700.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.Get(), 0700) != 0) {
        return ozu::ResultFromErrno(errno);
    }
    return ozu::sOk;
}

// The fingerprints named by the files of the folder.
std::set<std::string> StoredFingerprints(const std::string& folder) {
    // The set keeps the fingerprints sorted, which gives the list its order. A folder that cannot
    // be opened counts as empty.
    std::set<std::string> stored;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return stored;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        // A name has 64 digits and the 4 characters of ".der", 68 in all.
        if (name.size() == kFingerprintDigits + sizeof kExtension - 1 && name.ends_with(kExtension)) {
            // The comparison accepts only names that PathOf could have built: upper-case digits
            // would otherwise be normalised into a path that is not this file's.
            if (auto digits = NormalFingerprint(name.substr(0, kFingerprintDigits));
                digits && *digits == name.substr(0, kFingerprintDigits)) {
                stored.insert(*digits);
            }
        }
    }
    ::closedir(directory);
    return stored;
}

}  // namespace

RootCertificateStore::RootCertificateStore(ozu::IServiceLocator* locator, std::string folder)
    : m_locator(locator), m_folder(std::move(folder)) {}

// Callers pass normalised digits, so the name holds no slash or dot before the extension.
std::string RootCertificateStore::PathOf(const std::string& fingerprint) const {
    return m_folder + "/" + fingerprint + kExtension;
}

result_t RootCertificateStore::GetCertificatesList(
    qel::root_certificates::CertificatesList& certificates) const {
    qel::root_certificates::CertificatesList listed;
    for (const std::string& fingerprint : StoredFingerprints(m_folder)) {
        ozu::types::blob_t der;
        if (OZU_FAILED(ReadDer(PathOf(fingerprint), der))) {
            continue;  // gone meanwhile, or no regular file: not a certificate of the store
        }
        const unsigned char* cursor = der.data();
        const X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
        // The digest is computed again from the bytes read, so a file that was renamed or altered
        // is left out of the list.
        if (certificate && FingerprintDigits(der) == fingerprint) {
            listed.push_back(Describe(certificate.get(), std::move(der)));
        }
    }
    // The caller's list is replaced, not extended.
    certificates = std::move(listed);
    return ozu::sOk;
}

result_t RootCertificateStore::SyncPolicyCertificates(
    const qel::root_certificates::CertificatesList& certificates, bool replace) {
    std::set<std::string> named;
    result_t result = ozu::sOk;
    for (const Certificate& certificate : certificates) {
        // All additions come before any removal. The first one that fails ends the sync, with the
        // earlier ones kept and nothing removed.
        const result_t added = Add(certificate.der, nullptr);
        if (OZU_FAILED(added)) {
            return added;
        }
        named.insert(FingerprintDigits(certificate.der));
    }
    if (replace) {
        for (const std::string& fingerprint : StoredFingerprints(m_folder)) {
            // unlink runs for each fingerprint not named, even after an earlier failure, because
            // the test on result comes last; that test only keeps the first error. An empty list
            // with replace therefore clears the store.
            if (!named.contains(fingerprint) && ::unlink(PathOf(fingerprint).c_str()) != 0 &&
                OZU_SUCCEEDED(result)) {
                result = ozu::ResultFromErrno(errno);
            }
        }
    }
    return result;
}

result_t RootCertificateStore::AddCertificate(const ozu::types::blob_t& certificate,
                                              const qel::InitiatorInfo& initiator) {
    return Add(certificate, &initiator);
}

result_t RootCertificateStore::Add(const ozu::types::blob_t& bytes, const qel::InitiatorInfo* initiator) {
    const X509Ptr certificate = ParseCertificate(bytes.data(), bytes.size());
    if (!certificate) {
        return ozu::eInvalidArgument;
    }
    // Encoding again gives the PEM and DER forms of one certificate the same bytes, hence the same
    // fingerprint and a single file.
    ozu::types::blob_t der = DerOf(certificate.get());
    if (der.empty()) {
        return ozu::eInvalidArgument;
    }
    const std::string path = PathOf(FingerprintDigits(der));
    struct stat info {};
    // lstat looks at the entry itself, so a link is reported and not followed. A certificate
    // already stored gives sFalse, with no write and no event. When the folder is missing, lstat
    // fails and the code goes on to make it.
    if (::lstat(path.c_str(), &info) == 0) {
        return S_ISREG(info.st_mode)   ? ozu::sFalse
               : S_ISLNK(info.st_mode) ? qel::eLinkRefused
                                       : ozu::eInvalidType;
    }
    result_t result = EnsurePrivateFolder(m_folder);
    if (OZU_SUCCEEDED(result)) {
        result = qel::tools::WriteProductFile(
            path, std::string_view(reinterpret_cast<const char*>(der.data()), der.size()), {.created = 0600});
    }
    // A null initiator marks the policy sync, which stays silent.
    if (OZU_SUCCEEDED(result) && initiator != nullptr) {
        // der may be moved away here because its bytes are already in the file.
        Publish(qel::types::EventName::CertificateAdded, Describe(certificate.get(), std::move(der)),
                *initiator);
    }
    return result;
}

result_t RootCertificateStore::RemoveCertificate(const ozu::types::string8_t& fingerprint,
                                                 const qel::InitiatorInfo& initiator) {
    // This also guards the path: nothing but 64 hexadecimal digits reaches PathOf, so the text
    // cannot name a file elsewhere. A malformed fingerprint is reported as not found.
    const std::optional<std::string> digits = NormalFingerprint(fingerprint.view());
    if (!digits) {
        return ozu::eNotFound;
    }
    const std::string path = PathOf(*digits);
    ozu::types::blob_t der;
    // The contents are read before the unlink, since the event describes a certificate that is
    // gone by then.
    const result_t read = ReadDer(path, der);
    if (OZU_FAILED(read)) {
        return read == ozu::eFileNotFound ? ozu::eNotFound : read;
    }
    if (::unlink(path.c_str()) != 0) {
        // ENOENT here means that another removal came between the read and the unlink.
        return errno == ENOENT ? ozu::eNotFound : ozu::ResultFromErrno(errno);
    }
    const unsigned char* cursor = der.data();
    // A file that no longer parses is removed all the same, but without an event, as there is
    // nothing to describe.
    if (const X509Ptr certificate{d2i_X509(nullptr, &cursor, static_cast<long>(der.size()))}) {
        Publish(qel::types::EventName::CertificateRemoved, Describe(certificate.get(), std::move(der)),
                initiator);
    }
    return ozu::sOk;
}

// The thumbprint in the event is the upper-case form with colons; RemoveCertificate accepts it as
// it stands.
void RootCertificateStore::Publish(qel::types::EventName::Type type, const Certificate& certificate,
                                   const qel::InitiatorInfo& initiator) const {
    qel::Event event(type, qel::types::DangerLevel::Informational, initiator.initiator);
    event.user = initiator.user;
    event.AddData(AdditionalName::Subject, certificate.subject);
    event.AddData(AdditionalName::Issuer, certificate.issuer);
    event.AddData(AdditionalName::SerialNumber, certificate.serialNumber);
    event.AddData(AdditionalName::Thumbprint, certificate.sha256Fingerprint);
    (void)qel::PublishEvent(m_locator, std::move(event));  // the change is made whether or not it is told
}

// The name is appended without a slash because kCertificatesFolder is joined with one at its end.
std::string RootCertificatesFolder() {
    return std::string(kCertificatesFolder.c_str()) + "root-certificates";
}

// The disk is not touched here; the folder is made by the first certificate added.
result_t CreateRootCertificateStore(ozu::IServiceLocator* locator, std::string folder,
                                    qel::root_certificates::ICertificateManager** out) {
    *out = new ozu::Object<RootCertificateStore, ozu::SimpleObjectFactory>(locator, std::move(folder));
    return ozu::sOk;
}

}  // namespace platform
