#pragma once

// SettingsChangeAction: the base of `-T --set-app-settings`, `-C --set-container-settings` and
// `-N --set-net-settings`, which change one settings record of the service by key=value items of the
// command line and by a settings file (settings text, or JSON with `--json`), read when the command
// runs.

#include <string>
#include <utility>

#include "qel_common/settings_tools/settings_change_list.h"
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
    settings::SettingsChangeList m_changes;
    bool m_json = false;
};

}  // namespace qel::remote_actions
