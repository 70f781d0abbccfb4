/*
 * Tests the certificate store that CreateRootCertificateStore builds over a real folder under the
 * temp directory, calling it through ICertificateManager. The fixture hands the store a locator
 * that offers a recording publisher, and makes a self-signed certificate at run time. A test then
 * judges the store by its return codes, by the list read back, and by the files or events it
 * leaves. The parent of the store's folder gives room for files that must lie outside the store,
 * and the destructor removes it with everything in it.
 */
#include "platform/certificates/root_certificate_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qel_common/types/result_codes.h"
#include "tests/platform/certificates/test_certificate.h"
#include "tests/support/fake_locator.h"
#include "tests/support/recording_publisher.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using qel::types::AdditionalName;
using qel::types::EventName;

// Takes a pointer and a length so that PEM text and DER bytes go through the same call. The length
// leaves out a text's terminating zero: "not a certificate" is passed with 17.
ozu::types::blob_t Blob(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return ozu::types::blob_t(bytes, bytes + size);
}

class RootCertificateStoreTest : public ::testing::Test {
protected:
    RootCertificateStoreTest() {
        // Offered before the store is created, so the publisher can be found whether the store
        // asks for it at creation or later.
        locator.Offer<qel::INonRemoteEventPublisher>(&publisher);
        EXPECT_EQ(CreateRootCertificateStore(&locator, m_folder.string(), m_store.Ref()), ozu::sOk);
    }
    ~RootCertificateStoreTest() override { fs::remove_all(m_parent); }

    qel::root_certificates::CertificatesList List() {
        qel::root_certificates::CertificatesList list;
        EXPECT_EQ(m_store->GetCertificatesList(list), ozu::sOk);
        return list;
    }

    const fs::path m_parent = fs::temp_directory_path() / ("root_certificates." + std::to_string(getpid()));
    // The comma expression creates only the parent and then yields the folder's path, so the store
    // has to make the folder itself; the mode check in the first test relies on that. m_parent
    // must stay declared above, since members are initialised in declaration order.
    const fs::path m_folder = (fs::create_directories(m_parent), m_parent / "root-certificates");
    vorn_test::RecordingPublisher publisher;
    vorn_test::FakeLocator locator;
    // Declared after the publisher and the locator, so it is released before them.
    ozu::objptr_t<qel::root_certificates::ICertificateManager> m_store;
    const vorn_test::TestCertificate m_first = vorn_test::MakeTestCertificate("first.example", 0x1A2B);
    const qel::InitiatorInfo m_alice{qel::types::Initiator::User, qel::UserInfo{1000, u"alice"}};
};

TEST_F(RootCertificateStoreTest, APemCertificateIsAddedOnceListedAndRemovedByItsFingerprint) {
    EXPECT_EQ(m_store->AddCertificate(Blob(m_first.pem.data(), m_first.pem.size()), m_alice), ozu::sOk);
    // The second add brings other bytes for the same certificate. sFalse reports that nothing was
    // added, and the event count below shows that nothing was published for it either.
    EXPECT_EQ(m_store->AddCertificate(Blob(m_first.der.data(), m_first.der.size()), m_alice), ozu::sFalse)
        << "the same certificate in DER form is already there";

    const auto list = List();
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = list[0];
    // MakeTestCertificate adds CN first and O second; the expected text names the last entry
    // first.
    EXPECT_EQ(entry.subject, ozu::types::string8_t("O=Test,CN=first.example"));
    EXPECT_EQ(entry.issuer, entry.subject);
    EXPECT_EQ(entry.serialNumber, ozu::types::string8_t("1A2B"));
    // Times are counted in ticks of 100 ns from 1601: the Unix seconds times 10000000, plus the
    // ticks between 1601 and 1970.
    EXPECT_EQ(entry.validFrom, 1614834367LL * 10000000 + 116444736000000000LL);
    EXPECT_EQ(entry.validUntil - entry.validFrom, 365LL * 86400 * 10000000);
    EXPECT_EQ(entry.sha256Fingerprint.size(), 95u);  // 32 bytes, ":" between them
    EXPECT_EQ(std::vector<std::uint8_t>(entry.der.begin(), entry.der.end()), m_first.der);

    struct stat folder {};
    ASSERT_EQ(::stat(m_folder.c_str(), &folder), 0);
    // The mask 07777 drops the file type but keeps the set-id and sticky bits, so the folder must
    // be open to its owner and to nobody else, with no special bit set.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    // Any case, with or without the separators.
    std::string fingerprint(entry.sha256Fingerprint.data(), entry.sha256Fingerprint.size());
    std::string bare;
    for (const char c : fingerprint) {
        if (c != ':') {
            // tolower is undefined for negative values, hence the cast to unsigned char first.
            bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    EXPECT_EQ(m_store->RemoveCertificate(bare.c_str(), m_alice), ozu::sOk);
    // The bare lower-case form has already removed the certificate, so the spelling from the list
    // finds nothing.
    EXPECT_EQ(m_store->RemoveCertificate(fingerprint.c_str(), m_alice), ozu::eNotFound);
    EXPECT_TRUE(List().empty());

    const auto events = publisher.Events();
    // Of the four calls, only the add and the remove that changed the store publish an event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventName::CertificateAdded);
    EXPECT_EQ(events[1].type, EventName::CertificateRemoved);
    for (const qel::Event& event : events) {
        EXPECT_EQ(event.initiator, qel::types::Initiator::User);
        ASSERT_TRUE(event.user.has_value());
        EXPECT_EQ(event.user->name, ozu::types::string16_t(u"alice"));
        ozu::types::string8_t thumbprint;
        ASSERT_EQ(event.GetAdditionalData(AdditionalName::Thumbprint, thumbprint), ozu::sOk);
        // The removal was asked for in bare lower case, yet its event carries the fingerprint as
        // the list spells it.
        EXPECT_EQ(thumbprint.view(), fingerprint);
    }
}

TEST_F(RootCertificateStoreTest, BytesThatAreNotExactlyOneCertificateAreRefused) {
    const vorn_test::TestCertificate second = vorn_test::MakeTestCertificate("second.example", 2);
    const std::string two = m_first.pem + second.pem;
    std::vector<std::uint8_t> trailing = m_first.der;
    // One byte past the end of a valid DER certificate is enough for a refusal.
    trailing.push_back(0);
    const struct {
        const char* name;
        ozu::types::blob_t bytes;
    } cases[] = {
        {"empty", {}},
        {"text", Blob("not a certificate", 17)},
        {"two certificates", Blob(two.data(), two.size())},
        {"cut short", Blob(m_first.der.data(), m_first.der.size() - 1)},
        {"bytes after it", Blob(trailing.data(), trailing.size())},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_store->AddCertificate(c.bytes, m_alice), ozu::eInvalidArgument) << c.name;
    }
    EXPECT_TRUE(List().empty());
    EXPECT_TRUE(publisher.Events().empty());
    // A text that cannot be a fingerprint is answered like an unknown one, with eNotFound and not
    // eInvalidArgument.
    EXPECT_EQ(m_store->RemoveCertificate("not a fingerprint", m_alice), ozu::eNotFound);
}

TEST_F(RootCertificateStoreTest, ALinkInTheFolderIsNeitherListedNorFollowedNorReplaced) {
    ASSERT_EQ(m_store->AddCertificate(Blob(m_first.pem.data(), m_first.pem.size()), m_alice), ozu::sOk);
    // The folder holds one file at this point, so the first entry is the stored certificate, and
    // the test need not know how the store names it.
    const fs::path stored = fs::directory_iterator(m_folder)->path();
    const fs::path target = m_parent / "elsewhere.der";
    fs::rename(stored, target);
    // The link takes the exact name of the stored file and leads to a valid certificate, so only
    // its being a link can keep it out of the list.
    fs::create_symlink(target, stored);

    EXPECT_TRUE(List().empty());
    EXPECT_EQ(m_store->AddCertificate(Blob(m_first.pem.data(), m_first.pem.size()), m_alice),
              qel::eLinkRefused);
    // The file name without its extension serves as the fingerprint. eLinkRefused instead of
    // eNotFound shows that the store did reach this entry.
    EXPECT_EQ(m_store->RemoveCertificate(stored.stem().c_str(), m_alice), qel::eLinkRefused);
    EXPECT_TRUE(fs::is_symlink(stored));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(RootCertificateStoreTest, APolicyReplacesTheStoreWithItsCertificates) {
    const vorn_test::TestCertificate second = vorn_test::MakeTestCertificate("second.example", 2);
    ASSERT_EQ(m_store->AddCertificate(Blob(m_first.pem.data(), m_first.pem.size()), m_alice), ozu::sOk);
    qel::root_certificates::CertificatesList policy;
    policy.resize(1);
    // Only the DER bytes are filled in; the subject checked at the end has to come from them.
    policy[0].der = Blob(second.der.data(), second.der.size());
    // With false the policy's certificate joins the one added by hand, making two. With true,
    // below, the one added by hand goes and only the policy's stays.
    EXPECT_EQ(m_store->SyncPolicyCertificates(policy, false), ozu::sOk);
    EXPECT_EQ(List().size(), 2u);
    EXPECT_EQ(m_store->SyncPolicyCertificates(policy, true), ozu::sOk);
    const auto list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subject, ozu::types::string8_t("O=Test,CN=second.example"));
}

}  // namespace
}  // namespace platform
