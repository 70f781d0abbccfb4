/*
 * Looks at the process's own memory map before and after a first digest to prove that libcrypto is
 * loaded on demand, then checks digests from the one-shot and the streaming calls. The map belongs
 * to the whole process, so a libcrypto call made earlier in the same run breaks the first
 * assertion.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

bool CryptoLibraryIsMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    // The leading slash ties the match to a file name in a mapped path, and a version suffix after
    // ".so" still matches.
    return text.find("/libcrypto.so") != std::string::npos;
}

// The program does not map libcrypto until it takes its first digest, and then the digest is the
// library's own.
TEST(LazyCrypto, LoadsTheLibraryWithTheFirstCallAndForwardsToIt) {
    ASSERT_FALSE(CryptoLibraryIsMapped());
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &size, EVP_md5(), nullptr), 1);
    EXPECT_TRUE(CryptoLibraryIsMapped());
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // The high half of the byte goes first, so 0x90 becomes "90".
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 0xF];
    }
    EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");

    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(EVP_DigestInit_ex(context, EVP_sha256(), nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(context, "abc", 3), 1);
    ASSERT_EQ(EVP_DigestFinal_ex(context, digest, &size), 1);
    EVP_MD_CTX_free(context);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(digest[0], 0xba);  // SHA-256("abc") = ba7816bf...
    EXPECT_EQ(digest[31], 0xad);
}

}  // namespace
