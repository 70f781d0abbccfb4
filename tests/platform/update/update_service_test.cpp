/*
 * Drives the update services through their three interfaces against patch records, which are JSON
 * files in a temporary folder. A test places records, accepts agreements and approves, then
 * compares the state, the patch list, the published events and the record on disk. The services
 * notice files that change after their creation, so one fixture can go through several sets of
 * records. The license has to be accepted before the approval, which installs at once and rewrites
 * the record. A write hook and a recording publisher let a test provoke a failure and see what was
 * announced.
 */
#include "platform/update/update_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/types/enum_names.h"
#include "tests/support/fake_locator.h"
#include "tests/support/recording_publisher.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using qel::types::EventName;
using qel::types::PatchState;
using qel::types::ProductUpdateStatus;

// Three different ids, so that one passed in place of another is noticed: AcceptEula given the
// statement's id must find nothing.
constexpr char kPatch[] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr char kEula[] = "11111111-2222-3333-4444-555555555555";
constexpr char kStatement[] = "66666666-7777-8888-9999-AAAAAAAAAAAA";

// A patch with both agreements, its texts in English and one in Russian.
std::string Record(const std::string& id = kPatch, const std::string& state = "Applicable") {
    // The raw string breaks off wherever an id or the state goes in. Neither agreement carries an
    // answer, so both start out unaccepted, and only the description has a Russian text, so the
    // other texts show the fallback to English.
    return R"({"id": ")" + id + R"(", "state": ")" + state + R"(",
      "description": {"en": "Patch A", "ru": "Патч A"}, "installQuestion": {"en": "Ready"},
      "eula": {"id": ")" +
           kEula + R"(", "text": {"en": "EULA text"}, "textFile": "/opt/eula.txt"},
      "ixaStatement": {"id": ")" +
           kStatement + R"(", "text": {"en": "IXA"}, "textFile": "/opt/ixa.txt"}})";
}

class UpdateServiceTest : public ::testing::Test {
protected:
    UpdateServiceTest() {
        locator.Offer<qel::INonRemoteEventPublisher>(&publisher);
        ozu::objptr_t<RootLocator> root;
        // EXPECT instead of ASSERT, here and in the helpers that return a value: the ASSERT macros
        // work only in functions returning void, which a constructor is not.
        EXPECT_EQ(CreateRootLocator(root.Ref()), ozu::sOk);
        // Only names the patches folder; Place creates it. The lambda's text is the restart
        // command that the ProgramRestartRequired event later carries.
        UpdateServiceOptions options{(folder / "patches").string(), [] { return "restart it"; }, {}};
        // Looks at refuseWrites on every call, so a test can let early writes through and refuse
        // later ones. A refused write does not touch the file.
        options.write = [this](const std::string& path, std::string_view content) {
            return refuseWrites ? ozu::eAccessDenied : qel::tools::WriteProductFile(path, content);
        };
        EXPECT_EQ(AddUpdateServices(*root, &locator, options), ozu::sOk);
        EXPECT_EQ(ozu::GetInterface(root, approver.Ref()), ozu::sOk);
        EXPECT_EQ(ozu::GetInterface(root, patches.Ref()), ozu::sOk);
        EXPECT_EQ(ozu::GetInterface(root, updates.Ref()), ozu::sOk);
        // The root is local to the constructor; from here on the tests reach the services through
        // the three interface pointers alone.
        root->Clear();
    }

    // Creating the folder again is harmless when it exists, so a test may place several records,
    // or place anew after removing the folder.
    void Place(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(folder / "patches");
        folder.Write("patches/" + name, content);
    }

    ProductUpdateStatus::Type State() {
        qel::ProductUpdateState state;
        EXPECT_EQ(updates->GetProductUpdateState(state), ozu::sOk);
        return state.state;
    }

    std::vector<qel::PatchInfo> List(const char* language = "en") {
        ozu::types::vector_t<qel::PatchInfo> list;
        EXPECT_EQ(patches->GetPatchList(list, language), ozu::sOk);
        return {list.begin(), list.end()};
    }

    // Each event becomes its type name, followed by a space and the restart command if it has one,
    // as in "ProgramRestartRequired restart it". The result of GetAdditionalData is dropped
    // because most events carry no command and an empty string already says so.
    std::vector<std::string> Published() {
        std::vector<std::string> events;
        for (const qel::Event& event : publisher.Events()) {
            std::string restart;
            (void)event.GetAdditionalData(qel::types::AdditionalName::RestartCommand, restart);
            events.push_back(qel::types::ToString(event.type) + (restart.empty() ? "" : " " + restart));
        }
        return events;
    }

    // The folder, the flag, the publisher and the locator stand before the interface pointers.
    // Members are destroyed in reverse order, so the services are released while what they were
    // given still exists.
    vorn_test::TempFolder folder;
    bool refuseWrites = false;
    vorn_test::RecordingPublisher publisher;
    vorn_test::FakeLocator locator;
    ozu::objptr_t<qel::IPatchApprover> approver;
    ozu::objptr_t<qel::IPatchInfoProvider> patches;
    ozu::objptr_t<qel::IProductUpdateStateProvider> updates;
    const ozu::guid_t patchId = ozu::GuidFromString(kPatch);
};

TEST_F(UpdateServiceTest, WithoutAPlacedPatchNothingIsKnownToApproveListOrInstall) {
    EXPECT_EQ(State(), ProductUpdateStatus::NoUpdatesAvailable);
    EXPECT_TRUE(List().empty());
    // Both an absent answer and a given one, because the missing patch has to be reported before
    // the answer matters.
    for (const ozu::optional_t<bool>& answer : {ozu::optional_t<bool>(), ozu::optional_t<bool>(true)}) {
        EXPECT_EQ(approver->ApprovePatch(patchId, answer), ozu::eNotFound);
    }
    EXPECT_EQ(approver->AcceptEula(patchId), ozu::eNotFound);
    EXPECT_EQ(approver->AcceptIxaa(patchId), ozu::eNotFound);
    EXPECT_EQ(approver->AcceptActiveIxaa(), ozu::eNotFound);
    // Filled in beforehand, so the null id and the false below prove that the call overwrote both
    // fields.
    qel::PatchApprovalInfo approval{patchId, true};
    EXPECT_EQ(approver->GetApprovalInfo(approval), ozu::sOk);
    EXPECT_EQ(approval.patchId, ozu::guid_t{});
    EXPECT_FALSE(approval.approved);
    EXPECT_EQ(approver->SetApprovalInfo({patchId, true}), ozu::eNotFound);
    // An approval without a patch id names nothing that could be missing, so it succeeds where the
    // one above fails.
    EXPECT_EQ(approver->SetApprovalInfo({}), ozu::sOk);
    qel::PatchInfo patch;
    EXPECT_EQ(patches->GetActivePatch(patch), ozu::eNotFound);
    EXPECT_EQ(patches->GetPreviousPatch(patch), ozu::eNotFound);
    EXPECT_TRUE(Published().empty());
}

TEST_F(UpdateServiceTest, APlacedPatchIsDownloadedAndListedInTheLanguageAskedFor) {
    Place("a.json", Record());
    EXPECT_EQ(State(), ProductUpdateStatus::UpdateDownloaded);
    const std::vector<qel::PatchInfo> russian = List("ru");
    ASSERT_EQ(russian.size(), 1u);
    EXPECT_EQ(russian[0].id, patchId);
    EXPECT_STREQ(russian[0].description.c_str(), "Патч A");
    EXPECT_STREQ(russian[0].installQuestion.c_str(), "Ready");  // no Russian text: the English one
    ASSERT_TRUE(russian[0].eula.has_value());
    EXPECT_EQ(russian[0].eula->id, ozu::GuidFromString(kEula));
    EXPECT_STREQ(russian[0].eula->text.c_str(), "EULA text");
    EXPECT_STREQ(russian[0].eula->textFile.c_str(), "/opt/eula.txt");
    ASSERT_TRUE(russian[0].ixaStatement.has_value());
    EXPECT_STREQ(russian[0].ixaStatement->textFile.c_str(), "/opt/ixa.txt");
    EXPECT_EQ(russian[0].state, PatchState::Applicable);
}

TEST_F(UpdateServiceTest, AnApprovedPatchIsInstalledOnlyOnceItsLicenseIsAccepted) {
    Place("a.json", Record());
    // The false answers the statement, not the license. The license is still open, so the approval
    // is refused and no event goes out.
    EXPECT_EQ(approver->ApprovePatch(patchId, ozu::optional_t<bool>(false)), ozu::eInvalidState);
    EXPECT_TRUE(Published().empty());
    EXPECT_EQ(approver->AcceptEula(ozu::GuidFromString(kStatement)), ozu::eNotFound);
    EXPECT_EQ(approver->AcceptEula(ozu::GuidFromString(kEula)), ozu::sOk);
    // Refusing the statement does not stop the installation; the answer is only written to the
    // record.
    EXPECT_EQ(approver->ApprovePatch(patchId, ozu::optional_t<bool>(false)), ozu::sOk);
    EXPECT_EQ(Published(),
              (std::vector<std::string>{"PatchInstallStarted", "ProgramRestartRequired restart it"}));

    EXPECT_EQ(State(), ProductUpdateStatus::UpdateInstalled);
    EXPECT_EQ(List()[0].state, PatchState::Installed);
    qel::PatchInfo active;
    EXPECT_EQ(patches->GetActivePatch(active), ozu::sOk);
    EXPECT_EQ(active.id, patchId);
    qel::PatchApprovalInfo approval;
    EXPECT_EQ(approver->GetApprovalInfo(approval), ozu::sOk);
    EXPECT_EQ(approval.patchId, patchId);
    EXPECT_TRUE(approval.approved);
    // The placed record had no "accepted" key at all, so finding one shows that the approval wrote
    // the answer to disk.
    const std::string record = vorn_test::TempFolder::Read(folder / "patches/a.json");
    EXPECT_NE(record.find(R"("accepted" : false)"), std::string::npos) << record;  // the statement's answer
    // Installed once: a second approval finds no applicable patch.
    EXPECT_EQ(approver->ApprovePatch(patchId, {}), ozu::eNotFound);
    EXPECT_EQ(approver->AcceptActiveIxaa(), ozu::sOk);
}

TEST_F(UpdateServiceTest, APatchWithoutAgreementsIsInstalledWithAnEmptyAnswerAndStaysARecord) {
    Place("a.json", R"({"id": ")" + std::string(kPatch) +
                        R"(", "description": {"en": "A"}, "installQuestion": {"en": "B"}, "note": "kept"})");
    // The record names no state and still counts as applicable. With no agreement in it, no answer
    // is needed either.
    EXPECT_EQ(approver->ApprovePatch(patchId, {}), ozu::sOk);
    EXPECT_EQ(State(), ProductUpdateStatus::UpdateInstalled);
    const std::string record = vorn_test::TempFolder::Read(folder / "patches/a.json");
    EXPECT_EQ(record.find("eula"), std::string::npos) << record;
    EXPECT_EQ(record.find("ixaStatement"), std::string::npos) << record;
    // An unknown key survives the rewriting. The space before the colon is the writer's: the
    // placed text has none, so an untouched file would not match.
    EXPECT_NE(record.find(R"("note" : "kept")"), std::string::npos) << record;
}

TEST_F(UpdateServiceTest, ARecordThatCannotBeMarkedInstalledIsAnInstallationError) {
    Place("a.json", Record());
    ASSERT_EQ(approver->AcceptEula(ozu::GuidFromString(kEula)), ozu::sOk);
    // Set only after the license is accepted, so the failure falls into the installation itself.
    refuseWrites = true;
    // The approval still succeeds; the failed installation is told by the second event alone. The
    // record keeps its old state, so the patch remains downloaded and not failed.
    EXPECT_EQ(approver->ApprovePatch(patchId, {}), ozu::sOk);
    EXPECT_EQ(Published(), (std::vector<std::string>{"PatchInstallStarted", "PatchInstallError"}));
    EXPECT_EQ(State(), ProductUpdateStatus::UpdateDownloaded);
}

TEST_F(UpdateServiceTest, TheStateFollowsTheRecordsAndABadRecordIsCorruption) {
    // The states are those of the whole folder: one applicable patch outweighs an installed one,
    // and one bad record or a repeated id spoils the set. kEula serves here merely as a second
    // patch id.
    const struct {
        const char* name;
        std::vector<std::string> records;
        ProductUpdateStatus::Type state;
    } cases[] = {
        {"failed", {Record(kPatch, "InstallFailed")}, ProductUpdateStatus::UpdateFailed},
        {"installed", {Record(kPatch, "Installed")}, ProductUpdateStatus::UpdateInstalled},
        {"one applicable of two",
         {Record(kPatch, "Installed"), Record(kEula, "Applicable")},
         ProductUpdateStatus::UpdateDownloaded},
        {"not JSON", {"{"}, ProductUpdateStatus::PatchFilesCorrupted},
        {"no id",
         {R"({"description": {}, "installQuestion": {}})"},
         ProductUpdateStatus::PatchFilesCorrupted},
        {"an unknown state", {Record(kPatch, "Later")}, ProductUpdateStatus::PatchFilesCorrupted},
        {"one id twice", {Record(), Record()}, ProductUpdateStatus::PatchFilesCorrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Case two records leave a 1.json behind that the next case, with one record, would not
        // overwrite.
        std::filesystem::remove_all(folder / "patches");
        for (size_t i = 0; i < c.records.size(); ++i) {
            Place(std::to_string(i) + ".json", c.records[i]);
        }
        // Not JSON either, so every case but the corrupted ones would fail if the service read
        // files other than records.
        Place("notes.txt", "not a record");
        EXPECT_EQ(State(), c.state);
        // The list is refused as a whole, even for the repeated id, where each record is valid by
        // itself.
        if (c.state == ProductUpdateStatus::PatchFilesCorrupted) {
            ozu::types::vector_t<qel::PatchInfo> list;
            EXPECT_EQ(patches->GetPatchList(list, "en"), ozu::eSyntaxError);
        }
    }
}

}  // namespace
}  // namespace platform
