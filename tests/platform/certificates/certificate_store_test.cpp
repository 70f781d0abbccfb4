/*
 * Runs the certificate store against a real folder and looks at both its answers and the files it
 * leaves. The fixture makes a fresh folder for each test, opens the store on it and deletes it
 * afterwards. Certificates are kept by a type number, with a local one and a policy one side by
 * side, and the tests set, read and remove them in an order where each step relies on the state
 * left by the one before.
 */
#include "platform/certificates/certificate_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

class CertificateStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_folder = std::filesystem::temp_directory_path() / ("certificate_store." + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        ASSERT_EQ(CreateCertificateStore(m_folder.string(), m_store.Ref()), ozu::sOk);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static qel::ClientCertificate Client(const std::string& pem, const char* secret) {
        qel::ClientCertificate certificate;
        for (const char c : pem) {
            certificate.certificate.push_back(static_cast<uint8_t>(c));
        }
        certificate.secret = secret;
        return certificate;
    }

    static std::string Text(const ozu::types::blob_t& bytes) {
        // The blob is raw bytes with no terminating zero, so the length has to be passed along.
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    std::filesystem::path m_folder;
    ozu::objptr_t<qel::ICertificatesManager> m_store;
};

TEST_F(CertificateStoreTest, KeepsClientCertificatesWithTheirSecretForRootAlone) {
    qel::ClientCertificate read;
    EXPECT_EQ(m_store->GetClientCertificate(1, read), ozu::eNotFound);
    ASSERT_EQ(m_store->SetClientCertificate(1, Client("local pem", "local secret")), ozu::sOk);
    ASSERT_EQ(m_store->GetClientCertificate(1, read), ozu::sOk);
    EXPECT_EQ(Text(read.certificate), "local pem");
    EXPECT_EQ(std::string(read.secret.view()), "local secret");
    EXPECT_EQ(m_store->GetClientCertificate(2, read), ozu::eNotFound) << "each type apart";

    struct stat info {};
    ASSERT_EQ(stat((m_folder / "client-1.secret").c_str(), &info), 0);
    // Reading and writing for the owner and nothing for group or others: the secret lies in a file
    // of its own with mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_EQ(m_store->SetPolicyClientCertificate(1, Client("policy pem", "")), ozu::sOk);
    ASSERT_EQ(m_store->GetClientCertificate(1, read), ozu::sOk);
    EXPECT_EQ(Text(read.certificate), "policy pem") << "the policy's certificate is read while it is there";
    // read still held the local secret from the earlier call, so an empty one shows that the
    // policy's own secret replaces it and the local one is not mixed in.
    EXPECT_TRUE(read.secret.empty());
    ASSERT_EQ(m_store->RemovePolicyClientCertificate(1), ozu::sOk);
    ASSERT_EQ(m_store->GetClientCertificate(1, read), ozu::sOk);
    EXPECT_EQ(Text(read.certificate), "local pem");

    ozu::types::string8_t description;
    ASSERT_EQ(m_store->QueryClientCertificate(1, description), ozu::sOk);
    // The local certificate is described again now that the policy's is removed; "local pem" is 9
    // characters long.
    EXPECT_EQ(std::string(description.view()), (m_folder / "client-1.pem").string() + ": 9 bytes");
    EXPECT_EQ(std::string(description.view()).find("secret"), std::string::npos);

    ASSERT_EQ(m_store->RemoveClientCertificate(1), ozu::sOk);
    EXPECT_EQ(m_store->GetClientCertificate(1, read), ozu::eNotFound);
    // Removing the certificate must take the secret's file with it, or the secret would stay on
    // disk.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "client-1.secret"));
    EXPECT_EQ(m_store->RemoveClientCertificate(1), ozu::eNotFound);
}

TEST_F(CertificateStoreTest, KeepsServerCertificates) {
    qel::ServerCertificate certificate;
    certificate.certificate.push_back('x');
    ozu::types::string8_t description;
    EXPECT_EQ(m_store->QueryServerCertificate(3, description), ozu::eNotFound);
    ASSERT_EQ(m_store->SetServerCertificate(3, certificate), ozu::sOk);
    qel::ServerCertificate read;
    ASSERT_EQ(m_store->GetServerCertificate(3, read), ozu::sOk);
    EXPECT_EQ(Text(read.certificate), "x");
    // The local certificate of type 3 exists, yet removing the policy's finds nothing, so the two
    // are kept apart.
    EXPECT_EQ(m_store->RemovePolicyServerCertificate(3), ozu::eNotFound);
}

TEST_F(CertificateStoreTest, RefusesWhatIsNoRegularFile) {
    std::filesystem::create_directory(m_folder / "client-1.pem");
    qel::ClientCertificate read;
    EXPECT_EQ(m_store->GetClientCertificate(1, read), ozu::eInvalidType);
    // The name has to be free before a link can be created under it.
    std::filesystem::remove(m_folder / "client-1.pem");
    std::filesystem::create_symlink("/etc/passwd", m_folder / "client-1.pem");
    // The link points to an existing regular file, so following it could succeed. Any negative
    // result counts, as the exact code is not fixed here.
    EXPECT_LT(m_store->GetClientCertificate(1, read), 0) << "links are not followed";
}

TEST(WipeSecretTest, OverwritesTheWholeSecret) {
    qel::ClientCertificate certificate;
    certificate.secret = "pass";
    qel::WipeSecret(certificate);
    // The length stays 4 and each character becomes zero, so the secret is overwritten and not
    // merely emptied.
    EXPECT_EQ(std::string(certificate.secret.view()), std::string(4, '\0'));
}

}  // namespace
}  // namespace platform
