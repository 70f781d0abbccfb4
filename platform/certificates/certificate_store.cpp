/*
 * Turns each set, get, remove or query into plain file calls on paths built from a kind and a
 * type. Setters end in WriteFile, while getters and queries go through Read, which also reports
 * the path it settled on, so that later steps stay with the same file. The helpers return result
 * codes taken from errno, and eNotFound is the one code that steers the flow: it starts the
 * fallback to the ordinary file and marks a missing secret. The folder string is the only state
 * and has no lock, so SetFolder belongs before the store is shared.
 */
#include "platform/certificates/certificate_store.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ozu/fs/unique_fd.h"

namespace platform {
namespace {

using ozu::filesystem::UniqueFd;

// This is 1,048,576 bytes; a file of exactly that size is still read, one byte more gives
// eFileTooBig.
constexpr off_t kMaxFileSize = 1 << 20;

// Must run straight after the failing call, before anything else can change errno. ENOENT gets its
// own code because Read and GetClientCertificate compare against eNotFound.
result_t LastError() noexcept {
    return errno == ENOENT ? ozu::eNotFound : ozu::ResultFromErrno(errno);
}

// The two overloads let the ReadFile template fill either a certificate blob or a secret string.
void Resize(ozu::types::blob_t& buffer, size_t size) {
    buffer.resize(size);
}

void Resize(ozu::types::string8_t& buffer, size_t size) {
    buffer.resize(size, '\0');
}

// The whole regular file into the buffer.
template <typename Buffer>
result_t ReadFile(const std::string& path, Buffer& buffer) {
    // O_NOFOLLOW refuses a link only as the last part of the path; links among the parent folders
    // are still followed.
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0) {
        return LastError();
    }
    // The type and size are taken from the open descriptor, so they belong to the file being read
    // even if a writer renames a new one over the path meanwhile.
    struct stat info {};
    if (fstat(file.Get(), &info) != 0) {
        return LastError();
    }
    if (!S_ISREG(info.st_mode)) {
        return ozu::eInvalidType;
    }
    if (info.st_size > kMaxFileSize) {
        return ozu::eFileTooBig;
    }
    // The size is fixed here. Bytes appended later are not read, and a file that shrinks ends the
    // loop below early with eInvalidSize.
    Resize(buffer, static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count =
            read(file.Get(), reinterpret_cast<char*>(buffer.data()) + done, buffer.size() - done);
        // A signal that interrupts the read is no failure; the same range is asked for again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0 ? ozu::eInvalidSize : LastError();
        }
        done += static_cast<size_t>(count);
    }
    return ozu::sOk;
}

// Replaces the file through a temporary file of mode 0600 and a rename.
result_t WriteFile(const std::string& path, const void* data, size_t size) {
    // The temporary file lies in the same folder, hence normally on the same file system, which
    // rename needs to replace the target in one step.
    const std::string temporary = path + ".tmp";
    result_t result = ozu::sOk;
    {
        // The inner scope closes the descriptor before the rename. O_TRUNC drops what an
        // interrupted earlier write may have left under this name.
        const UniqueFd file(
            open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.Get() < 0) {
            return LastError();
        }
        // write may take fewer bytes than asked. With size 10 and a first count of 6, done becomes
        // 6 and the next call passes the remaining 4.
        for (size_t done = 0; done < size && OZU_SUCCEEDED(result);) {
            const ssize_t count = write(file.Get(), static_cast<const char*>(data) + done, size - done);
            if (count < 0 && errno != EINTR) {
                result = LastError();
            } else if (count > 0) {
                done += static_cast<size_t>(count);
            }
        }
        // The data is flushed before the rename, so that after a crash the final name does not
        // point at contents that never reached the disk.
        if (OZU_SUCCEEDED(result) && fsync(file.Get()) != 0) {
            result = LastError();
        }
    }
    if (OZU_SUCCEEDED(result) && rename(temporary.c_str(), path.c_str()) != 0) {
        result = LastError();
    }
    // The error is already held in result, so unlink may overwrite errno. The target keeps its old
    // contents on every failure.
    if (OZU_FAILED(result)) {
        unlink(temporary.c_str());
    }
    return result;
}

// Removing a file that is not there gives eNotFound, not success.
result_t RemoveFile(const std::string& path) noexcept {
    return unlink(path.c_str()) == 0 ? ozu::sOk : LastError();
}

result_t Describe(const std::string& path, size_t size, ozu::types::string8_t& text) {
    const std::string description = path + ": " + std::to_string(size) + " bytes";
    text = ozu::types::string8_t(description.data(), description.size());
    return ozu::sOk;
}

}  // namespace

// With folder "/a", kind "client", type 2 and extension ".pem" this gives "/a/client-2.pem"; a
// folder of "/a/" gives the same. An empty folder gives a path relative to the working directory.
std::string CertificateStore::PathOf(const char* kind, qel::CertificateType type,
                                     const char* extension) const {
    std::string path = m_folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + kind + "-" + std::to_string(type) + extension;
}

// Only eNotFound leads to the ordinary file. A policy file that is there but unreadable, too big
// or no regular file is reported as an error, not passed over. On return, path names the file
// tried last.
result_t CertificateStore::Read(const char* kind, const char* policyKind, qel::CertificateType type,
                                ozu::types::blob_t& data, std::string& path) const {
    path = PathOf(policyKind, type, ".pem");
    result_t result = ReadFile(path, data);
    if (result == ozu::eNotFound) {
        path = PathOf(kind, type, ".pem");
        result = ReadFile(path, data);
    }
    return result;
}

result_t CertificateStore::SetServerCertificate(qel::CertificateType type,
                                                const qel::ServerCertificate& certificate) {
    return WriteFile(PathOf("server", type, ".pem"), certificate.certificate.data(),
                     certificate.certificate.size());
}

result_t CertificateStore::SetPolicyServerCertificate(qel::CertificateType type,
                                                      const qel::ServerCertificate& certificate) {
    return WriteFile(PathOf("policy-server", type, ".pem"), certificate.certificate.data(),
                     certificate.certificate.size());
}

// The secret is written first, and if that fails the certificate file is left as it was.
result_t CertificateStore::WriteClient(const char* kind, qel::CertificateType type,
                                       const qel::ClientCertificate& certificate) {
    const result_t secret =
        WriteFile(PathOf(kind, type, ".secret"), certificate.secret.data(), certificate.secret.size());
    return OZU_FAILED(secret) ? secret
                              : WriteFile(PathOf(kind, type, ".pem"), certificate.certificate.data(),
                                          certificate.certificate.size());
}

result_t CertificateStore::SetClientCertificate(qel::CertificateType type,
                                                const qel::ClientCertificate& certificate) {
    return WriteClient("client", type, certificate);
}

result_t CertificateStore::SetPolicyClientCertificate(qel::CertificateType type,
                                                      const qel::ClientCertificate& certificate) {
    return WriteClient("policy-client", type, certificate);
}

result_t CertificateStore::GetServerCertificate(qel::CertificateType type,
                                                qel::ServerCertificate& certificate) const {
    std::string path;
    return Read("server", "policy-server", type, certificate.certificate, path);
}

result_t CertificateStore::GetClientCertificate(qel::CertificateType type,
                                                qel::ClientCertificate& certificate) const {
    std::string path;
    // Both parts are gathered here first, so a failed read leaves the caller's certificate
    // untouched.
    qel::ClientCertificate read;
    result_t result = Read("client", "policy-client", type, read.certificate, path);
    if (OZU_SUCCEEDED(result)) {
        // The 4 is the length of ".pem". Because path comes from Read, "policy-client-2.pem" leads
        // to "policy-client-2.secret", and a policy certificate is not paired with the ordinary
        // secret.
        path.replace(path.size() - 4, 4, ".secret");
        result = ReadFile(path, read.secret);
        if (result == ozu::eNotFound) {
            result = ozu::sOk;  // a key without a passphrase
        }
    }
    if (OZU_SUCCEEDED(result)) {
        // Wipes the secret the caller's object held before the move replaces it.
        qel::WipeSecret(certificate);
        certificate.certificate = std::move(read.certificate);
        certificate.secret = std::move(read.secret);
    }
    // Runs on failure too, when a secret may have been read in part.
    qel::WipeSecret(read);
    return result;
}

result_t CertificateStore::Remove(const char* kind, qel::CertificateType type, bool withSecret) {
    // The result speaks for the certificate file alone; the secret is removed even when that file
    // was missing.
    const result_t result = RemoveFile(PathOf(kind, type, ".pem"));
    if (withSecret) {
        RemoveFile(PathOf(kind, type, ".secret"));  // a key without a passphrase has none
    }
    return result;
}

result_t CertificateStore::RemoveServerCertificate(qel::CertificateType type) {
    return Remove("server", type, false);
}

result_t CertificateStore::RemoveClientCertificate(qel::CertificateType type) {
    return Remove("client", type, true);
}

result_t CertificateStore::RemovePolicyServerCertificate(qel::CertificateType type) {
    return Remove("policy-server", type, false);
}

result_t CertificateStore::RemovePolicyClientCertificate(qel::CertificateType type) {
    return Remove("policy-client", type, true);
}

// The whole file is read to get its size, so a query fails in the same cases as a read of the
// certificate, and text is then left unchanged.
result_t CertificateStore::Query(const char* kind, const char* policyKind, qel::CertificateType type,
                                 ozu::types::string8_t& text) const {
    ozu::types::blob_t data;
    std::string path;
    const result_t result = Read(kind, policyKind, type, data, path);
    return OZU_FAILED(result) ? result : Describe(path, data.size(), text);
}

result_t CertificateStore::QueryServerCertificate(qel::CertificateType type,
                                                  ozu::types::string8_t& text) const {
    return Query("server", "policy-server", type, text);
}

result_t CertificateStore::QueryClientCertificate(qel::CertificateType type,
                                                  ozu::types::string8_t& text) const {
    return Query("client", "policy-client", type, text);
}

// The folder is set before the store is handed out; on failure out is not written.
result_t CreateCertificateStore(const std::string& folder, qel::ICertificatesManager** out) {
    CertificateStore* created = nullptr;
    const result_t result = ozu::CreateInstance(nullptr, &created);
    if (OZU_SUCCEEDED(result)) {
        created->SetFolder(folder);
        *out = created;
    }
    return result;
}

}  // namespace platform
