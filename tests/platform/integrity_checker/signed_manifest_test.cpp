#include "platform/integrity_checker/signed_manifest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/integrity_checker/manifest_signer.h"

namespace platform::integrity {
namespace {

class SignedManifestTest : public ::testing::Test {
protected:
    SignedManifestTest() {
        char pattern[] = "/tmp/vorn-integrity-XXXXXX";
        m_directory = ::mkdtemp(pattern);
        tool = m_directory + "/tool";
        manifest = tool + "_manifest.xml";
        key = m_directory + "/key.pem";
        Write(tool, "#!/bin/sh\necho tool\n");
        Write(key, signer.PublicKeyPem());
    }
    ~SignedManifestTest() override { std::filesystem::remove_all(m_directory); }

    static void Write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
    std::string ToolSha256() const { return FileSha256(tool).value(); }
    Verdict Check(std::string* reason = nullptr) const {
        return CheckSingleFile(tool, manifest, key, reason);
    }

    vorn_test::ManifestSigner signer;
    std::string tool;
    std::string manifest;
    std::string key;

private:
    std::string m_directory;
};

TEST_F(SignedManifestTest, Sha256OfAFile) {
    Write(tool, "abc");
    EXPECT_EQ(FileSha256(tool), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(FileSha256("/no/such/file"));
}

TEST_F(SignedManifestTest, AFileIsValidOnlyWhenASignedListNamesItWithItsChecksum) {
    const vorn_test::ManifestSigner stranger;
    const std::string zeros(64, '0');
    const struct {
        const char* what;
        Manifest manifest;
        Verdict verdict;
    } cases[] = {
        {"listed", signer.Sign({{"other", zeros}, {"tool", ToolSha256()}}), Verdict::Valid},
        {"another checksum", signer.Sign({{"tool", zeros}}), Verdict::Invalid},
        {"another name", signer.Sign({{"tool2", ToolSha256()}}), Verdict::Invalid},
        {"signed by another key", stranger.Sign({{"tool", ToolSha256()}}), Verdict::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(manifest, FormatManifest(c.manifest));
        std::string reason;
        EXPECT_EQ(Check(&reason), c.verdict) << reason;
    }

    // A list changed after signing no longer matches its signature.
    Manifest changed = signer.Sign({{"tool", zeros}});
    changed.files[0].sha256 = ToolSha256();
    Write(manifest, FormatManifest(changed));
    EXPECT_EQ(Check(), Verdict::Invalid);
}

TEST_F(SignedManifestTest, ChangedFileFailsItsManifest) {
    Write(manifest, FormatManifest(signer.Sign({{"tool", ToolSha256()}})));
    ASSERT_EQ(Check(), Verdict::Valid);
    Write(tool, "#!/bin/sh\necho changed\n");
    EXPECT_EQ(Check(), Verdict::Invalid);
}

TEST_F(SignedManifestTest, MalformedManifestsAreInvalid) {
    const std::string sha = ToolSha256();
    const std::string signature = signer.Sign({{"tool", sha}}).signature;
    const struct {
        const char* what;
        std::string document;
    } cases[] = {
        {"not xml", "manifest"},
        {"no signature", "<manifest version=\"1\"><file name=\"tool\" sha256=\"" + sha + "\"/></manifest>"},
        {"other version", "<manifest version=\"2\"><file name=\"tool\" sha256=\"" + sha +
                              "\"/><signature algorithm=\"ed25519\">" + signature +
                              "</signature></manifest>"},
        {"other algorithm", "<manifest version=\"1\"><file name=\"tool\" sha256=\"" + sha +
                                "\"/><signature algorithm=\"rsa\">" + signature + "</signature></manifest>"},
        {"upper-case checksum", "<manifest version=\"1\"><file name=\"tool\" sha256=\"" +
                                    std::string(64, 'A') + "\"/><signature algorithm=\"ed25519\">" +
                                    signature + "</signature></manifest>"},
        {"name with a path", "<manifest version=\"1\"><file name=\"bin/tool\" sha256=\"" + sha +
                                 "\"/><signature algorithm=\"ed25519\">" + signature +
                                 "</signature></manifest>"},
        {"name twice", "<manifest version=\"1\"><file name=\"tool\" sha256=\"" + sha +
                           "\"/><file name=\"tool\" sha256=\"" + sha +
                           "\"/><signature algorithm=\"ed25519\">" + signature + "</signature></manifest>"},
        {"unknown element", "<manifest version=\"1\"><file name=\"tool\" sha256=\"" + sha +
                                "\"/><extra/><signature algorithm=\"ed25519\">" + signature +
                                "</signature></manifest>"},
        {"short signature", "<manifest version=\"1\"><file name=\"tool\" sha256=\"" + sha +
                                "\"/><signature algorithm=\"ed25519\">abcd</signature></manifest>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(manifest, c.document);
        EXPECT_EQ(Check(), Verdict::Invalid);
    }
    // The same document well formed passes.
    Write(manifest, "<manifest version=\"1\"><file name=\"tool\" sha256=\"" + sha +
                        "\"/><signature algorithm=\"ed25519\">" + signature + "</signature></manifest>");
    EXPECT_EQ(Check(), Verdict::Valid);
}

TEST_F(SignedManifestTest, CommandLine) {
    Write(manifest, FormatManifest(signer.Sign({{"tool", ToolSha256()}})));
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        Verdict verdict;
    } cases[] = {
        {"with manifest",
         {"--public-key", key, "--signature-type", "pmv-with-filename", "--single_file", tool, manifest},
         Verdict::Valid},
        {"without manifest",
         {"--public-key", key, "--signature-type", "pmv-with-filename", "--single_file", tool},
         Verdict::Invalid},
        {"no trusted key",
         {"--public-key", key + ".missing", "--signature-type", "pmv-with-filename", "--single_file", tool,
          manifest},
         Verdict::Unreadable},
        {"missing manifest file",
         {"--public-key", key, "--signature-type", "pmv-with-filename", "--single_file", tool,
          manifest + ".x"},
         Verdict::Unreadable},
        {"other signature type",
         {"--public-key", key, "--signature-type", "pmv", "--single_file", tool, manifest},
         Verdict::Usage},
        {"no file", {"--public-key", key, "--signature-type", "pmv-with-filename"}, Verdict::Usage},
        {"extra argument",
         {"--signature-type", "pmv-with-filename", "--single_file", tool, manifest, "more"},
         Verdict::Usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        EXPECT_EQ(RunChecker(c.arguments, &reason), c.verdict) << reason;
    }
}

}  // namespace
}  // namespace platform::integrity
