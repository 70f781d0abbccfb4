#pragma once

// SettingsChangeAction: the base of `-T --set-app-settings`, `-C --set-container-settings` and
// `-N --set-net-settings`, which change one settings record of the service by key=value items of the
// command line and by a settings file (settings text, or JSON with `--json`), read when the command
// runs.

#include <string>
#include <utility>

#include "ozu/exceptions/exceptions.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

class SettingsChangeAction : public SettingsFileAction {
public:
    explicit SettingsChangeAction(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    // Takes the list over whole.
    void SetSettings(settings::SettingsChangeList&& changes);
    // The file is JSON.
    void SetJsonInput() { m_json = true; }

    const settings::SettingsChangeList& Settings() const { return m_changes; }
    bool JsonInput() const { return m_json; }

protected:
    // Sends the items and the file's changes, as a list for the Record, through set(handler, list,
    // messages) to the service's Handler: the handler's messages as the text with its code, traced
    // after trace. Throws InvalidSettingsException for a bad file, for neither a file nor a change and
    // for changes that do not validate, SettingsBlockedByPolicyException for what the policy locks,
    // ActionInvalidResultException for a caller without the right, ozu::CheckResultFailedException
    // with noHandler without the handler, and what set throws.
    template <class Record, class Handler, class Set>
    CommandResult Send(ozu::IServiceLocator* remote, const char* noHandler, const char* trace,
                       Set&& set) const {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
        const settings::SettingsChangeList changes = ChangesFor(ozu::meta::Described<Record>::kId);
        ozu::objptr_t<Handler> handler;
        OZU_CHECK_RESULT(ozu::GetInterface(remote, handler.Ref()), noHandler);
        ValidationMessages messages;
        const result_t result = set(*handler, changes, messages);
        return Outcome(result, messages, trace);
    }

    // A new Command with the file, the items and JSON input when json is set. Throws
    // InternalOzuException "Cannot create instance" when the object cannot be made.
    template <class Command>
    static ozu::objptr_t<Command> CreateChange(ozu::IServiceLocator* locator, const char* file,
                                               settings::SettingsChangeList&& changes, bool json) {
        auto command = CreateWithFile<Command>(locator, file);
        command->SetSettings(std::move(changes));
        if (json) {
            command->SetJsonInput();
        }
        return command;
    }

private:
    settings::SettingsChangeList ChangesFor(ozu::types::serid_t id) const;
    CommandResult Outcome(result_t result, const ValidationMessages& messages, const char* trace) const;

    settings::SettingsChangeList m_changes;
    bool m_json = false;
};

}  // namespace qel::remote_actions
