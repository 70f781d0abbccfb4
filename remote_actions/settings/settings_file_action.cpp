/*
 * Keeps the settings file's path and writes a settings record as JSON or settings text, to that
 * file or back to the caller as a string. An empty path selects the string, and an empty return
 * value means that the output went to the file.
 */
#include "remote_actions/settings/settings_file_action.h"

#include <sstream>

#include "control/command_interfaces/command_exceptions.h"
#include "control/routines/output_file.h"
#include "localization/tr_format.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/settings_tools_json/settings_tools_json.h"

namespace qel::remote_actions {

void SettingsFileAction::SetFile(const std::string& file) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_file = NativePath(file.data(), file.size());
}

std::string SettingsFileAction::WriteRecord(const ozu::any_struct_t& record,
                                            const std::vector<std::string>& names, bool json) const {
    const std::string file(m_file.view());
    // JSON output takes the whole record: names is not consulted on this branch.
    if (json) {
        std::ostringstream text;
        tools::json::WriteSettingsJson(GetServiceLocator(), record, text);
        if (file.empty()) {
            return text.str();
        }
        WriteOutputFile(file, text.str());
        return std::string();
    }
    // Both text branches share this handler, which turns unmatched names into the user's error.
    // The inner handler must therefore rethrow after its commit, or the command would report
    // success.
    try {
        if (!file.empty()) {
            OutputFile output(file);
            try {
                tools::WriteSettings(GetServiceLocator(), record, names, output.Stream());
            } catch (const tools::WriteSettingsUnusedFiltersException&) {
                // The file was opened for the settings: it is left empty, never half written.
                output.Commit();
                throw;
            }
            output.Commit();
            return std::string();
        }
        std::ostringstream text;
        tools::WriteSettings(GetServiceLocator(), record, names, text);
        return text.str();
    } catch (const tools::WriteSettingsUnusedFiltersException& unused) {
        throw InvalidSettingsException(TrFormat(Msg::UnknownSettings1, 0, tools::JoinQuoted(unused)));
    }
}

}  // namespace qel::remote_actions
