/*
 * Checks the verdicts of the integrity checker on a single file with its own manifest and on an
 * installed tree with one manifest for several files. Both fixtures write the files, a public key
 * and a signed manifest to a temporary folder, and their Check() runs the checker with that key. A
 * test then changes one thing, such as a file, the manifest, the signing key or the revocation
 * list, and compares the verdict and often the exact reason. The two command line tests send the
 * same files through RunChecker, where wrong arguments give Usage and inputs that cannot be read
 * give Unreadable.
 */
#include "platform/integrity_checker/signed_manifest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/platform/integrity_checker/manifest_signer.h"

namespace platform::integrity {
namespace {

// Holds one file with its manifest path beside it and a key pair of its own. No manifest exists
// after construction: a test writes one before it calls Check().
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
    // Runs without a revocation list, so the verdict rests on the key, the manifest and the file
    // alone. The optional reason receives the checker's explanation, which the tests print when a
    // verdict differs.
    Verdict Check(std::string* reason = nullptr) const {
        return CheckSingleFile(tool, manifest,
                               Trust{.publicKeyPath = key, .revocationListPath = std::nullopt}, reason);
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
    // The published SHA-256 test value for "abc", so the digest is compared with a known answer
    // and not with the checker's own output.
    EXPECT_EQ(FileSha256(tool), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(FileSha256("/no/such/file"));
}

TEST_F(SignedManifestTest, AFileIsValidOnlyWhenASignedListNamesItWithItsChecksum) {
    // Has a key pair of its own, while the checker is given the public key of signer. Its manifest
    // is correct in itself and fails because of the key.
    const vorn_test::ManifestSigner stranger;
    const std::string zeros(64, '0');
    // The manifests differ from a valid one in a single respect. In the first, the tool stands
    // second after an unrelated entry, so the checker has to search the list by name and does not
    // need "other" to exist.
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
    // The list was signed with zeros as checksum. Putting in the real one makes the entry match
    // the file, so the signature is what is left to reject it.
    changed.files[0].sha256 = ToolSha256();
    Write(manifest, FormatManifest(changed));
    EXPECT_EQ(Check(), Verdict::Invalid);
}

TEST_F(SignedManifestTest, ChangedFileFailsItsManifest) {
    Write(manifest, FormatManifest(signer.Sign({{"tool", ToolSha256()}})));
    ASSERT_EQ(Check(), Verdict::Valid);
    // The manifest stays as it was and its signature still holds; the checksum of the new content
    // no longer equals the listed one.
    Write(tool, "#!/bin/sh\necho changed\n");
    EXPECT_EQ(Check(), Verdict::Invalid);
}

TEST_F(SignedManifestTest, MalformedManifestsAreInvalid) {
    const std::string sha = ToolSha256();
    // Signed over the entry that most documents below carry, and the last document of the test
    // passes with it. A case such as "other version" therefore differs from a valid manifest in
    // the version number alone.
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
    // Separates the verdicts: a manifest path left out is Invalid although a manifest lies beside
    // the tool, a named key or manifest that does not exist is Unreadable, and an argument list of
    // the wrong form is Usage.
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

// A tree as installed: its manifest in bin/, the files it lists below the tree.
class TreeManifestTest : public ::testing::Test {
protected:
    // Builds the tree in the order the signing needs: folders, then files, then the manifest with
    // their checksums. The key and the revocation list lie outside the tree. The list starts with
    // a comment and a blank line, which revoke nothing.
    TreeManifestTest() {
        char pattern[] = "/tmp/vorn-integrity-XXXXXX";
        m_directory = ::mkdtemp(pattern);
        tree = m_directory + "/opt/orvanel/vorn";
        manifest = tree + "/bin/integrity_check.xml";
        key = m_directory + "/key.pem";
        crl = m_directory + "/PMVCRL";
        std::filesystem::create_directories(tree + "/bin");
        std::filesystem::create_directories(tree + "/lib64");
        Write(tree + "/bin/tool", "#!/bin/sh\necho tool\n");
        Write(tree + "/lib64/library.so", "library");
        Write(key, signer.PublicKeyPem());
        Write(crl, "# revoked keys\n\n");
        Sign(signer);
    }
    ~TreeManifestTest() override { std::filesystem::remove_all(m_directory); }

    static void Write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
    // Writes the manifest for the files as they are now, so both must exist: value() throws when a
    // checksum could not be read. The names are relative to the tree and not to bin/, where the
    // manifest lies.
    void Sign(const vorn_test::ManifestSigner& by) const {
        Write(manifest, FormatManifest(
                            by.Sign({{"bin/tool", FileSha256(tree + "/bin/tool").value()},
                                     {"lib64/library.so", FileSha256(tree + "/lib64/library.so").value()}})));
    }
    Verdict Check(std::string* reason = nullptr) const {
        // The checker is told the manifest's path but not the tree's. From
        // <tree>/bin/integrity_check.xml it has to reach <tree> to find an entry such as
        // lib64/library.so.
        return CheckTree(manifest, Trust{key, crl}, reason);
    }

    vorn_test::ManifestSigner signer;
    std::string tree;
    std::string manifest;
    std::string key;
    std::string crl;

private:
    std::string m_directory;
};

TEST_F(TreeManifestTest, EveryListedFileMustBeThereWithItsChecksum) {
    std::string reason;
    ASSERT_EQ(Check(&reason), Verdict::Valid) << reason;
    // The count is that of the entries Sign() writes: bin/tool and lib64/library.so.
    EXPECT_EQ(reason, manifest + ": 2 files valid");

    const std::string library = tree + "/lib64/library.so";
    const struct {
        const char* what;
        // A function and not a finished step, because building the table must not touch the tree;
        // the loop applies one change at a time.
        std::function<void()> change;
        std::string reason;
    } cases[] = {
        {"a changed file", [&] { Write(library, "changed"); }, library + " does not match its manifest"},
        {"a missing file", [&] { std::filesystem::remove(library); }, library + " is missing"},
        {"a link in place of the file",
         [&] {
             // The link leads to the same bytes, so a checksum read through it would match. The
             // case shows that the link itself is refused.
             std::filesystem::rename(library, library + ".real");
             std::filesystem::create_symlink(library + ".real", library);
         },
         library + " is a link"},
        {"a folder in place of the file",
         [&] { std::filesystem::remove(library), std::filesystem::create_directory(library); },
         library + " is no regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(Check(&reason), Verdict::Invalid);
        EXPECT_EQ(reason, c.reason);
        // Undoes whichever change was made. remove_all copes with a file, a folder, a link or
        // nothing at all, and takes away a link without its target, which the next line removes.
        // The link has to go before Write(), which would otherwise write through it.
        std::filesystem::remove_all(library);
        std::filesystem::remove(library + ".real");
        Write(library, "library");
        // The manifest is never signed again here, so Valid proves that the library has its first
        // content back. If it has not, the test stops before the next case builds on a damaged
        // tree.
        ASSERT_EQ(Check(), Verdict::Valid);
    }
}

TEST_F(TreeManifestTest, NamesStayBelowTheTree) {
    const std::string zeros(64, '0');
    // An absolute path, a climb out of the tree, an empty part, a "." part and a trailing slash.
    // "../vorn/bin/tool" leads back to a file that exists, so it is refused for its form and not
    // for where it ends.
    for (const char* name : {"/etc/passwd", "../vorn/bin/tool", "bin//tool", "bin/./tool", "bin/"}) {
        SCOPED_TRACE(name);
        // Signed with the right key, so the signature cannot be the cause. The zeros match no file
        // here, but the expected reason shows that the name is refused before a checksum counts.
        Write(manifest, FormatManifest(signer.Sign({{name, zeros}})));
        std::string reason;
        EXPECT_EQ(Check(&reason), Verdict::Invalid);
        EXPECT_EQ(reason, manifest + ": a file entry without a valid name");
    }
}

TEST_F(TreeManifestTest, ARevokedKeyMakesNothingValid) {
    const vorn_test::ManifestSigner stranger;
    // Revocation lists name keys by this fingerprint, one to a line.
    const std::string ours = KeyFingerprint(signer.PublicKeyPem()).value();
    const std::string theirs = KeyFingerprint(stranger.PublicKeyPem()).value();
    ASSERT_NE(ours, theirs);
    const struct {
        const char* what;
        std::optional<std::string> list;
        Verdict verdict;
        std::string reason;
    } cases[] = {
        {"another key revoked", "# list\n" + theirs + "\n", Verdict::Valid, manifest + ": 2 files valid"},
        {"this key revoked", theirs + "\n  " + ours + "  \n", Verdict::Invalid,
         "the trusted key is revoked by " + crl},
        {"a line that is no fingerprint", theirs + "\nrevoked\n", Verdict::Invalid,
         crl + ": line 2 is no key fingerprint"},
        {"no list", std::nullopt, Verdict::Unreadable, "cannot read the revocation list " + crl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the list of the previous case, so that a case without one finds no file. That
        // gives Unreadable: a list that was asked for but is missing does not count as empty.
        std::filesystem::remove(crl);
        if (c.list)
            Write(crl, *c.list);
        std::string reason;
        EXPECT_EQ(Check(&reason), c.verdict);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST_F(TreeManifestTest, CommandLine) {
    // The two signature types accept different forms: pmv-with-filename is run here with a
    // revocation list, brun2 without one, and brun2 together with --single_file is a usage error.
    // In "another key" the key path names a file that exists but holds no key, which gives
    // Invalid, unlike the missing key file of the single-file test.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        Verdict verdict;
    } cases[] = {
        {"the product's form",
         {"--public-key", key, "--signature-type", "pmv-with-filename", "--crl", crl, manifest},
         Verdict::Valid},
        {"the agent's form", {"--public-key", key, "--signature-type", "brun2", manifest}, Verdict::Valid},
        {"another key", {"--public-key", crl, "--signature-type", "brun2", manifest}, Verdict::Invalid},
        {"a single file in the agent's form",
         {"--public-key", key, "--signature-type", "brun2", "--single_file", tree + "/bin/tool", manifest},
         Verdict::Usage},
        {"two manifests", {"--signature-type", "brun2", manifest, manifest}, Verdict::Usage},
        {"no manifest", {"--signature-type", "pmv-with-filename", "--crl", crl}, Verdict::Usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        EXPECT_EQ(RunChecker(c.arguments, &reason), c.verdict) << reason;
    }
}

}  // namespace
}  // namespace platform::integrity
