/*
 * Computes digests through OpenSSL's EVP interface, from memory or from a file descriptor, and
 * writes bytes as hexadecimal text. Each digest has its own context, taken through init, update
 * and final in that order and freed by its owner on every return path. DigestFile never seeks, so
 * it starts at the descriptor's current offset and moves it.
 */
#include "qel_common/tools/digests/digests.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace qel::tools {
namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

const EVP_MD* Algorithm(DigestKind kind) {
    // Any kind other than Md5 is digested as SHA-256, so a new enumerator needs its own case here.
    return kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256();
}

bool Finish(EVP_MD_CTX* context, Digest& digest) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, bytes, &size) != 1) {
        return false;
    }
    digest.assign(bytes, bytes + size);
    return true;
}

}  // namespace

Digest DigestOf(DigestKind kind, std::string_view bytes) {
    const Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Digest digest;
    // The order matters: || stops at the first failure, so a null context is never used and Finish
    // runs only after a successful update.
    if (!context || EVP_DigestInit_ex(context.get(), Algorithm(kind), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 || !Finish(context.get(), digest)) {
        return {};
    }
    return digest;
}

bool DigestFile(int fd, std::span<const DigestKind> kinds, std::vector<Digest>& digests) {
    // Cleared first and filled only after the last digest is finished, so any early return leaves
    // it empty.
    digests.clear();
    std::vector<Context> contexts;
    for (const DigestKind kind : kinds) {
        Context& context = contexts.emplace_back(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!context || EVP_DigestInit_ex(context.get(), Algorithm(kind), nullptr) != 1) {
            return false;
        }
    }
    unsigned char chunk[1 << 16];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            // A signal interrupted the read before it delivered data, so it is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Each chunk goes to every context, which is why several digests cost one pass over the
        // file.
        for (const Context& context : contexts) {
            if (EVP_DigestUpdate(context.get(), chunk, static_cast<std::size_t>(count)) != 1) {
                return false;
            }
        }
    }
    std::vector<Digest> done(contexts.size());
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        if (!Finish(contexts[i].get(), done[i])) {
            return false;
        }
    }
    digests = std::move(done);
    return true;
}

std::string ToHexText(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // The byte 0x3F gives '3' from its high nibble, then 'f' from its low one.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

}  // namespace qel::tools
