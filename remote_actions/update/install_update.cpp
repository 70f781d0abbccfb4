/*
 * Leads the user through installing a downloaded update, then reports how the installation goes.
 * Exec checks the update state, picks a patch, shows its texts and collects the answers through
 * Ask; a refusal of the agreements or of the installation ends it before the patch is approved.
 * The approval is sent under a subscription, and HandleEvent then prints the progress and calls
 * Stop on the events that end the wait. Service results that prevent the installation are turned
 * into messages by ResultFor.
 */
#include "remote_actions/update/install_update.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <boost/algorithm/string/predicate.hpp>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/create_action/create_action.h"
#include "control/ui_tools/ui_tools.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/variant/variant.h"
#include "qel_common/product_info/patches.h"
#include "qel_common/tools/process_runner/process_runner.h"

namespace qel::remote_actions {

namespace {

using types::AdditionalName;
using types::EventName;
using types::ProductUpdateStatus;

// The pager reads the text from its standard input and ends at its end; it may start no shell and
// open no file for editing.
const char* const kPager[] = {"/usr/bin/less", "--quit-at-eof", nullptr};
// LESSCHARSET makes the pager read the text as UTF-8 whatever the locale says.
const char* const kPagerEnvironment[] = {"LESSCHARSET=utf-8", "LESSSECURE=1", nullptr};

// The events that tell how an installation goes, in the order the filter names them.
constexpr EventName::Type kInstallationEvents[] = {EventName::PatchInstallStarted, EventName::PatchInstalled,
                                                   EventName::PatchInstallError, EventName::OSRebootRequired,
                                                   EventName::ProgramRestartRequired};

std::string Tr(Msg id) {
    return TranslationInnards::Tr(id, 0);
}

// What a result that keeps the update from being installed says; the last row takes every other code.
const ResultMessage kNotInstalled[] = {
    {ozu::eNotFound, Outcome::Report, Msg::AppInfoNoUpdatesAvailable},
    {ozu::eLocked, Outcome::Report, Msg::FailedToInstallPatch1, Argument::Reason, nullptr,
     Msg::FailedToInstallPatchReasonPackageManagerBusy},
    {ozu::eNotReady, Outcome::Report, Msg::FailedToInstallPatch1, Argument::Reason, nullptr,
     Msg::FailedToInstallPatchReasonIncompleteUpdate},
    {ozu::eBasesCorrupted, Outcome::Report, Msg::FailedToInstallPatch1, Argument::Reason, nullptr,
     Msg::FailedToInstallPatchReasonPatchFilesCorrupted},
    {ozu::eInvalidState, Outcome::Report, Msg::FailedToInstallPatch1, Argument::Reason, nullptr,
     Msg::FailedToInstallPatchReasonAVUpdateOrPatchRunning},
    // A reason the catalogue lacks: the command's subject.
    {ozu::eMetaInfoNotFound, Outcome::Report, Msg::FailedToInstallPatch1, Argument::Subject},
    {ozu::eFail, Outcome::InvalidResult, Msg::UnknownError1, Argument::Code},  // any other
};

// The outcome of a result that keeps the update from being installed.
CommandResult ResultFor(result_t code) {
    // The text is the subject argument, which only the eMetaInfoNotFound row asks for; the other
    // reasons come from the catalogue.
    return ApplyResultMessage(kNotInstalled, code, "improper formed manifest file");
}

// The restart command of the event: 0, 0x8000004C when there is none, 0x8000004B when it cannot be read.
result_t RestartCommandOf(const Event& event, std::string& command) {
    ozu::types::variant_t value;
    const result_t found = event.GetAdditionalData(AdditionalName::RestartCommand, value);
    if (found == ozu::eNotFound) {
        return ozu::eNotFound;
    }
    if (OZU_FAILED(found)) {
        return ozu::eFail;
    }
    // A conversion failure becomes a result code here, so that the event handler can stop the wait
    // and return it instead of letting an exception out.
    try {
        command = VariantToString(value);
    } catch (const std::exception&) {
        return ozu::eFail;
    }
    // An empty command counts as absent, because the restart message would have nothing to show.
    return command.empty() ? ozu::eNotFound : ozu::sOk;
}

}  // namespace

// The test runs backwards from the usual one: it asks whether the word begins with the line. So
// "n", "NO" and "ye" are answers, while "nope" and "yes please" are not.
std::optional<bool> YesNoAnswer(std::string_view line) {
    // Must come first: an empty text is a beginning of every word and would be read as "no".
    if (line.empty()) {
        return std::nullopt;
    }
    if (boost::algorithm::istarts_with(std::string_view("no"), line)) {
        return false;
    }
    if (boost::algorithm::istarts_with(std::string_view("yes"), line)) {
        return true;
    }
    return std::nullopt;
}

ozu::objptr_t<IAction> InstallUpdate::Create(ozu::IServiceLocator* locator) {
    return control::CreateAction<InstallUpdate>(locator);
}

CommandResult InstallUpdate::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IProductUpdateStateProvider> updates;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, updates.Ref()),
                     "Cannot get IProductUpdateStateProvider interface");
    ProductUpdateState state;
    if (const result_t read = updates->GetProductUpdateState(state); OZU_FAILED(read)) {
        return ResultFor(read);
    }
    // The state is already in a local, so the provider is not held while the user reads and
    // answers.
    updates.reset();
    // Only a downloaded update goes on. A state without a case of its own is reported as an
    // incomplete update.
    switch (state.state) {
        case ProductUpdateStatus::UpdateDownloaded:
            break;
        case ProductUpdateStatus::NoUpdatesAvailable:
            return ResultFor(ozu::eNotFound);
        case ProductUpdateStatus::PatchFilesCorrupted:
            return ResultFor(ozu::eBasesCorrupted);
        default:
            return ResultFor(ozu::eNotReady);
    }

    ozu::objptr_t<IPatchInfoProvider> provider;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, provider.Ref()), "Cannot get IPatchInfoProvider interface");
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Try to get patch list");
    ozu::types::vector_t<PatchInfo> patches;
    const std::string language = tools::GetUiLanguage();
    if (const result_t listed = provider->GetPatchList(patches, ozu::types::string8_t(language.c_str()));
        OZU_FAILED(listed)) {
        return ResultFor(listed);
    }
    // Points into the patch list, which must therefore stay alive and unchanged until the approval
    // has been sent.
    const PatchInfo* patch = nullptr;
    for (const PatchInfo& candidate : patches) {
        if (candidate.state == types::PatchState::Applicable) {
            patch = &candidate;
            break;
        }
    }
    // A downloaded update with no applicable patch, or an empty list, gives the same message as no
    // update at all.
    if (patch == nullptr) {
        return ResultFor(ozu::eNotFound);
    }
    // Fetched before the first text is shown, so the user is not led through the agreements when
    // the answers could not be delivered.
    ozu::objptr_t<IPatchApprover> approver;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, approver.Ref()), "Cannot get IPatchApprover interface");

    ShowText(patch->description);
    if (patch->eula.has_value()) {
        const PatchAgreement& eula = *patch->eula;
        std::cout << '\n'
                  << Tr(Msg::ShowEulaHeader) << "\n\n"
                  << Tr(Msg::ShowEulaBegin) << "\n\n"
                  << Tr(Msg::ShowAgreementHowToQuit) << "\n\n"
                  << Tr(Msg::ShowAgreementEnd) << std::flush;
        // Holds the instructions on the screen until the user presses Enter, before the pager
        // takes over. The line's content does not matter.
        std::string ignored;
        std::getline(std::cin, ignored);
        OZU_CHECK_RESULT(DisplayText(eula.text), "Cannot display EULA and Privacy Policy text");
        ShowText(TrFormat(Msg::ShowEulaFilePath1, 0, eula.textFile));
        // A "no" to the first question skips the second. Either refusal returns before AcceptEula
        // is called.
        if (!Ask(Tr(Msg::DoYouAcceptEula)) || !Ask(Tr(Msg::DoYouAcceptPrivacyPolicy))) {
            return {"", ozu::sFalse};
        }
        // Saved before the install question is asked, so the acceptance has already been sent if
        // the user then declines to install.
        OZU_CHECK_RESULT(approver->AcceptEula(eula.id), "Cannot save EULA and Privacy Policy approval");
    }
    // Three states: empty when the patch has no such statement, otherwise the user's yes or no. A
    // "no" does not stop the installation; it is passed on with the approval.
    ozu::optional_t<bool> ixaAnswer;
    if (patch->ixaStatement.has_value()) {
        const PatchAgreement& statement = *patch->ixaStatement;
        std::cout << '\n' << Tr(Msg::ShowIXAConfiguringHeader) << "\n\n";
        ixaAnswer = Ask(TrFormat(Msg::DoYouWantToParticipateInIXA, 0, statement.textFile));
        if (*ixaAnswer) {
            OZU_CHECK_RESULT(approver->AcceptIxaa(statement.id), "Cannot save IXAA approval");
        }
    }
    ShowText(patch->installQuestion);
    if (!Ask(Tr(Msg::DoYouApproveInstall))) {
        return {"", ozu::sFalse};
    }

    EventFilter filter;
    for (const EventName::Type type : kInstallationEvents) {
        filter.AddEventType(type, true);
    }
    // The approval is sent inside the subscription because it can set the installation going;
    // events raised before the subscription existed would be missed, and the wait could miss its
    // end.
    return WhileSubscribed(remote, filter, [&] {
        // A refused approval returns at once, since waiting would be for an installation that was
        // not accepted.
        if (const result_t approved = approver->ApprovePatch(patch->id, ixaAnswer); OZU_FAILED(approved)) {
            return ResultFor(approved);
        }
        return CommandResult{"", Wait(remote)};
    });
}

// The start message leaves the wait running, while an error, a reboot request or a restart request
// calls Stop. PatchInstalled falls to the default and prints nothing, so the wait goes on until
// one of those events arrives. Each message is flushed so that it appears while the command is
// still waiting.
result_t InstallUpdate::HandleEvent(const Event& event) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    switch (event.type) {
        case EventName::PatchInstallStarted:
            std::cout << Tr(Msg::PatchInstallationStarted) << '\n' << std::flush;
            return ozu::sOk;
        case EventName::PatchInstallError:
            std::cout << Tr(Msg::FailedInstallPatch) << '\n' << std::flush;
            Stop();
            return ozu::sFalse;
        case EventName::OSRebootRequired:
            std::cout << Tr(Msg::AppInfoUpdateInstalledNeedReboot) << '\n' << std::flush;
            Stop();
            return ozu::sOk;
        case EventName::ProgramRestartRequired: {
            std::string command;
            const result_t read = OZU_TRACE_CHECK_RESULT(GetTracer(), RestartCommandOf(event, command),
                                                         "Cannot read RestartCommand");
            // Without a readable command no restart text is printed, but the wait must still be
            // stopped or the command would hang on.
            if (OZU_FAILED(read)) {
                Stop();
                return read;
            }
            std::cout << TrFormat(Msg::AppInfoUpdateInstalledNeedRestart2, 0, command) << '\n' << std::flush;
            Stop();
            return ozu::sOk;
        }
        default:
            return ozu::sOk;
    }
}

result_t InstallUpdate::ShowText(const std::string& text) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    std::cout << '\n' << text << "\n\n" << std::flush;
    return ozu::sOk;
}

// Built from pointer and size, so the text needs no terminating zero.
result_t InstallUpdate::ShowText(const ozu::types::string8_t& text) const {
    return ShowText(std::string(text.data(), text.size()));
}

result_t InstallUpdate::DisplayText(const ozu::types::string8_t& text) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Pushes out buffered text first, so that it does not appear after the pager's output.
    std::cout << std::flush;
    const result_t shown = tools::SecureSpawn(kPager, kPagerEnvironment, text, true);
    if (OZU_FAILED(shown)) {
        // Copied before tracing, whose own calls may change errno.
        const int error = errno;
        OZU_TRACE_FAILED_RESULT(GetTracer(), "tools::SecureSpawn(kPager, kPagerEnvironment, text, true)",
                                shown, "Cannot run pager 'less': " << std::strerror(error));
    }
    return shown;
}

bool InstallUpdate::Ask(const std::string& question) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    for (;;) {
        std::cout << question << " (y/n): " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) {
            // Nothing more will come: a question that cannot be answered is declined.
            std::cout << '\n' << std::flush;
            return false;
        }
        // Tests whether there is an answer, not which one: a "no" is a present false and ends the
        // loop too. A line such as "maybe" gives nothing, and the question is repeated.
        if (const std::optional<bool> answer = YesNoAnswer(line)) {
            return *answer;
        }
        std::cout << Tr(Msg::PleaseAnswerYesOrNo) << "\n\n";
    }
}

}  // namespace qel::remote_actions
