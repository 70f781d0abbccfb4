#pragma once

// SettingsOutput: the base of `-T --get-app-settings`, `-C --get-container-settings` and
// `-N --get-net-settings`, which show one settings record of the service as settings text or, with
// `--json`, as JSON, on standard output or in the file. The container and network commands show only
// the settings that their names select, when names are given.

#include <string>
#include <utility>
#include <vector>

#include "ozu/exceptions/exceptions.h"
#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

class SettingsOutput : public SettingsFileAction {
public:
    explicit SettingsOutput(ozu::IServiceLocator* locator) : SettingsFileAction(locator) {}

    void SetJsonOutput() { m_json = true; }
    bool JsonOutput() const { return m_json; }

    const std::vector<std::string>& SettingList() const { return m_settingList; }

protected:
    // Runs the command on the service's Handler, whose get fills the record: written as JSON or as
    // settings text (WriteRecord), with code 0; code 0x8000004B and nothing written when the service
    // gives no record. Throws ozu::CheckResultFailedException with noHandler when the service does not
    // give the handler and with failed when get fails, and what WriteRecord throws.
    template <class Handler>
    CommandResult Show(ozu::IServiceLocator* remote, result_t (Handler::*get)(ozu::any_struct_t&) const,
                       const char* noHandler, const char* failed) const {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
        ozu::objptr_t<Handler> handler;
        OZU_CHECK_RESULT(ozu::GetInterface(remote, handler.Ref()), noHandler);
        ozu::any_struct_t record;
        OZU_CHECK_RESULT(((*handler).*get)(record), failed);
        if (record.get() == nullptr) {
            return {std::string(), ozu::eFail};
        }
        return {WriteRecord(record, m_settingList, m_json), ozu::sOk};
    }

    // Takes the names over.
    void SetSettingList(std::vector<std::string>&& names);

    // A new Command with the file, the names and JSON output when json is set. Throws
    // InternalOzuException "Cannot create instance" when the object cannot be made.
    template <class Command>
    static ozu::objptr_t<IAction> CreateOutput(ozu::IServiceLocator* locator, const std::string& file,
                                               std::vector<std::string>&& names, bool json) {
        auto command = CreateWithFile<Command>(locator, file);
        command->SetSettingList(std::move(names));
        if (json) {
            command->SetJsonOutput();
        }
        return command;
    }

private:
    bool m_json = false;
    std::vector<std::string> m_settingList;
};

}  // namespace qel::remote_actions
