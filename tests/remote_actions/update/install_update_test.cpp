// The application update command against fake update services: the answers to its questions, the
// order of what it shows, what it approves, the events that end its wait and the results of the
// states and codes that keep an update from being installed.

#include "remote_actions/update/install_update.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/product_info/patches.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace qel::remote_actions;
using qel::Event;
using qel::types::AdditionalName;
using qel::types::EventName;
using qel::types::ProductUpdateStatus;

// Calls the answer parser directly, then runs the whole command through Create and Exec against
// fakes offered on a FakeRemote. A test sets the public fields of the fakes, calls Run with the
// lines a user would type, and compares the returned result, the captured output and the calls
// logged by the approver. FakeApprover shares the subscription of the fixture's remote and
// delivers its events inside ApprovePatch, so the command has to be subscribed before it approves.
// Tables of cases reuse one fixture, so what a case changes has to be set again at the top of its
// loop.
TEST(YesNoAnswerTest, OnlyBeginningsOfYesOrNoAnswer) {
    // The whole line has to be a beginning of "yes" or "no" in either case: "ye" passes, while
    // "yesss" and "nope" run past the word and " y" and "y " carry a blank. The empty line is
    // formally a beginning of both words, so it needs its own row to pin it as no answer.
    const struct {
        const char* line;
        std::optional<bool> answer;
    } cases[] = {
        {"y", true},          {"ye", true},
        {"yes", true},        {"YES", true},
        {"yEs", true},        {"n", false},
        {"no", false},        {"NO", false},
        {"N", false},         {"yesss", std::nullopt},
        {"", std::nullopt},   {"nope", std::nullopt},
        {" y", std::nullopt}, {"y ", std::nullopt},
        {"ok", std::nullopt}, {"yn", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes in the message make a leading or trailing blank visible when a row fails.
        EXPECT_EQ(YesNoAnswer(c.line), c.answer) << "'" << c.line << "'";
    }
}

// Answers the first question of the command, whether there is an update at all. The defaults
// describe a downloaded one, so a test that changes nothing goes on to the patch list.
class FakeUpdateState : public vorn_test::StackObject<qel::IProductUpdateStateProvider> {
public:
    result_t GetProductUpdateState(qel::ProductUpdateState& out) const override {
        // The state is filled in even when result is a failure, so a caller that ignored the code
        // would still see a plausible state.
        out.state = state;
        return result;
    }
    ProductUpdateStatus::Type state = ProductUpdateStatus::UpdateDownloaded;
    result_t result = ozu::sOk;
};

// Serves a copy of patches and counts how often it was asked, which lets a test prove that the
// command stopped before it needed the list.
class FakePatchList : public vorn_test::StackObject<qel::IPatchInfoProvider> {
public:
    result_t GetPatchList(ozu::types::vector_t<qel::PatchInfo>& out,
                          const ozu::types::string8_t& language) const override {
        ++requests;
        // Checked on each request without ending the test: the patch texts have to be asked for in
        // this one language.
        EXPECT_STREQ(language.c_str(), "en");
        out = patches;
        return result;
    }
    // Failing here, instead of returning an empty patch with success, exposes a command that
    // starts to depend on the active or previous patch.
    result_t GetActivePatch(qel::PatchInfo&) const override { return ozu::eNotImplemented; }
    result_t GetPreviousPatch(qel::PatchInfo&) const override { return ozu::eNotImplemented; }

    ozu::types::vector_t<qel::PatchInfo> patches;
    result_t result = ozu::sOk;
    // Mutable because GetPatchList is const and still has to count.
    mutable int requests = 0;
};

// Records the calls; an approval delivers the events the test queued, as the service does.
class FakeApprover : public vorn_test::StackObject<qel::IPatchApprover> {
public:
    explicit FakeApprover(qel::testing::FakeSubscription& subscription) : m_subscription(subscription) {}

    result_t ApprovePatch(const ozu::guid_t& patch, const ozu::optional_t<bool>& ixa) override {
        // Logged before the result is looked at, so a refused approval shows up too. The last word
        // keeps three answers apart: "true", "false" for a declined statement, and "none" when no
        // answer was passed.
        calls.push_back("ApprovePatch " + ozu::GuidToString(patch) + " " +
                        (ixa.has_value() ? (*ixa ? "true" : "false") : "none"));
        // A refused approval delivers nothing. After an accepted one the events arrive in order on
        // the calling thread, before ApprovePatch returns, so the command must cope with its wait
        // being over before it begins.
        if (OZU_SUCCEEDED(approveResult)) {
            for (const Event& event : events) {
                EXPECT_TRUE(m_subscription.Deliver(event));
            }
        }
        return approveResult;
    }
    result_t AcceptEula(const ozu::guid_t& id) override {
        // Agreements go into the same log as the approval, so comparing calls checks their order
        // as well: the license has to be accepted before the patch is approved.
        calls.push_back("AcceptEula " + ozu::GuidToString(id));
        return ozu::sOk;
    }
    result_t AcceptIxaa(const ozu::guid_t& id) override {
        calls.push_back("AcceptIxaa " + ozu::GuidToString(id));
        return ozu::sOk;
    }
    result_t AcceptActiveIxaa() override { return ozu::eNotImplemented; }
    result_t GetApprovalInfo(qel::PatchApprovalInfo&) override { return ozu::eNotImplemented; }
    result_t SetApprovalInfo(const qel::PatchApprovalInfo&) override { return ozu::eNotImplemented; }

    std::vector<std::string> calls;
    std::vector<Event> events;
    result_t approveResult = ozu::sOk;

private:
    // Not owned; the subscription has to outlive the approver.
    qel::testing::FakeSubscription& m_subscription;
};

// Three different ids, so that an agreement accepted under the id of the patch, or the other way
// round, fails the comparison of calls.
const ozu::guid_t kPatch = ozu::GuidFromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
const ozu::guid_t kEula = ozu::GuidFromString("11111111-2222-3333-4444-555555555555");
const ozu::guid_t kStatement = ozu::GuidFromString("66666666-7777-8888-9999-AAAAAAAAAAAA");

// A null restart leaves the RestartCommand data out, while "" adds it with an empty value. The
// outcome test needs both forms.
Event Installation(EventName::Type type, const char* restart = nullptr) {
    Event event(type, qel::types::DangerLevel::Informational, qel::types::Initiator::Product);
    if (restart != nullptr) {
        event.AddData(AdditionalName::RestartCommand, std::string(restart));
    }
    return event;
}

// Holds the fakes and one patch that can be installed. The patch has no agreements, so by default
// a single "y" is enough to install it.
class InstallUpdateTest : public ::testing::Test {
protected:
    InstallUpdateTest() {
        // The remote gets pointers to members of this fixture. They are already constructed when
        // this body runs, and they stay in place for the whole test.
        remote.Offer<qel::IProductUpdateStateProvider>(&state)
            .Offer<qel::IPatchInfoProvider>(&list)
            .Offer<qel::IPatchApprover>(&approver);
        qel::PatchInfo patch;
        patch.id = kPatch;
        patch.description = "Patch A fixes things.";
        patch.installQuestion = "It restarts the application.";
        list.patches.push_back(patch);
        // A full successful installation; the restart event at the end is the one that completes
        // the wait. Tests for other outcomes replace the whole list.
        approver.events = {Installation(EventName::PatchInstallStarted),
                           Installation(EventName::PatchInstalled),
                           Installation(EventName::ProgramRestartRequired, "service vorn restart")};
    }

    // Works on the first patch, so the list must not be empty. With both agreements set, the
    // command reads four more lines before the installation question: ENTER, license, privacy
    // policy and statement.
    void WithAgreements() {
        list.patches[0].eula = qel::PatchAgreement{kEula, "EULA text", "/opt/eula.txt"};
        list.patches[0].ixaStatement = qel::PatchAgreement{kStatement, "IXA text", "/opt/ixa.txt"};
    }

    // Runs the command with the answers as its standard input.
    qel::CommandResult Run(const std::string& answers) {
        std::istringstream in(answers);
        std::ostringstream captured;
        std::ostringstream errors;
        // Swapping a stream's buffer also resets its error bits, so an end of input reached in one
        // run does not spoil the next. The old buffers have to be kept, because the string streams
        // die with this call.
        auto* const oldIn = std::cin.rdbuf(in.rdbuf());
        auto* const oldOut = std::cout.rdbuf(captured.rdbuf());
        auto* const oldErr = std::cerr.rdbuf(errors.rdbuf());
        qel::CommandResult result;
        try {
            result = InstallUpdate::Create(&local)->Exec(&remote);
        } catch (...) {
            // An exception from the command must not leave the global streams pointing at the
            // local buffers. After the rethrow, out and err still hold the texts of the previous
            // completed run.
            std::cin.rdbuf(oldIn);
            std::cout.rdbuf(oldOut);
            std::cerr.rdbuf(oldErr);
            throw;
        }
        std::cin.rdbuf(oldIn);
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
        std::cin.clear();
        out = captured.str();
        err = errors.str();
        return result;
    }

    vorn_test::ComponentLocator local;
    qel::testing::FakeRemote remote;
    FakeUpdateState state;
    FakePatchList list;
    // Declared after remote because its initializer binds to remote.subscription; members are
    // built in the order of declaration and destroyed in reverse.
    FakeApprover approver{remote.subscription};
    std::string out;
    std::string err;
};

// No line break at the end: typed answers are not echoed into the captured output, so the next
// text follows the prompt directly.
const std::string kInstall = "Install the application update now? (y/n): ";
const std::string kHint = "Please answer either 'yes' or 'no'\n\n";

TEST_F(InstallUpdateTest, APatchWithAgreementsIsShownAskedApprovedAndFollowedToTheRestart) {
    WithAgreements();
    // Line by line: ENTER opens the license, "yes" accepts it, "Y" accepts the privacy policy, "n"
    // declines the statement and "y" starts the installation.
    const qel::CommandResult result = Run("\nyes\nY\nn\ny\n");
    EXPECT_EQ(result.code, ozu::sOk);
    EXPECT_EQ(result.text, "");
    // The whole output is compared, so this also shows that PatchInstalled prints nothing by
    // itself: the completion line appears once, with the restart event that carries the command.
    EXPECT_EQ(
        out,
        "\nPatch A fixes things.\n\n"
        "\nAccepting the End User License Agreement (EULA) and Privacy Policy\n\n"
        "Please confirm that you have fully read, understand, and accept the End User License "
        "Agreement (EULA) and Privacy Policy to continue.\n\n"
        "NOTE: To quit the viewer, press the Q key.\n\n"
        "Press ENTER to display the EULA and Privacy Policy:"
        "\nRead EULA and Privacy Policy from file '/opt/eula.txt' (utf-8) if it cannot be read here.\n\n"
        "I confirm that I have fully read, understand, and accept the terms and conditions of this End "
        "User License Agreement (y/n): "
        "I am aware and agree that my data will be handled and transmitted (including to third "
        "countries) as described in the Privacy Policy. I confirm that I have fully read and "
        "understand the Privacy Policy (y/n): "
        "\nConfiguring IXA\n\n"
        "I confirm that I have fully read, understand, and accept the terms and conditions of the Ixa "
        "Statement (IXA Statement is available here: '/opt/ixa.txt') (y/n): "
        "\nIt restarts the application.\n\n" +
            kInstall +
            "Application update installation has been started...\n"
            "Application update installation completed. Restart the application by running the "
            "'service vorn restart' command.\n");
    // The statement declined: the update is installed all the same, with that answer.
    EXPECT_EQ(approver.calls,
              (std::vector<std::string>{"AcceptEula 11111111-2222-3333-4444-555555555555",
                                        "ApprovePatch 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 false"}));
    // Copied into a vector so that both content and order are compared. The filter must also name
    // the failure and reboot events, though this run delivers neither, or those outcomes would not
    // reach the command.
    const std::vector<EventName::Type> delivered(remote.subscription.filter.eventTypes.begin(),
                                                 remote.subscription.filter.eventTypes.end());
    EXPECT_EQ(delivered,
              (std::vector<EventName::Type>{EventName::PatchInstallStarted, EventName::PatchInstalled,
                                            EventName::PatchInstallError, EventName::OSRebootRequired,
                                            EventName::ProgramRestartRequired}));
    EXPECT_EQ(remote.subscription.unsubscriptions, 1);
}

TEST_F(InstallUpdateTest, AnswersThatAreNeitherRepeatTheQuestion) {
    // "yesss" and the empty line are refused and "ye" is accepted, which makes three prompts with
    // two hints between them.
    EXPECT_EQ(Run("yesss\n\nye\n").code, ozu::sOk);
    // The search is case sensitive: the prompt has "application update" in lower case, so the cut
    // falls just before the first progress line and keeps all three prompts.
    EXPECT_EQ(out.substr(0, out.find("Application update")),
              "\nPatch A fixes things.\n\n\nIt restarts the application.\n\n" + kInstall + kHint + kInstall +
                  kHint + kInstall);
    // No statement was asked about: the approval carries no answer.
    EXPECT_EQ(approver.calls,
              (std::vector<std::string>{"ApprovePatch 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 none"}));
}

TEST_F(InstallUpdateTest, ADeclineOrTheEndOfTheInputApprovesNothing) {
    // The calls column holds what was already accepted when the command stopped. Accepting the
    // license but declining the privacy policy sends no AcceptEula, since one call stands for
    // both. Declining only the installation leaves both acceptances in place, but there is no
    // ApprovePatch.
    const struct {
        const char* name;
        bool agreements;
        const char* answers;
        std::vector<std::string> calls;
    } cases[] = {
        {"the license declined", true, "\nno\n", {}},
        {"the privacy policy declined", true, "\ny\nN\n", {}},
        {"no answer to the license", true, "\n", {}},
        {"no ENTER before the license", true, "", {}},
        {"the installation declined",
         true,
         "\ny\ny\ny\nn\n",
         {"AcceptEula 11111111-2222-3333-4444-555555555555",
          "AcceptIxaa 66666666-7777-8888-9999-AAAAAAAAAAAA"}},
        {"no answer to the installation", false, "maybe\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the rows, so the log and the agreements of the previous row
        // have to go first.
        approver.calls.clear();
        list.patches[0].eula.reset();
        list.patches[0].ixaStatement.reset();
        if (c.agreements) {
            WithAgreements();
        }
        const qel::CommandResult result = Run(c.answers);
        // Stopping is a quiet outcome: a returned code with no text, not an exception. Running out
        // of input counts the same as a "no".
        EXPECT_EQ(result.code, ozu::sFalse);
        EXPECT_EQ(result.text, "");
        EXPECT_EQ(approver.calls, c.calls);
        // Zero shows that subscribing waits until the last question is answered with yes.
        EXPECT_EQ(remote.subscription.subscriptions, 0);
    }
}

TEST_F(InstallUpdateTest, TheInstallationsOutcomeEndsTheWait) {
    // Failure, reboot and restart each end the wait with their own code. A restart event is useful
    // only with its command, so a missing and an empty one both give eNotFound and print no
    // completion line.
    const struct {
        const char* name;
        std::vector<Event> events;
        result_t code;
        const char* last;
    } cases[] = {
        {"failed",
         {Installation(EventName::PatchInstallStarted), Installation(EventName::PatchInstallError)},
         ozu::sFalse,
         "Application update installation failed\n"},
        {"reboot",
         {Installation(EventName::PatchInstalled), Installation(EventName::OSRebootRequired)},
         ozu::sOk,
         "Application update installation completed. Restart the operating system.\n"},
        {"a restart without its command",
         {Installation(EventName::PatchInstallStarted), Installation(EventName::ProgramRestartRequired)},
         ozu::eNotFound,
         "Application update installation has been started...\n"},
        {"an empty restart command",
         {Installation(EventName::ProgramRestartRequired, "")},
         ozu::eNotFound,
         kInstall.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        approver.events = c.events;
        EXPECT_EQ(Run("y\n").code, c.code);
        // Only the tail is compared. In the last row the tail is the prompt itself, which proves
        // that nothing was printed after the question.
        EXPECT_TRUE(out.ends_with(c.last)) << out;
        EXPECT_EQ(err, "");
    }
}

TEST_F(InstallUpdateTest, WhatKeepsAnUpdateFromBeingInstalledIsTold) {
    // Copied before the loop starts to overwrite list.patches; the rows that use list.patches take
    // their copies while the table is built, for the same reason.
    qel::PatchInfo installed = list.patches[0];
    installed.state = qel::types::PatchState::Installed;
    // The listRequests column shows how far the command got: 0 means the update state alone
    // decided, 1 that the list was read. The approved column matters only in the last two rows,
    // where a patch is found and the approval itself is refused.
    const struct {
        const char* name;
        ProductUpdateStatus::Type state;
        ozu::types::vector_t<qel::PatchInfo> patches;
        result_t approved;
        result_t code;
        const char* text;
        int listRequests;
    } cases[] = {
        {"no update",
         ProductUpdateStatus::NoUpdatesAvailable,
         {},
         ozu::sOk,
         ozu::eNotFound,
         "No application updates available",
         0},
        {"no applicable patch",
         ProductUpdateStatus::UpdateDownloaded,
         {installed},
         ozu::sOk,
         ozu::eNotFound,
         "No application updates available",
         1},
        {"an empty list",
         ProductUpdateStatus::UpdateDownloaded,
         {},
         ozu::sOk,
         ozu::eNotFound,
         "No application updates available",
         1},
        {"corrupted files",
         ProductUpdateStatus::PatchFilesCorrupted,
         {},
         ozu::sOk,
         ozu::eBasesCorrupted,
         "Failed to install application update: application update files are corrupted",
         0},
        {"another update",
         ProductUpdateStatus::Unknown,
         {},
         ozu::sOk,
         ozu::eNotReady,
         "Failed to install application update: another application update procedure is not completed yet",
         0},
        {"a busy package manager", ProductUpdateStatus::UpdateDownloaded, list.patches, ozu::eLocked,
         ozu::eLocked,
         "Failed to install application update: package management system is busy now. Try to install "
         "application update later.",
         1},
        {"a bad manifest", ProductUpdateStatus::UpdateDownloaded, list.patches, ozu::eMetaInfoNotFound,
         ozu::eMetaInfoNotFound, "Failed to install application update: improper formed manifest file", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.state = c.state;
        list.patches = c.patches;
        list.requests = 0;
        approver.approveResult = c.approved;
        // The rows that stop before the question leave this answer unread.
        const qel::CommandResult result = Run("y\n");
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.text, c.text);
        // The reason travels in the text of the result and is not written to the error stream.
        EXPECT_EQ(err, "");
        EXPECT_EQ(list.requests, c.listRequests);
    }
    // Every approval that was asked for was subscribed for and unsubscribed after.
    EXPECT_EQ(remote.subscription.subscriptions, remote.subscription.unsubscriptions);
}

TEST_F(InstallUpdateTest, AnUnknownResultOrAMissingInterfaceIsAnError) {
    // Unlike the states in the table before, a failed state request has no text of its own and
    // leaves the command as an exception.
    state.result = ozu::eAccessDenied;
    try {
        Run("");
        ADD_FAILURE() << "ran";
    } catch (const ActionInvalidResultException& e) {
        EXPECT_EQ(e.Code(), ozu::eAccessDenied);
        // The code is printed as a signed decimal; as a 32-bit value, -2147483579 is 0x80000045.
        EXPECT_STREQ(e.what(), "Unknown Error(-2147483579)");
    }
    // A remote that nothing was offered on, so the first interface the command asks for is
    // missing. Exec is called without Run because the failure comes before any question.
    qel::testing::FakeRemote bare;
    try {
        InstallUpdate::Create(&local)->Exec(&bare);
        ADD_FAILURE() << "ran";
    } catch (const ozu::CheckResultFailedException& e) {
        // The description is UTF-16 and is converted so that it can be searched; only the part
        // naming the interface is checked.
        const std::string description = ozu::text::Utf16ToUtf8<std::string>(e.GetDescription());
        EXPECT_NE(description.find("Cannot get IProductUpdateStateProvider interface"), std::string::npos)
            << description;
    }
}

}  // namespace
