/*
 * Checks how acceptance facts are worked out from two files on disk, a list of accepted agreement
 * ids and a consent marker. Each test gets its own temporary folder, lays the files there and asks
 * a newly created manager for its facts. The outcomes kept apart are no facts, both facts
 * accepted, both refused, and an error when a file cannot be read. The installed paths are only
 * compared as text.
 */
#include "platform/agreements/agreements_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

class AgreementsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/agreements_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_files = {m_dir + "/agreements.ini", m_dir + "/UseIXA.agreed"};
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Each file with its text, or removed for none.
    void Lay(const std::optional<std::string>& agreements, const std::optional<std::string>& consent) const {
        for (const auto& [path, text] :
             {std::pair{m_files.agreements, agreements}, std::pair{m_files.consent, consent}}) {
            // Removed even when a new text follows, so nothing from the previous case remains;
            // removing a file that is not there is no error.
            fs::remove(path);
            if (text) {
                std::ofstream(path, std::ios::binary) << *text;
            }
        }
    }

    // The facts as "<id>=<accepted>", after the one the caller's list held.
    std::vector<std::string> Facts(result_t expected = ozu::sOk) const {
        // A new manager for each call, so an answer cannot come from what an earlier case left in
        // memory.
        ozu::objptr_t<licensing::agreements::IAgreementsManager> manager;
        EXPECT_EQ(CreateAgreementsManager(manager.Ref(), m_files), ozu::sOk);
        ozu::types::vector_t<licensing::agreements::AcceptanceFact> facts;
        // An entry put in beforehand shows that the manager appends to the caller's list and that
        // a failing call leaves what was there. It is left out of the returned texts.
        facts.push_back({ozu::types::string8_t("held"), 1});
        EXPECT_EQ(manager->GetAllAcceptanceFacts(facts), expected);
        EXPECT_EQ(facts[0].agreementId, "held");
        std::vector<std::string> texts;
        for (std::size_t i = 1; i < facts.size(); ++i) {
            texts.push_back(std::string(facts[i].agreementId.view()) + "=" +
                            std::to_string(facts[i].accepted));
        }
        return texts;
    }

    std::string m_dir;
    AgreementFiles m_files;
};

const std::vector<std::string> kAccepted = {"IXARequests=1", "IXAStatistics=1"};
const std::vector<std::string> kDenied = {"IXARequests=0", "IXAStatistics=0"};

TEST_F(AgreementsManagerTest, TheLaunchersListAndTheConsentMarker) {
    const std::string listed = "[AcceptedAgreement]\nIxaaId=BC076D03-F209-C1DB-2E89-8D42707A8461\nPatchId=\n";
    // The marker wins over the list when present: "0" refuses a listed id, "1" and "Basic" accept
    // without one, and other text such as "yes" refuses. Without a marker the list decides,
    // ignoring letter case, braces and empty items between commas. A list lacking the id gives two
    // refusals, while having neither file gives no facts at all.
    const struct {
        const char* name;
        std::optional<std::string> agreements;
        std::optional<std::string> consent;
        std::vector<std::string> facts;
    } cases[] = {
        {"neither file", std::nullopt, std::nullopt, {}},
        {"listed", listed, std::nullopt, kAccepted},
        {"listed in braces among others",
         "[AcceptedAgreement]\nIxaaId=0123, , 11111111-2222-3333-4444-555555555555 ,"
         "{bc076d03-f209-c1db-2e89-8d42707a8461}\n",
         std::nullopt, kAccepted},
        {"not listed", "[AcceptedAgreement]\nIxaaId=11111111-2222-3333-4444-555555555555\n", std::nullopt,
         kDenied},
        {"no such section", "[Other]\nIxaaId=bc076d03-f209-c1db-2e89-8d42707a8461\n", std::nullopt, kDenied},
        {"listed, then refused", listed, "0", kDenied},
        {"consent from the launcher alone", std::nullopt, "1", kAccepted},
        {"accepted through the service", "[AcceptedAgreement]\n", "Basic\n", kAccepted},
        {"a marker of anything else", listed, "yes", kDenied},
    };
    for (const auto& c : cases) {
        Lay(c.agreements, c.consent);
        EXPECT_EQ(Facts(), c.facts) << c.name;
    }
}

TEST_F(AgreementsManagerTest, RecordsThatCannotBeReadGiveNoFacts) {
    // The section header lacks its closing bracket. The marker alone would mean acceptance, yet
    // the unreadable list still makes the whole call fail.
    Lay("[AcceptedAgreement\nIxaaId=x\n", "1");
    EXPECT_TRUE(Facts(ozu::eExceptionWithoutResult).empty());
    // Root can read a file whatever its mode bits say, so this case would not fail for root and is
    // skipped.
    if (::geteuid() != 0) {
        Lay(std::nullopt, "1");
        ASSERT_EQ(::chmod(m_files.consent.c_str(), 0), 0);
        EXPECT_TRUE(Facts(ozu::eExceptionWithoutResult).empty());
    }
    // The marker file has to go first, because a directory cannot be created under a name that a
    // file still holds.
    fs::remove(m_files.consent);
    fs::create_directory(m_files.consent);
    EXPECT_TRUE(Facts(ozu::eExceptionWithoutResult).empty());
}

TEST(InstalledAgreementFilesTest, TheLaunchersFileAndTheServicesMarker) {
    const AgreementFiles files = InstalledAgreementFiles();
    EXPECT_EQ(files.agreements, "/var/opt/orvanel/vorn/common/agreements.ini");
    EXPECT_EQ(files.consent, "/var/opt/orvanel/vorn/private/UseIXA.agreed");
}

}  // namespace
}  // namespace platform
