/*
 * Fetches lists of excluded connections from the service and lays them out as text, each group
 * under a bracketed header. Exec checks the kind first, then reads and prints group by group into
 * one stream, reusing a single list, and returns the text with a success code. A failed read
 * throws before the stream is returned, so the caller gets the complete output or an exception,
 * with no partial text.
 */
#include "remote_actions/network/network_query.h"

#include <ostream>
#include <sstream>
#include <string_view>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/protection/web_protection.h"
#include "qel_common/settings/web_settings.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel::remote_actions {
namespace {

// The texts of the output, made once for the process.
struct QueryTexts {
    std::string indent = "    ";
    // Stands in for the entries, so that a group without any can be told from one that was not
    // asked for.
    std::string empty = "<" + TranslationInnards::Tr(Msg::Empty, 0) + ">";
    std::string userHeader = TranslationInnards::Tr(Msg::UserExclusionsHeader, 0);
    std::string trustedHeader = TranslationInnards::Tr(Msg::TrustedAddressesHeader, 0);
    std::string builtinHeader = TranslationInnards::Tr(Msg::BuiltinSslExlusions, 0);
    std::string autoHeader = TranslationInnards::Tr(Msg::AutoSslExclusionsHeader, 0);
    std::string disabled = TranslationInnards::Tr(Msg::disabled, 0);
};

// The static is built on the first call, and the language makes that initialization thread-safe. A
// change of the language after it would not reach these texts.
const QueryTexts& Texts() {
    static const QueryTexts texts;
    return texts;
}

void PrintList(std::ostream& out, const ssl::Excludes& list) {
    const QueryTexts& texts = Texts();
    if (list.empty()) {
        out << texts.indent << texts.empty << '\n';
        return;
    }
    for (const ozu::types::string16_t& entry : list) {
        out << texts.indent << ozu::text::Utf16ToMultibyte(entry) << '\n';
    }
}

// The separator goes before the bracket: with a newline the header is set off by an empty line,
// because the text before it has already ended its own line; with an empty one it follows
// directly.
void PrintHeader(std::ostream& out, std::string_view separator, const std::string& header) {
    out << separator << '[' << header << "]\n";
}

}  // namespace

ozu::objptr_t<IAction> NetworkQuery::Create(ozu::IServiceLocator* locator, const std::string& kind) {
    auto command = control::CreateAction<NetworkQuery>(locator);
    command->SetCommand(kind);
    return command;
}

void NetworkQuery::SetCommand(const std::string& kind) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "SetCommand");
    m_kind = kind;
}

CommandResult NetworkQuery::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    const QueryTexts& texts = Texts();
    // The groups after the first are set apart by an empty line when all of them are asked for.
    const std::string_view separator = m_kind.empty() ? "\n" : "";
    // Judged before the service is asked for an interface, so a mistyped kind is reported as a
    // syntax error whatever state the service is in. The comparison is exact: "Auto" is refused.
    if (!m_kind.empty() && m_kind != "user" && m_kind != "ux" && m_kind != "auto") {
        throw InvalidSyntaxException(TrFormat(Msg::UnknownArgument1, 0, m_kind));
    }
    ozu::objptr_t<IWebAvInfoProvider> webAv;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, webAv.Ref()), "Cannot get interface IWebAvInfoProvider");
    const auto wanted = [this](const char* kind) { return m_kind.empty() || m_kind == kind; };

    std::ostringstream text;
    ssl::Excludes list;
    if (wanted("user")) {
        OZU_CHECK_RESULT(webAv->GetUserSslExcludes(list), "Cannot get user ssl excludes");
        PrintHeader(text, "", texts.userHeader);
        PrintList(text, list);

        ozu::objptr_t<IQelTaskManager> taskManager;
        OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()),
                         "Cannot get interface IQelTaskManager");
        ozu::any_struct_t settings;
        OZU_CHECK_RESULT(taskManager->GetSettings(u"Web_Threat_Protection", settings),
                         "Cannot get task settings");
        // The result is a plain pointer, so settings has to stay in scope for as long as it is
        // used.
        const settings::WebAvSettings* webAvSettings =
            ozu::anydescrptr_cast<settings::WebAvSettings>(settings);
        // Written without PrintHeader, because the mark for disabled has to fit between the
        // bracket and the end of the line. The addresses are listed below even when they are
        // disabled.
        text << separator << '[' << texts.trustedHeader << ']';
        if (!webAvSettings->useTrustedAddresses) {
            text << " (" << texts.disabled << ')';
        }
        text << '\n';
        PrintList(text, webAvSettings->trustedAddresses);
    }
    if (wanted("ux")) {
        // When all groups are shown, the list still holds the user's entries here; clearing it
        // keeps them out of this group.
        list.clear();
        OZU_CHECK_RESULT(webAv->GetTrafmonSslExcludes(list), "Cannot get trafmon ssl excludes");
        PrintHeader(text, separator, texts.builtinHeader);
        PrintList(text, list);
    }
    if (wanted("auto")) {
        list.clear();
        OZU_CHECK_RESULT(webAv->GetAutoSslExcludes(list), "Cannot get auto ssl excludes");
        PrintHeader(text, separator, texts.autoHeader);
        PrintList(text, list);
    }
    return {text.str(), ozu::sOk};
}

}  // namespace qel::remote_actions
