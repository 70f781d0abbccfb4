/*
 * Checks MD5 and SHA-256 digests of in-memory bytes and of data read through a file descriptor,
 * compared as lower-case hex text or as Digest values.
 */
#include "qel_common/tools/digests/digests.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qel::tools {
namespace {

constexpr char kMd5Abc[] = "900150983cd24fb0d6963f7d28e17f72";
constexpr char kSha256Abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Digests, OfBytesAndOfWhatADescriptorReads) {
    EXPECT_EQ(ToHexText(DigestOf(DigestKind::Md5, "abc")), kMd5Abc);
    EXPECT_EQ(ToHexText(DigestOf(DigestKind::Sha256, "abc")), kSha256Abc);
    EXPECT_EQ(ToHexText(DigestOf(DigestKind::Sha256, "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // Must be a writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/digests_test.XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    // Larger than one read, so that the digests go on across reads.
    const std::string large = std::string(100000, 'a') + "abc";
    ASSERT_EQ(::write(fd, large.data(), large.size()), static_cast<ssize_t>(large.size()));
    // Leaves only "abc" ahead of the offset. Matching the short digests proves that reading starts
    // at the current position, not at the start of the file.
    ASSERT_EQ(::lseek(fd, 100000, SEEK_SET), 100000);
    constexpr DigestKind kBoth[] = {DigestKind::Md5, DigestKind::Sha256};
    std::vector<Digest> digests;
    ASSERT_TRUE(DigestFile(fd, kBoth, digests));
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_EQ(ToHexText(digests[0]), kMd5Abc);
    EXPECT_EQ(ToHexText(digests[1]), kSha256Abc);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    ASSERT_TRUE(DigestFile(fd, kBoth, digests));
    // Index 1 now holds the digest of the whole content, so the second call replaced the earlier
    // results and did not append to them.
    EXPECT_EQ(digests[1], DigestOf(DigestKind::Sha256, large));
    ::close(fd);
    // Reading a closed descriptor fails, and the output is emptied so that old digests cannot pass
    // for new ones.
    EXPECT_FALSE(DigestFile(fd, kBoth, digests));
    EXPECT_TRUE(digests.empty());
}

}  // namespace
}  // namespace qel::tools
