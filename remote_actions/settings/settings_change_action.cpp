/*
 * Builds the change list of a settings command and turns the service's answer into a command
 * result or an exception. ChangesFor joins the stored items with the optional file before the
 * service is asked for its handler, so bad input fails without a call. Outcome then reads the code
 * and the messages which that call left.
 */
#include "remote_actions/settings/settings_change_action.h"

#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/settings/settings_file.h"

namespace qel::remote_actions {

namespace {

// What the change's answer says: the messages the service gave, as a refusal or as the command's text;
// the last row takes every code no other row names.
const ResultMessage kChangeResults[] = {
    {qel::sInvalidSettings, Outcome::InvalidSettings, Msg::PlainText1, Argument::Subject},
    {qel::eBlockedByPolicy, Outcome::SettingsBlockedByPolicy, Msg::PlainText1, Argument::Subject},
    {ozu::eAccessDenied, Outcome::InvalidResult, Msg::UnknownError1, Argument::Code},
    {ozu::sOk, Outcome::Report, Msg::PlainText1, Argument::Subject},  // any other
};

}  // namespace

void SettingsChangeAction::SetSettings(settings::SettingsChangeList&& changes) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_changes = std::move(changes);
}

settings::SettingsChangeList SettingsChangeAction::ChangesFor(ozu::types::serid_t id) const {
    // Working on a copy leaves m_changes as parsed, so a second call does not append the file's
    // changes twice.
    settings::SettingsChangeList changes = m_changes;
    changes.serId = id;
    // An empty item list is an error only without a file, since the file then brings the changes.
    if (!File().empty()) {
        LoadSettingsFile(GetServiceLocator(), File(), m_json, changes);
    } else if (settings::IsEmpty(changes)) {
        throw InvalidSettingsException(TranslationInnards::Tr(Msg::CannotParseSettings, 0));
    }
    // Values pass through MaskCredentials before they reach the trace.
    for (const settings::SettingsChange& change : changes.changes) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                  change.name.c_str() << " : " << tools::MaskCredentials(std::string(change.value.view())));
    }
    return changes;
}

CommandResult SettingsChangeAction::Outcome(result_t result, const ValidationMessages& messages,
                                            const char* trace) const {
    const std::string text = control::ShownMessages(messages);
    // Tested before the table, whose last row would otherwise turn this code into an ordinary
    // report. Without a file it does go to the table.
    if (result == ozu::eInvalidSize && !File().empty()) {
        ThrowSettingsFileTooLarge(File());
    }
    const ResultMessage& row = FindResultMessage(kChangeResults, result);
    if (row.outcome == remote_actions::Outcome::Report) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, trace << text);
    }
    return ApplyResultMessage(row, result, text);
}

}  // namespace qel::remote_actions
